#pragma once

// The host as a helper program sees it: the helper's end of the socket
// pair (ui_protocol/ui_channel.hpp), through which it sends what the UI
// says and takes the host's messages, and the host's URID map reached
// across it.  URIDs travel inside atoms between the UI and the plugin, so
// the helper never maps a URI itself: it asks the host and keeps the
// answer.  A round trip blocks until its answer comes; any other message
// that arrives meanwhile is kept, in order, for remote_host_next().
//
// Every function may be called from any thread: one lock guards the
// socket and the caches.
//
// Statuses: remote_host_next() returns a UiChannelStatus, 0 for a
// message; remote_host_send() returns 0 or UI_CHANNEL_CLOSED.

#include "ui_protocol/ui_channel.hpp"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

/// A message held by the helper: its body copied out of the reader, so
/// that it stays whole while handling it reads the socket again.
struct HostMessage {
  uint32_t type = 0;
  std::vector<uint8_t> body;
};

/// The message as the ui_message_read_* checks take it.
UiMessage host_message_view(const HostMessage& message);

struct RemoteHost {
  int fd;
  UiReader reader;
  UiWriter writer;
  std::deque<HostMessage> kept; ///< Arrived during a round trip.
  bool closed;                  ///< The host is gone.
  bool bad;                     ///< The stream cannot be read any further.
  std::unordered_map<std::string, uint32_t> urids;
  std::unordered_map<uint32_t, std::string> uris; ///< Nodes: strings stay put.
  /// Called after a round trip kept messages, with the lock held, so it
  /// must only schedule: the socket may have nothing more to say, so the
  /// helper's loop must be told to look at them.
  void (*kept_messages)(void* data);
  void* kept_data;
  std::recursive_mutex lock;
};

/// A remote host on the socket `fd`, which it owns from then on.  Null
/// when memory runs out.
RemoteHost* remote_host_new(int fd);

/// Closes the socket and frees the record.  Null is allowed.
void remote_host_free(RemoteHost* host);

/// Sends one message whose body is the concatenation of `parts`, waiting
/// until the socket took it.  0, or UI_CHANNEL_CLOSED when the host is
/// gone (the message is lost; remote_host_next() says so too).
int remote_host_send(RemoteHost* host, uint32_t type,
                     std::initializer_list<std::span<const uint8_t>> parts);

/// The next message from the host, the kept ones first, without waiting:
/// UI_CHANNEL_OK with `*message` filled, UI_CHANNEL_EMPTY when there is
/// none yet, UI_CHANNEL_CLOSED when the host is gone, UI_CHANNEL_BAD when
/// the stream holds something unreadable.
int remote_host_next(RemoteHost* host, HostMessage* message);

/// The host's URID of `uri`, asked once and then remembered; 0 when the
/// host cannot map it or is gone.
uint32_t remote_host_map(RemoteHost* host, const char* uri);

/// The URI of the host's `urid`, owned by `host`; null when the host knows
/// none or is gone.
const char* remote_host_unmap(RemoteHost* host, uint32_t urid);
