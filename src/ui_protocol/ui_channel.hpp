#pragma once

// The two ends of the socket pair between the host and a UI process: a
// reader that takes messages (ui_message.hpp) out of the stream as they
// complete, and a writer that queues them and sends what the socket takes.
// A stream, not a socket of packets, since packet sockets hold only a few
// packets in flight and a plugin may send hundreds of values in one update.
//
// Statuses: the functions return a UiChannelStatus; 0 is success.

#include "ui_protocol/ui_message.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

enum UiChannelStatus {
  UI_CHANNEL_OK = 0,
  UI_CHANNEL_EMPTY,  ///< Nothing (more) to read now.
  UI_CHANNEL_CLOSED, ///< The other end closed, or the socket failed.
  UI_CHANNEL_BAD,    ///< The stream holds something that is no message.
  UI_CHANNEL_FULL,   ///< The writer's queue is at its bound; nothing queued.
};

/// Make the socket pair, both ends close-on-exec.  Returns 0, or
/// UI_CHANNEL_CLOSED when the system has no socket to give.
int ui_channel_pair(int fds[2]);

/// Wait until `fd` has something to read or was closed, at most
/// `timeout_ms` (-1: no bound).  False when the time ran out.
bool ui_channel_wait(int fd, int timeout_ms);

struct UiReader {
  std::vector<uint8_t> buffer;
  size_t start; ///< Of the first byte not yet taken.
  size_t end;   ///< Of the first byte not yet read.
};

/// Read what `fd` has now, without waiting.  Returns UI_CHANNEL_OK when
/// something was read, UI_CHANNEL_EMPTY when nothing was there, or
/// UI_CHANNEL_CLOSED.
int ui_reader_fill(UiReader* reader, int fd);

/// The next whole message read so far.  Returns UI_CHANNEL_OK with
/// `*message` pointing into the reader (valid until the next call on it),
/// UI_CHANNEL_EMPTY when no whole message is there yet, or UI_CHANNEL_BAD
/// for a header that announces a body over ui_message_max_size, after
/// which the stream cannot be read any further.
int ui_reader_next(UiReader* reader, UiMessage* message);

struct UiWriter {
  std::vector<uint8_t> pending; ///< Queued and not yet sent.
  size_t sent;                  ///< Of `pending`, already sent.
};

/// No more than this waits in a writer's queue: the other end must not
/// make the sender hold unbounded memory by not reading.
inline constexpr size_t ui_writer_max_pending = 8U << 20;

/// Queue one message, its body the concatenation of `parts`.  Returns 0,
/// UI_CHANNEL_BAD for a body over ui_message_max_size, or UI_CHANNEL_FULL
/// when the queue is at its bound (nothing is queued then).
int ui_writer_queue(UiWriter* writer, uint32_t type,
                    std::initializer_list<std::span<const uint8_t>> parts);

/// Send what is queued: all of it, waiting as long as the socket needs,
/// when `wait`; otherwise what the socket takes now.  Returns 0 (when not
/// waiting, some may still be queued), or UI_CHANNEL_CLOSED.
int ui_writer_flush(UiWriter* writer, int fd, bool wait);

/// The bytes of `value`, as a part of a body.
template <typename T>
std::span<const uint8_t> ui_bytes(const T& value) {
  return {reinterpret_cast<const uint8_t*>(&value), sizeof(T)};
}
