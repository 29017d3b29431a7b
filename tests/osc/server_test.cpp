// The OSC server over real loopback sockets, driven as a front end drives
// it: a cycle of the plugin, the host's update and the server's, tick after
// tick.  Peers on UDP and TCP, on each loopback address, are answered on
// the way they came; subscribers hear each change once; and no peer, by
// what it sends or by not reading, can hold the update or the other peers.

#include "command/actions.hpp"
#include "fixtures/controls/controls_ports.hpp"
#include "harness/host_rig.hpp"
#include "harness/wait_for.hpp"
#include "osc/osc_server.hpp"
#include "osc_peer.hpp"
#include "state/control.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Lets the server's UDP sockets on `port` hold many more datagrams than
// the system's default, which fits about as many small ones as the server
// takes in one update: without this, a flood could not show the bound.
void raise_datagram_buffers(const std::string& port) {
  const int size = 4 * 1024 * 1024; // the system caps it, at twice rmem_max
  for (int fd = 0; fd < 1024; ++fd) {
    int type = 0;
    socklen_t length = sizeof(type);
    sockaddr_storage address{};
    socklen_t address_length = sizeof(address);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_length) != 0) {
      continue;
    }
    const uint16_t bound = address.ss_family == AF_INET
                               ? ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port)
                               : ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    if (std::to_string(bound) == port) {
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
  }
}

