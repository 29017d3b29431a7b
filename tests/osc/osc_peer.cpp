/*
 * Builds and reads OSC packets with liblo, and gives the tests socket peers that talk to the
 * server from outside it. osc_message serialises arguments through a lo_message; osc_text parses a
 * packet back into "/path t:value" text, with numbers in their shortest form; osc_framed adds the
 * 4-byte big-endian length that streams need. UdpPeer and TcpPeer each own a connected socket from
 * connect_to and read it without blocking. TcpPeer keeps unsent bytes in `out`, a partly received
 * frame in `in` and finished messages in a queue, so receive, flush and closed can be called again
 * and again from a polling loop. free_port and has_ipv6_loopback probe the loopback with
 * short-lived bound sockets.
 */
#include "osc_peer.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <lo/lo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The shortest text that reads back as `number`.
template <typename Number>
std::string shortest(Number number) {
  // With no format given, to_chars writes the shortest text that reads back as the same value,
  // e.g. 0.25f gives "0.25" and 5e9f gives "5e+09"; 40 characters are more than any float, double
  // or int32 needs.
  std::array<char, 40> text{};
  const std::to_chars_result end = std::to_chars(text.data(), text.data() + text.size(), number);
  return {text.data(), end.ptr};
}

// A socket of `socktype` connected to `address` port `port`; -1 when
// refused or unreachable.
int connect_to(const char* address, const std::string& port, int socktype, int receive_buffer = 0) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(address, port.c_str(), &hints, &found) != 0) {
    return -1;
  }
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  // The buffer size is set before connecting, so it applies from the start of the connection.
  if (fd >= 0 && receive_buffer) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
  }
  // For UDP, connect fixes where send goes and which datagrams recv takes; for TCP it makes the
  // connection.
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

// Binds a socket of `socktype` on 127.0.0.1 at `port` (0: any); returns it
// with the port it got, or -1.
int bind_loopback(int socktype, uint16_t* port) {
  const int fd = socket(AF_INET, socktype | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then reads back the port actually bound, which is
  // written to *port only on success.
  address.sin_port = htons(*port);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) {
      close(fd);
    }
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

} // namespace

OscValue OscValue::blob(const Bytes& bytes) {
  // Made as a string value, then retagged, so that `text` stays empty for a blob.
  OscValue value("");
  value.type = 'b';
  value.bytes = bytes;
  return value;
}

// Each argument is added by its tag: 'f' narrows the stored double to float and 'i' narrows the
// stored int64 to int32, which loses nothing for values built from those C++ types. Every other
// tag is taken as a blob.
Bytes osc_message(const std::string& path, std::initializer_list<OscValue> args) {
  lo_message message = lo_message_new();
  for (const OscValue& arg : args) {
    switch (arg.type) {
    case 's':
      lo_message_add_string(message, arg.text.c_str());
      break;
    case 'f':
      lo_message_add_float(message, static_cast<float>(arg.real));
      break;
    case 'd':
      lo_message_add_double(message, arg.real);
      break;
    case 'i':
      lo_message_add_int32(message, static_cast<int32_t>(arg.whole));
      break;
    case 'h':
      lo_message_add_int64(message, arg.whole);
      break;
    default: {
      lo_blob blob = lo_blob_new(static_cast<int32_t>(arg.bytes.size()), arg.bytes.data());
      lo_message_add_blob(message, blob);
      lo_blob_free(blob);
    }
    }
  }
  size_t size = 0;
  // With no buffer passed, liblo allocates one; its bytes are copied into the result and then
  // freed.
  void* data = lo_message_serialise(message, path.c_str(), nullptr, &size);
  lo_message_free(message);
  Bytes bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  std::free(data);
  return bytes;
}

std::string osc_text(const void* data, size_t size) {
  // liblo reads the path in place and wants it writable.
  std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + size);
  // A packet shorter than 4 bytes is taken as malformed without asking liblo.
  const char* path = size >= 4 ? lo_get_path(copy.data(), static_cast<ssize_t>(size)) : nullptr;
  int status = 0;
  lo_message message = path ? lo_message_deserialise(copy.data(), size, &status) : nullptr;
  if (!message) {
    return "(malformed)";
  }
  std::string text = path;
  const char* types = lo_message_get_types(message);
  lo_arg** argv = lo_message_get_argv(message);
  // liblo aligns arguments to 4 bytes, less than lo_arg's own alignment:
  // they are copied out, not read as its members.
  const auto number = [&](int i, auto value) {
    std::memcpy(&value, argv[i], sizeof(value));
    return shortest(value);
  };
  // The type string ends with a NUL; any tag not handled below, such as 'h' or 'b', prints "?", so
  // an int64 argument shows as " h:?".
  for (int i = 0; types[i]; ++i) {
    text += std::string(" ") + types[i] + ":";
    switch (types[i]) {
    case 's':
      text += reinterpret_cast<const char*>(argv[i]);
      break;
    case 'f':
      text += number(i, 0.0f);
      break;
    case 'd':
      text += number(i, 0.0);
      break;
    case 'i':
      text += number(i, int32_t{0});
      break;
    default:
      text += "?";
    }
  }
  lo_message_free(message);
  return text;
}

