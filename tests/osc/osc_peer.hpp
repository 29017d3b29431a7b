#pragma once

// The far side of Bexo's OSC server, written apart from it: messages made
// and read with liblo, and peers on plain sockets, so that what the tests
// check of the server does not pass through the server's own code.  A peer
// never waits: the tests wait with wait_for(), driving the server (a rig's
// update, or a running program) meanwhile.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

/// One argument of a message of the tests'; its type follows the C++ type.
struct OscValue {
  OscValue(const char* text) : type('s'), text(text) {}
  OscValue(const std::string& text) : type('s'), text(text) {}
  OscValue(float number) : type('f'), real(number) {}
  OscValue(double number) : type('d'), real(number) {}
  OscValue(int32_t number) : type('i'), whole(number) {}
  OscValue(int64_t number) : type('h'), whole(number) {}
  /// A blob ('b') of `bytes`.
  static OscValue blob(const Bytes& bytes);

  char type;
  std::string text;
  double real = 0.0;
  int64_t whole = 0;
  Bytes bytes;
};

/// The bytes of the message `path` with `args`, as liblo makes them.
Bytes osc_message(const std::string& path, std::initializer_list<OscValue> args = {});

/// A message as text, "/path s:text f:0.25" (numbers in their shortest
/// form), or "(malformed)" when liblo cannot read it.
std::string osc_text(const void* data, size_t size);
inline std::string osc_text(const Bytes& bytes) {
  return osc_text(bytes.data(), bytes.size());
}

/// `packet` after its length, as OSC 1.0 frames it on a stream.
Bytes osc_framed(const Bytes& packet);

/// A free port number on the loopback address for UDP and TCP alike, as
/// text; a moment later another program may take it, so callers retry.
std::string free_port();

/// Whether the machine can open an IPv6 socket on ::1.
bool has_ipv6_loopback();

/// A UDP socket that sends to one address and port.
class UdpPeer {
public:
  UdpPeer(const char* address, const std::string& port);
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool ok() const { return fd >= 0; }
  bool send(const Bytes& packet);
  /// The next message that came, as osc_text; nothing when none waits.
  std::optional<std::string> receive();

  int fd = -1;
};

/// A TCP connection speaking OSC 1.0's stream framing.
class TcpPeer {
public:
  /// Connects (completing on loopback without the server's help); ok()
  /// is false when it was refused.  A `receive_buffer` size other than 0
  /// is set first, for a peer that is to fall behind soon.
  TcpPeer(const char* address, const std::string& port, int receive_buffer = 0);
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  bool ok() const { return fd >= 0; }
  /// Writes `bytes` as they are (no framing added), or as much as goes at
  /// once, keeping the rest for flush(); false once the stream failed.
  bool send_raw(const Bytes& bytes);
  bool send(const Bytes& packet) { return send_raw(osc_framed(packet)); }
  /// Writes what waits; returns how much still does.
  size_t flush();
  /// Whether writing failed: the server let the connection go.
  bool broken() const { return failed; }
  /// The next whole message that came, as osc_text; nothing when none
  /// waits.  Reads what arrived, noting when the server closed the stream.
  std::optional<std::string> receive();
  /// Whether the server closed the connection (or reset it); reads first.
  bool closed();

  int fd = -1;

private:
  void read_available();

  Bytes in;
  Bytes out;
  bool failed = false;
  std::deque<std::string> messages;
  bool ended = false;
};
