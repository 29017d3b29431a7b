#include "osc/osc_server.hpp"

#include "command/control_watch.hpp"
#include "host/host.hpp"
#include "osc/osc_handler.hpp"
#include "osc/osc_stream.hpp"
#include "state/control.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t max_packet = 64 * 1024;
constexpr size_t max_peers = 16;
constexpr size_t max_subscribers = 64;
constexpr int max_packets_per_update = 256;
/// What may wait for a slow TCP peer before it is let go.
constexpr size_t max_waiting_output = 1024 * 1024;

struct StreamPeer {
  int fd = -1;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  bool subscribed = false;
  bool broken = false;
  bool ended = false; ///< The peer sent all it will: it is let go once answered.
};

struct DatagramPeer {
  int socket = -1;
  sockaddr_storage address{};
  socklen_t length = 0;
};

bool same_peer(const DatagramPeer& a, const DatagramPeer& b) {
  return a.socket == b.socket && a.length == b.length &&
         std::memcmp(&a.address, &b.address, a.length) == 0;
}

} // namespace

struct OscServer {
  std::vector<int> datagram_sockets;
  std::vector<int> listeners;
  std::vector<StreamPeer> stream_peers;
  std::vector<DatagramPeer> datagram_subscribers;
  ControlWatch watch;
  int budget = 0; ///< Packets left to handle in this update.
};

