/*
 * Moves length-prefixed messages over a Unix stream socket. The reader keeps one buffer whose
 * bytes between `start` and `end` are read but not yet taken: ui_reader_fill appends to it from
 * the socket, and ui_reader_next cuts whole messages off its front. The writer appends encoded
 * messages to `pending` up to a fixed bound, and ui_writer_flush sends them from offset `sent`
 * onward. It either blocks until all of it is out or stops when the socket takes no more.
 */
#include "ui_protocol/ui_channel.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each fill asks for up to 64 KiB, and the buffer is grown so that this much room always follows
// `end`.
constexpr size_t read_chunk = 64U << 10;

ssize_t read_some(int fd, uint8_t* into, size_t size) {
  ssize_t n = 0;
  do {
    // MSG_DONTWAIT makes this one call nonblocking whatever the socket's own flags are; a call
    // interrupted by a signal is simply retried.
    n = recv(fd, into, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n;
}

} // namespace

int ui_channel_pair(int fds[2]) {
  return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0 ? UI_CHANNEL_OK
                                                                      : UI_CHANNEL_CLOSED;
}

bool ui_channel_wait(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  int n = 0;
  do {
    n = poll(&entry, 1, timeout_ms);
  } while (n < 0 && errno == EINTR);
  // Only 0 means the timeout ran out; a readable descriptor, a hangup, or a poll failure other
  // than EINTR all return true.
  return n != 0;
}

int ui_reader_fill(UiReader* reader, int fd) {
  // What was taken makes room at the front before the buffer grows.
  if (reader->start > 0) {
    std::memmove(reader->buffer.data(), reader->buffer.data() + reader->start,
                 reader->end - reader->start);
    reader->end -= reader->start;
    reader->start = 0;
  }
  // For example, `end` at 10000 in a 65536-byte buffer leaves 55536 bytes of room, so the buffer
  // grows to 75536.
  if (reader->buffer.size() - reader->end < read_chunk) {
    reader->buffer.resize(reader->end + read_chunk);
  }
  const ssize_t n = read_some(fd, reader->buffer.data() + reader->end, read_chunk);
  // recv returning 0 means the peer closed, and any error other than would-block ends the channel
  // as well.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    return UI_CHANNEL_CLOSED;
  }
  if (n < 0) {
    return UI_CHANNEL_EMPTY;
  }
  reader->end += static_cast<size_t>(n);
  return UI_CHANNEL_OK;
}

int ui_reader_next(UiReader* reader, UiMessage* message) {
  const size_t available = reader->end - reader->start;
  UiMessageHeader header{};
  if (available < sizeof(header)) {
    return UI_CHANNEL_EMPTY;
  }
  std::memcpy(&header, reader->buffer.data() + reader->start, sizeof(header));
  // The size is checked before waiting for the body, so an oversized header is refused at once
  // rather than growing the buffer toward it. `start` is not advanced, so every later call sees
  // the same header and returns BAD again.
  if (header.size > ui_message_max_size) {
    return UI_CHANNEL_BAD;
  }
  // Written as a subtraction so the sum cannot overflow; `available` is at least the header size
  // here.
  if (available - sizeof(header) < header.size) {
    return UI_CHANNEL_EMPTY;
  }
  message->type = header.type;
  message->body = reader->buffer.data() + reader->start + sizeof(header);
  message->size = header.size;
  // The message views the buffer, which the next fill may memmove or resize.
  reader->start += sizeof(header) + header.size;
  return UI_CHANNEL_OK;
}

int ui_writer_queue(UiWriter* writer, uint32_t type,
                    std::initializer_list<std::span<const uint8_t>> parts) {
  size_t size = 0;
  for (const auto& part : parts) {
    size += part.size();
  }
  if (size > ui_message_max_size) {
    return UI_CHANNEL_BAD;
  }
  const size_t queued = writer->pending.size() - writer->sent;
  // The bound counts only unsent bytes, and a message is queued whole or not at all.
  if (queued + sizeof(UiMessageHeader) + size > ui_writer_max_pending) {
    return UI_CHANNEL_FULL;
  }
  const UiMessageHeader header{type, static_cast<uint32_t>(size)};
  const auto header_bytes = ui_bytes(header);
  writer->pending.insert(writer->pending.end(), header_bytes.begin(), header_bytes.end());
  for (const auto& part : parts) {
    writer->pending.insert(writer->pending.end(), part.begin(), part.end());
  }
  return UI_CHANNEL_OK;
}

int ui_writer_flush(UiWriter* writer, int fd, bool wait) {
  while (writer->sent < writer->pending.size()) {
    const ssize_t n =
        send(fd, writer->pending.data() + writer->sent, writer->pending.size() - writer->sent,
             MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The rest goes with the next flush; what went need not be kept.
      writer->pending.erase(writer->pending.begin(),
                            writer->pending.begin() + static_cast<ptrdiff_t>(writer->sent));
      writer->sent = 0;
      return UI_CHANNEL_OK;
    }
    if (n < 0) {
      return UI_CHANNEL_CLOSED;
    }
    writer->sent += static_cast<size_t>(n);
  }
  writer->pending.clear();
  writer->sent = 0;
  return UI_CHANNEL_OK;
}