// The controls fixture, running, with a server on a free loopback port.
class OscServerTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(rig.open_manual("urn:bexo:test:controls"), 0);
    ASSERT_EQ(rig.activate(), 0);
    std::string why;
    for (int tries = 0; !server && tries < 20; ++tries) { // another may take a free port first
      port = free_port();
      server = osc_server_new(nullptr, port.c_str(), &why);
    }
    ASSERT_NE(server, nullptr) << why;
  }
  void TearDown() override { osc_server_free(server); }

  /// One tick of a front end's timer.
  void tick() {
    rig.cycle();
    rig.update();
    osc_server_update(server, &rig.host);
  }

  /// The next message to `peer`, ticking until it came.
  template <typename Peer>
  std::string next(Peer& peer) {
    std::optional<std::string> message;
    wait_for(
        [&] {
          tick();
          message = peer.receive();
          return message.has_value();
        },
        10s);
    return message.value_or("(nothing came)");
  }

  /// The next `count` messages to `peer`, sorted.
  template <typename Peer>
  Texts next_sorted(Peer& peer, size_t count) {
    Texts texts;
    while (texts.size() < count) {
      texts.push_back(next(peer));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  /// What came to `peer` during a few ticks.
  template <typename Peer>
  Texts during_ticks(Peer& peer) {
    Texts texts;
    for (int i = 0; i < 5; ++i) {
      tick();
      while (std::optional<std::string> message = peer.receive()) {
        texts.push_back(*message);
      }
    }
    return texts;
  }

  double value(const char* symbol) {
    return control_value_to_double(&rig.control(symbol)->value, &rig.host.forge);
  }

  HostRig rig;
  OscServer* server = nullptr;
  std::string port;
};

TEST_F(OscServerTest, UdpAndTcpPeersSetAndGetOnEachLoopbackAddress) {
  const struct Case {
    const char* address;
    float udp_value;
    const char* udp_text;
    float tcp_value;
    const char* tcp_text;
  } cases[] = {{"127.0.0.1", 0.25f, "0.25", 0.75f, "0.75"}, {"::1", 0.5f, "0.5", 1.5f, "1.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (std::string(c.address) == "::1" && !has_ipv6_loopback()) {
      continue;
    }
    UdpPeer udp(c.address, port);
    ASSERT_TRUE(udp.ok());
    // The set is answered only when refused, so the first answer is the get's.
    EXPECT_TRUE(udp.send(osc_message("/bexo/set", {"gain", c.udp_value})));
    EXPECT_TRUE(udp.send(osc_message("/bexo/get", {"gain"})));
    EXPECT_EQ(next(udp), std::string("/bexo/value s:gain f:") + c.udp_text);
    tick();
    EXPECT_EQ(rig.host.process.control_values[controls::Gain], c.udp_value);

    TcpPeer tcp(c.address, port);
    ASSERT_TRUE(tcp.ok());
    // Two packets in one write.
    tcp.send_raw(concat(osc_framed(osc_message("/bexo/set", {"gain", c.tcp_value})),
                        osc_framed(osc_message("/bexo/get", {"gain"}))));
    EXPECT_EQ(next(tcp), std::string("/bexo/value s:gain f:") + c.tcp_text);
    tick();
    EXPECT_EQ(rig.host.process.control_values[controls::Gain], c.tcp_value);
    // One packet in two writes, answered once whole.
    const Bytes framed = osc_framed(osc_message("/bexo/frobnicate"));
    tcp.send_raw(Bytes(framed.begin(), framed.begin() + 7));
    EXPECT_EQ(during_ticks(tcp), Texts{});
    tcp.send_raw(Bytes(framed.begin() + 7, framed.end()));
    EXPECT_EQ(next(tcp), "/bexo/error s:unknown message /bexo/frobnicate");
    // The largest packet there may be is taken.
    const Bytes largest = osc_message("/bexo/x", {OscValue::blob(Bytes(65520, 1))});
    ASSERT_EQ(largest.size(), 65536u);
    tcp.send(largest);
    EXPECT_EQ(next(tcp), "/bexo/error s:unknown message /bexo/x");
    EXPECT_FALSE(tcp.closed());
    // A peer that ends its side once it has asked, as a one-shot client
    // does, is answered before the server closes the stream.
    tcp.send(osc_message("/bexo/get", {"gain"}));
    shutdown(tcp.fd, SHUT_WR);
    EXPECT_EQ(next(tcp), std::string("/bexo/value s:gain f:") + c.tcp_text);
    EXPECT_TRUE(wait_for([&] {
      tick();
      return tcp.closed();
    }));
  }
}

TEST_F(OscServerTest, SubscribersHearEveryChangeOnceWhateverMadeIt) {
  UdpPeer udp("127.0.0.1", port);
  UdpPeer other("127.0.0.1", port);
  ASSERT_TRUE(udp.ok() && other.ok());
  // Waiting before the server's first update, as a peer that subscribes
  // while the program starts.
  udp.send(osc_message("/bexo/subscribe"));
  udp.send(osc_message("/bexo/subscribe")); // twice is still once
  // Nothing changed but the plugin's output, which gets its first value
  // when the plugin first reports it.
  Texts heard;
  EXPECT_TRUE(wait_for([&] {
    tick();
    while (std::optional<std::string> message = udp.receive()) {
      heard.push_back(*message);
    }
    return rig.control("echo_out")->value.type != 0;
  }));
  for (const std::string& message : during_ticks(udp)) {
    heard.push_back(message);
  }
  EXPECT_EQ(heard, Texts{"/bexo/value s:echo_out f:0"});

  TcpPeer tcp("127.0.0.1", port);
  ASSERT_TRUE(tcp.ok());
  tcp.send(osc_message("/bexo/subscribe"));
  tcp.send(osc_message("/bexo/get", {"echo_out"}));
  EXPECT_EQ(next(tcp), "/bexo/value s:echo_out f:0");
  EXPECT_EQ(during_ticks(tcp), Texts{});

  // Set as a command or a window sets it; the plugin echoes it.
  std::string why;
  ASSERT_EQ(action_set_control(&rig.host, "echo_in", "5", &why), 0) << why;
  const Texts five{"/bexo/value s:echo_in f:5", "/bexo/value s:echo_out f:5"};
  EXPECT_EQ(next_sorted(udp, 2), five);
  EXPECT_EQ(next_sorted(tcp, 2), five);
  EXPECT_EQ(during_ticks(udp), Texts{});
  EXPECT_EQ(during_ticks(tcp), Texts{});

  // A peer's own set reaches the subscribers too; the one that left no more.
  udp.send(osc_message("/bexo/unsubscribe"));
  other.send(osc_message("/bexo/set", {"echo_in", -7.5f}));
  EXPECT_EQ(next_sorted(tcp, 2),
            (Texts{"/bexo/value s:echo_in f:-7.5", "/bexo/value s:echo_out f:-7.5"}));
  EXPECT_EQ(during_ticks(udp), Texts{});
  EXPECT_EQ(during_ticks(other), Texts{});
}

TEST_F(OscServerTest, AUdpFloodIsTakenAtMost256PacketsAnUpdateAndTcpIsHeardMeanwhile) {
  raise_datagram_buffers(port);
  UdpPeer flood("127.0.0.1", port);
  ASSERT_TRUE(flood.ok());
  TcpPeer asker("127.0.0.1", port);
  ASSERT_TRUE(asker.ok());
  for (int32_t i = 1; i <= 1000; ++i) {
    flood.send(osc_message("/bexo/set", {"latency_set", i}));
  }
  asker.send(osc_message("/bexo/get", {"gain"}));
  // The datagrams are handled in order, so the value tells how many were.
  std::vector<double> after_update;
  for (int i = 0; i < 8; ++i) {
    tick();
    after_update.push_back(value("latency_set"));
    if (i == 0) {
      // The flood has a budget of its own: the TCP peer was answered in
      // the same update (waited for without another).
      std::optional<std::string> answer;
      wait_for([&] { return (answer = asker.receive()).has_value(); }, 5s);
      EXPECT_EQ(answer.value_or("(nothing came)"), "/bexo/value s:gain f:1");
    }
  }
  const double arrived = after_update.back();
  if (arrived <= 256) {
    GTEST_SKIP() << "only " << arrived << " datagrams fitted in the server's receive buffer";
  }
  for (size_t i = 0; i < after_update.size(); ++i) {
    EXPECT_EQ(after_update[i], std::min(256.0 * static_cast<double>(i + 1), arrived))
        << "after update " << i + 1 << ": " << testing::PrintToString(after_update);
  }
  EXPECT_EQ(flood.receive(), std::nullopt); // sets are answered only when refused
}

TEST_F(OscServerTest, AStreamPeerThatBreaksTheBoundsIsDroppedAlone) {
  TcpPeer good("127.0.0.1", port);
  ASSERT_TRUE(good.ok());
  const Bytes get_gain = osc_message("/bexo/get", {"gain"});

  // A length beyond the largest packet: nothing after it can be read.
  TcpPeer oversize("127.0.0.1", port);
  ASSERT_TRUE(oversize.ok());
  oversize.send_raw(Bytes{0x00, 0x01, 0x00, 0x01, '/', 'b', 0, 0});
  good.send(get_gain);
  EXPECT_EQ(next(good), "/bexo/value s:gain f:1");
  EXPECT_TRUE(wait_for([&] {
    tick();
    return oversize.closed();
  }));
  EXPECT_EQ(oversize.receive(), std::nullopt);

  // A peer that asks and never reads: what waits for it is bounded, and
  // it is let go rather than held onto or waited for.
  TcpPeer deaf("127.0.0.1", port, 4096);
  ASSERT_TRUE(deaf.ok());
  Bytes gets;
  for (int i = 0; i < 2048; ++i) {
    const Bytes framed = osc_framed(get_gain);
    gets.insert(gets.end(), framed.begin(), framed.end());
  }
  // Writing fails once the server closed its end.
  EXPECT_TRUE(wait_for(
      [&] {
        if (deaf.flush() == 0) {
          deaf.send_raw(gets);
        }
        osc_server_update(server, &rig.host);
        return deaf.broken();
      },
      60s, 0ms));

  // Sixteen peers at once at most: one more is closed at once.
  std::vector<std::unique_ptr<TcpPeer>> peers;
  for (int i = 0; i < 15; ++i) {
    peers.push_back(std::make_unique<TcpPeer>("127.0.0.1", port));
    tick(); // accepted before the listening queue is full
  }
  TcpPeer one_too_many("127.0.0.1", port);
  EXPECT_TRUE(wait_for([&] {
    tick();
    return one_too_many.closed();
  }));
  good.send(get_gain);
  EXPECT_EQ(next(good), "/bexo/value s:gain f:1");
  for (auto& peer : peers) {
    peer->send(get_gain);
    EXPECT_EQ(next(*peer), "/bexo/value s:gain f:1");
  }
}

// A socket of the test's own on one loopback address at `port`, as
// another program holds it; -1 when it could not be made.
int hold(int family, int socktype, const std::string& port) {
  const int fd = socket(family, socktype | SOCK_CLOEXEC, 0);
  sockaddr_storage address{};
  socklen_t length = 0;
  const auto number = htons(static_cast<uint16_t>(std::stoi(port)));
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    *v4 = {};
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = number;
    length = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    *v6 = {};
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = number;
    length = sizeof(sockaddr_in6);
  }
  if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                  (socktype == SOCK_STREAM && listen(fd, 1) != 0))) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(OscServerPort, APortHeldOnAnyOneLoopbackAddressIsRefused) {
  const struct Case {
    const char* name;
    int family;
    int socktype;
  } cases[] = {
      {"UDP on 127.0.0.1", AF_INET, SOCK_DGRAM},
      {"TCP on 127.0.0.1", AF_INET, SOCK_STREAM},
      {"UDP on ::1", AF_INET6, SOCK_DGRAM},
      {"TCP on ::1", AF_INET6, SOCK_STREAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.family == AF_INET6 && !has_ipv6_loopback()) {
      continue;
    }
    const std::string port = free_port();
    const int held = hold(c.family, c.socktype, port);
    ASSERT_GE(held, 0);
    // Listening on the other addresses would leave what peers send to this
    // one to the program that holds it.
    std::string why;
    OscServer* server = osc_server_new(nullptr, port.c_str(), &why);
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(why, "cannot listen for OSC on the loopback addresses port " + port +
                       ": Address already in use");
    osc_server_free(server);
    close(held);
    // Nothing of the refused start holds the port.
    server = osc_server_new(nullptr, port.c_str(), &why);
    EXPECT_NE(server, nullptr) << why;
    osc_server_free(server);
  }
}

} // namespace