Bytes osc_framed(const Bytes& packet) {
  const auto length = static_cast<uint32_t>(packet.size());
  Bytes framed(4 + packet.size());
  for (size_t i = 0; i < 4; ++i) {
    // Most significant byte first: a 16-byte packet is framed as 00 00 00 10 followed by its
    // bytes.
    framed[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  }
  std::copy(packet.begin(), packet.end(), framed.begin() + 4);
  return framed;
}

std::string free_port() {
  uint16_t port = 0;
  // The port TCP got is then bound for UDP too, so the number returned is free for both; both
  // sockets are closed before returning, and "" means either bind failed.
  const int stream = bind_loopback(SOCK_STREAM, &port);
  const int datagram = stream >= 0 ? bind_loopback(SOCK_DGRAM, &port) : -1;
  for (const int fd : {stream, datagram}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  return datagram >= 0 ? std::to_string(port) : "";
}

bool has_ipv6_loopback() {
  const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (fd >= 0) {
    close(fd);
  }
  return ok;
}

UdpPeer::UdpPeer(const char* address, const std::string& port)
    : fd(connect_to(address, port, SOCK_DGRAM)) {}

UdpPeer::~UdpPeer() {
  if (fd >= 0) {
    close(fd);
  }
}

// True only when the whole datagram went out; MSG_NOSIGNAL turns a broken connection into an error
// return rather than a signal.
bool UdpPeer::send(const Bytes& packet) {
  return ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(packet.size());
}

std::optional<std::string> UdpPeer::receive() {
  // 65536 bytes hold any UDP payload, so a datagram is never cut short; MSG_DONTWAIT makes an
  // empty socket return nothing rather than wait.
  std::array<uint8_t, 65536> buffer{};
  for (;;) {
    const ssize_t size = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (size >= 0) {
      return osc_text(buffer.data(), static_cast<size_t>(size));
    }
    // A datagram that found no one listening yet comes back as an error;
    // what follows it is still to be read.
    if (errno != ECONNREFUSED) {
      return std::nullopt;
    }
  }
}

TcpPeer::TcpPeer(const char* address, const std::string& port, int receive_buffer)
    : fd(connect_to(address, port, SOCK_STREAM, receive_buffer)) {}

TcpPeer::~TcpPeer() {
  if (fd >= 0) {
    close(fd);
  }
}

bool TcpPeer::send_raw(const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
  flush();
  return !failed;
}

// A partial send removes only the bytes sent; EAGAIN, EWOULDBLOCK and EINTR leave the rest
// waiting, while any other error sets `failed`, which stops every later send.
size_t TcpPeer::flush() {
  while (!out.empty() && !failed) {
    const ssize_t sent = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      failed = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
      break;
    }
    out.erase(out.begin(), out.begin() + sent);
  }
  return out.size();
}

void TcpPeer::read_available() {
  std::array<uint8_t, 65536> buffer{};
  // Drains the socket until it would block; a zero-length read means the server closed its end,
  // and a real error counts as closed too.
  while (!ended) {
    const ssize_t size = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (size <= 0) {
      ended = size == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      break;
    }
    in.insert(in.end(), buffer.begin(), buffer.begin() + size);
  }
  while (in.size() >= 4) {
    const uint32_t length = static_cast<uint32_t>(in[0]) << 24 |
                            static_cast<uint32_t>(in[1]) << 16 | static_cast<uint32_t>(in[2]) << 8 |
                            static_cast<uint32_t>(in[3]);
    // in.size() is at least 4 here, so subtracting from it cannot overflow the way 4 + length
    // could for a huge length; an incomplete frame stays in `in` for the next call.
    if (in.size() - 4 < length) {
      break;
    }
    messages.push_back(osc_text(in.data() + 4, length));
    in.erase(in.begin(), in.begin() + 4 + length);
  }
}

// Messages come out oldest first, after reading whatever has arrived since the last call.
std::optional<std::string> TcpPeer::receive() {
  read_available();
  if (messages.empty()) {
    return std::nullopt;
  }
  std::string message = messages.front();
  messages.pop_front();
  return message;
}

// Reads first, so a close that arrived since the last call is noticed; a failed write counts as
// closed too.
bool TcpPeer::closed() {
  read_available();
  return ended || failed;
}