namespace {

// A socket bound to one address of getaddrinfo's, listening when it is a
// stream's; -1 with errno set when that failed.
int bind_socket(const addrinfo* info) {
  const int fd =
      socket(info->ai_family, info->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, info->ai_protocol);
  if (fd < 0) {
    return -1;
  }
  const int on = 1;
  if (info->ai_family == AF_INET6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)); // IPv4 has its own
  }
  if (info->ai_socktype == SOCK_STREAM) {
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  }
  if (bind(fd, info->ai_addr, info->ai_addrlen) != 0 ||
      (info->ai_socktype == SOCK_STREAM && listen(fd, 8) != 0)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Whether an earlier entry of `list` has the address of `info`: a name
// may resolve to one address twice.
bool listed_before(const addrinfo* list, const addrinfo* info) {
  for (const addrinfo* earlier = list; earlier != info; earlier = earlier->ai_next) {
    if (earlier->ai_addrlen == info->ai_addrlen &&
        std::memcmp(earlier->ai_addr, info->ai_addr, info->ai_addrlen) == 0) {
      return true;
    }
  }
  return false;
}

// Binds every address of `address` (the loopback ones when null) for one
// kind of socket.  Returns the sockets; none with `*why` set on failure.
std::vector<int> bind_all(const char* address, const char* port, int socktype, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_flags = AI_NUMERICSERV | (address ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  if (const int status = getaddrinfo(address, port, &hints, &found)) {
    *why = gai_strerror(status);
    return {};
  }
  std::vector<int> sockets;
  bool refused = false;
  for (const addrinfo* info = found; info && !refused; info = info->ai_next) {
    if (listed_before(found, info)) {
      continue;
    }
    const int fd = bind_socket(info);
    if (fd >= 0) {
      sockets.push_back(fd);
      continue;
    }
    // An address the machine lacks (no IPv6, say) is passed over; one that
    // another program holds is not, or it would get what peers send there.
    refused = errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL;
    if (refused || sockets.empty()) {
      *why = std::strerror(errno);
    }
  }
  freeaddrinfo(found);
  if (refused) {
    for (const int fd : sockets) {
      close(fd);
    }
    return {};
  }
  return sockets;
}

bool valid_port(const char* port) {
  char* end = nullptr;
  const long number = port ? std::strtol(port, &end, 10) : 0;
  return port && *port && !*end && number >= 1 && number <= 65535;
}

void close_all(const std::vector<int>& fds) {
  for (const int fd : fds) {
    close(fd);
  }
}

void send_datagram(const DatagramPeer& peer, const OscAnswer& answer) {
  const std::vector<unsigned char> bytes = osc_answer_bytes(answer);
  // A peer that cannot take it now loses it, as UDP may anyway.
  sendto(peer.socket, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
         reinterpret_cast<const sockaddr*>(&peer.address), peer.length);
}

void queue_for_stream(StreamPeer* peer, const OscAnswer& answer) {
  osc_stream_frame(osc_answer_bytes(answer), &peer->out);
  peer->broken = peer->broken || peer->out.size() > max_waiting_output;
}

void subscribe_datagram_peer(OscServer* server, const DatagramPeer& peer, OscSubscription wish) {
  auto& list = server->datagram_subscribers;
  const auto known = std::find_if(list.begin(), list.end(),
                                  [&](const DatagramPeer& p) { return same_peer(p, peer); });
  if (wish == OSC_UNSUBSCRIBE && known != list.end()) {
    list.erase(known);
  } else if (wish == OSC_SUBSCRIBE && known == list.end() && list.size() < max_subscribers) {
    list.push_back(peer);
  }
}

void receive_datagrams(OscServer* server, Host* host, int socket) {
  std::vector<uint8_t> buffer(max_packet);
  while (server->budget > 0) {
    DatagramPeer peer{socket, {}, sizeof(sockaddr_storage)};
    const ssize_t size = recvfrom(socket, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&peer.address), &peer.length);
    if (size < 0) {
      return; // nothing more, or an error the next update meets again
    }
    --server->budget;
    const size_t taken = std::min(static_cast<size_t>(size), buffer.size());
    // A truncated packet is malformed, and handled as one.
    const OscResult result =
        osc_handle_packet(host, buffer.data(), static_cast<size_t>(size) > taken ? 0 : taken);
    for (const OscAnswer& answer : result.answers) {
      send_datagram(peer, answer);
    }
    subscribe_datagram_peer(server, peer, result.subscription);
  }
}

void accept_peers(OscServer* server, int listener) {
  int fd = -1;
  while ((fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
    if (server->stream_peers.size() >= max_peers) {
      close(fd); // too many at once: this one is refused
      continue;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    server->stream_peers.push_back({fd, {}, {}, false, false, false});
  }
}

void handle_stream_packets(OscServer* server, Host* host, StreamPeer* peer) {
  std::vector<std::vector<uint8_t>> packets;
  if (!osc_stream_take(&peer->in, max_packet, &packets)) {
    peer->broken = true; // a length beyond any packet: the stream is lost
  }
  for (const std::vector<uint8_t>& packet : packets) {
    --server->budget;
    const OscResult result = osc_handle_packet(host, packet.data(), packet.size());
    for (const OscAnswer& answer : result.answers) {
      queue_for_stream(peer, answer);
    }
    if (result.subscription != OSC_SUBSCRIPTION_KEPT) {
      peer->subscribed = result.subscription == OSC_SUBSCRIBE;
    }
  }
}

void read_stream_peer(OscServer* server, Host* host, StreamPeer* peer) {
  std::array<uint8_t, 16384> buffer{};
  // Up to one whole packet's worth beyond what waits, per update.
  while (server->budget > 0 && !peer->broken && !peer->ended && peer->in.size() <= max_packet + 4) {
    const ssize_t size = recv(peer->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (size == 0) {
      peer->ended = true; // closed after asking, as a one-shot client does
    } else if (size < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      peer->broken = true;
    }
    if (size <= 0) {
      break;
    }
    peer->in.insert(peer->in.end(), buffer.begin(), buffer.begin() + size);
    handle_stream_packets(server, host, peer);
  }
}

void flush_stream_peer(StreamPeer* peer) {
  while (!peer->out.empty() && !peer->broken) {
    const ssize_t sent =
        send(peer->fd, peer->out.data(), peer->out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
      peer->broken = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
      return;
    }
    peer->out.erase(peer->out.begin(), peer->out.begin() + sent);
  }
}

bool has_subscribers(const OscServer* server) {
  return !server->datagram_subscribers.empty() ||
         std::any_of(server->stream_peers.begin(), server->stream_peers.end(),
                     [](const StreamPeer& peer) { return peer.subscribed; });
}

// Every subscriber hears each control that changed since the last update.
void send_changes(OscServer* server, Host* host) {
  if (!has_subscribers(server)) {
    control_watch_reset(&server->watch, host); // so that a new one hears changes from now on
    return;
  }
  for (const Control* control : control_watch_changes(&server->watch, host, false)) {
    if (!control->value.type) {
      continue;
    }
    const OscAnswer value = osc_value_answer(host, control);
    for (const DatagramPeer& peer : server->datagram_subscribers) {
      send_datagram(peer, value);
    }
    for (StreamPeer& peer : server->stream_peers) {
      if (peer.subscribed) {
        queue_for_stream(&peer, value);
      }
    }
  }
}

void serve_stream_peers(OscServer* server, Host* host) {
  for (const int listener : server->listeners) {
    accept_peers(server, listener);
  }
  for (StreamPeer& peer : server->stream_peers) {
    read_stream_peer(server, host, &peer);
  }
}

void drop_broken_peers(OscServer* server) {
  auto& peers = server->stream_peers;
  for (StreamPeer& peer : peers) {
    flush_stream_peer(&peer);
    peer.broken = peer.broken || (peer.ended && peer.out.empty());
    if (peer.broken) {
      close(peer.fd);
    }
  }
  peers.erase(
      std::remove_if(peers.begin(), peers.end(), [](const StreamPeer& p) { return p.broken; }),
      peers.end());
}

} // namespace

OscServer* osc_server_new(const char* address, const char* port, std::string* why) {
  if (!valid_port(port)) {
    *why = "the OSC port must be a number from 1 to 65535";
    return nullptr;
  }
  std::string failure;
  std::vector<int> datagrams = bind_all(address, port, SOCK_DGRAM, &failure);
  std::vector<int> listeners =
      datagrams.empty() ? std::vector<int>{} : bind_all(address, port, SOCK_STREAM, &failure);
  if (datagrams.empty() || listeners.empty()) {
    close_all(datagrams);
    *why = "cannot listen for OSC on " + std::string(address ? address : "the loopback addresses") +
           " port " + port + ": " + failure;
    return nullptr;
  }
  auto* server = new OscServer{};
  server->datagram_sockets = std::move(datagrams);
  server->listeners = std::move(listeners);
  return server;
}

int osc_server_start(Host* host, OscServer** server) {
  *server = nullptr;
  const HostOptions& options = host->options;
  if (!options.osc_port) {
    return 0;
  }
  std::string why;
  *server = osc_server_new(options.osc_host, options.osc_port, &why);
  if (!*server) {
    why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    host_log(&host->log, LOG_LEVEL_ERROR, "%s", why.c_str());
    return 1;
  }
  host_log(&host->log, LOG_LEVEL_INFO, "OSC: listening on %s port %s (UDP and TCP)",
           options.osc_host ? options.osc_host : "the loopback addresses", options.osc_port);
  return 0;
}

void osc_server_free(OscServer* server) {
  if (!server) {
    return;
  }
  close_all(server->datagram_sockets);
  close_all(server->listeners);
  for (const StreamPeer& peer : server->stream_peers) {
    close(peer.fd);
  }
  delete server;
}

void osc_server_update(OscServer* server, Host* host) {
  if (server->watch.seen.empty()) {
    // Before the first update nothing was seen: a peer that subscribed
    // while the program started would hear every control as changed.
    control_watch_reset(&server->watch, host);
  }
  // Each kind of peer has a budget of its own, so that a flood of
  // datagrams cannot keep the TCP peers from being heard, nor the reverse.
  server->budget = max_packets_per_update;
  for (const int socket : server->datagram_sockets) {
    receive_datagrams(server, host, socket);
  }
  server->budget = max_packets_per_update;
  serve_stream_peers(server, host);
  send_changes(server, host);
  drop_broken_peers(server);
}
