/*
 * Wraps the socket to the host. Messages are sent whole under one lock, and incoming ones are
 * parsed by ui_reader and copied into HostMessage records that own their bytes. URID map and unmap
 * requests are answered by blocking round trips. While a round trip waits for its UI_URID, other
 * messages are moved to the kept queue, which remote_host_next drains first, so they are handled
 * in the order they came. Resolved URIs and URIDs are cached both ways. The closed and bad flags,
 * once set, are never cleared here.
 */
#include "ui_helper/remote_host.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unistd.h>

namespace {

void copy_message(const UiMessage& from, HostMessage* to) {
  to->type = from.type;
  // The body is copied into the message's own vector, so it does not depend on the view.
  to->body.assign(from.body, from.body + from.size);
}

// The next message out of the socket itself, waiting for it as long as it
// takes: during a round trip the helper has nothing else to do.
int read_waiting(RemoteHost* host, HostMessage* message) {
  for (;;) {
    UiMessage view{};
    const int status = ui_reader_next(&host->reader, &view);
    if (status == UI_CHANNEL_OK) {
      copy_message(view, message);
      return UI_CHANNEL_OK;
    }
    if (status == UI_CHANNEL_BAD) {
      host->bad = true;
      return status;
    }
    // Waits with no timeout (-1) until the socket can be read, then fills the reader. A fill that
    // fails without closing just loops and waits again.
    ui_channel_wait(host->fd, -1);
    if (ui_reader_fill(&host->reader, host->fd) == UI_CHANNEL_CLOSED) {
      host->closed = true;
      return UI_CHANNEL_CLOSED;
    }
  }
}

// Sends `type` with `parts` and waits for the UI_URID that answers it,
// keeping whatever comes before.  False when the host is gone or the
// stream went bad.
bool round_trip(RemoteHost* host, uint32_t type,
                std::initializer_list<std::span<const uint8_t>> parts, UiUrid* urid,
                std::string* uri) {
  if (host->closed || host->bad || remote_host_send(host, type, parts) != UI_CHANNEL_OK) {
    return false;
  }
  // Only messages kept during this trip count toward calling kept_messages.
  const size_t kept_before = host->kept.size();
  HostMessage message;
  bool answered = false;
  while (!answered && read_waiting(host, &message) == UI_CHANNEL_OK) {
    // Anything other than the answer is queued in arrival order, for remote_host_next to hand out
    // later.
    if (message.type != UI_URID) {
      host->kept.push_back(std::move(message));
      continue;
    }
    std::string_view text;
    if (!ui_message_read_urid(host_message_view(message), urid, &text)) {
      std::fprintf(stderr, "the host answered a URID request with a malformed message\n");
      host->bad = true;
      break;
    }
    uri->assign(text);
    answered = true;
  }
  // kept_messages, when set, is called only if this trip kept at least one message, even when the
  // trip itself failed.
  if (host->kept.size() > kept_before && host->kept_messages) {
    host->kept_messages(host->kept_data);
  }
  return answered;
}

} // namespace

UiMessage host_message_view(const HostMessage& message) {
  return {message.type, message.body.data(), static_cast<uint32_t>(message.body.size())};
}

RemoteHost* remote_host_new(int fd) {
  auto* host = new (std::nothrow) RemoteHost{};
  if (!host) {
    return nullptr;
  }
  host->fd = fd;
  return host;
}

void remote_host_free(RemoteHost* host) {
  if (host) {
    // The host record owns the descriptor and closes it with itself.
    close(host->fd);
    delete host;
  }
}

int remote_host_send(RemoteHost* host, uint32_t type,
                     std::initializer_list<std::span<const uint8_t>> parts) {
  std::lock_guard guard(host->lock);
  if (host->closed) {
    return UI_CHANNEL_CLOSED;
  }
  // Each message is flushed whole, so the queue holds at most this one.
  if (ui_writer_queue(&host->writer, type, parts) != UI_CHANNEL_OK ||
      ui_writer_flush(&host->writer, host->fd, true) != UI_CHANNEL_OK) {
    // Any failure to queue or flush marks the channel closed. After that, every send returns
    // UI_CHANNEL_CLOSED without touching the socket.
    host->closed = true;
    return UI_CHANNEL_CLOSED;
  }
  return UI_CHANNEL_OK;
}

int remote_host_next(RemoteHost* host, HostMessage* message) {
  std::lock_guard guard(host->lock);
  // Messages kept during a round trip come before anything still in the reader.
  if (!host->kept.empty()) {
    *message = std::move(host->kept.front());
    host->kept.pop_front();
    return UI_CHANNEL_OK;
  }
  if (host->bad) {
    return UI_CHANNEL_BAD;
  }
  if (host->closed) {
    return UI_CHANNEL_CLOSED;
  }
  for (;;) {
    UiMessage view{};
    const int status = ui_reader_next(&host->reader, &view);
    if (status == UI_CHANNEL_OK) {
      copy_message(view, message);
      return status;
    }
    if (status == UI_CHANNEL_BAD) {
      host->bad = true;
      return status;
    }
    const int filled = ui_reader_fill(&host->reader, host->fd);
    if (filled == UI_CHANNEL_CLOSED) {
      host->closed = true;
    }
    // Any fill status other than OK is returned as it is; only UI_CHANNEL_CLOSED also marks the
    // channel closed.
    if (filled != UI_CHANNEL_OK) {
      return filled;
    }
  }
}

uint32_t remote_host_map(RemoteHost* host, const char* uri) {
  std::lock_guard guard(host->lock);
  // A cached URI is answered without a round trip.
  const auto known = host->urids.find(uri);
  if (known != host->urids.end()) {
    return known->second;
  }
  const std::string_view asked(uri);
  UiUrid answer{};
  std::string answered_uri;
  if (!round_trip(host, UI_MAP, {{reinterpret_cast<const uint8_t*>(uri), asked.size()}}, &answer,
                  &answered_uri)) {
    return 0;
  }
  // A nonzero answer must name the same URI. On a mismatch 0 is returned and nothing is cached.
  if (answer.urid != 0 && answered_uri != asked) {
    std::fprintf(stderr, "the host answered the map of %s for %s\n", uri, answered_uri.c_str());
    return 0;
  }
  // An unmapped URI is not remembered: the host may map it later.
  if (answer.urid != 0) {
    host->urids.emplace(answered_uri, answer.urid);
    host->uris.emplace(answer.urid, answered_uri);
  }
  return answer.urid;
}

const char* remote_host_unmap(RemoteHost* host, uint32_t urid) {
  std::lock_guard guard(host->lock);
  const auto known = host->uris.find(urid);
  if (known != host->uris.end()) {
    return known->second.c_str();
  }
  const UiUrid asked{urid};
  UiUrid answer{};
  std::string uri;
  // URID 0 is never asked for. An answer for another URID, or with an empty URI, gives null.
  if (urid == 0 || !round_trip(host, UI_UNMAP, {ui_bytes(asked)}, &answer, &uri) ||
      answer.urid != urid || uri.empty()) {
    return nullptr;
  }
  host->urids.emplace(uri, urid);
  // The pointer returned is to the string stored in uris, which nothing here ever removes.
  return host->uris.emplace(urid, std::move(uri)).first->second.c_str();
}
