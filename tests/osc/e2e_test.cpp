// The three programs driven over OSC as a user's controller or script
// drives them, on the private JACK server: a liblo client of the test's
// own sets, gets, subscribes and saves; whatever it sends that is wrong is
// answered with an error; the port listens on the loopback addresses only
// unless told otherwise; and a port that cannot be listened on ends the
// start.  bexo-cli runs without a display; bexo-gtk and bexo-qt on the
// test's.

#include "cli/cli_run.hpp"
#include "harness/desktop.hpp"
#include "harness/saved_values.hpp"
#include "harness/wait_for.hpp"
#include "osc_peer.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <lo/lo.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Texts = std::vector<std::string>;

constexpr char controls[] = "urn:bexo:test:controls";

// A client as liblo's users write one: a server of its own to hear the
// answers on, sending from it so that they come back there.
class LoClient {
public:
  LoClient(const std::string& port, int proto = LO_UDP)
      : server(lo_server_new_with_proto(nullptr, proto, nullptr)),
        address(lo_address_new_with_proto(proto, "127.0.0.1", port.c_str())) {
    lo_server_add_method(server, nullptr, nullptr, &LoClient::heard, this);
  }
  ~LoClient() {
    lo_address_free(address);
    lo_server_free(server);
  }
  LoClient(const LoClient&) = delete;
  LoClient& operator=(const LoClient&) = delete;

  bool ok() const { return server && address; }

  /// Sends a message made by osc_message().
  bool send(const Bytes& packet) {
    int status = 0;
    std::vector<uint8_t> copy = packet;
    lo_message message = lo_message_deserialise(copy.data(), copy.size(), &status);
    const std::string path = lo_get_path(copy.data(), static_cast<ssize_t>(copy.size()));
    const bool sent = message && lo_send_message_from(address, server, path.c_str(), message) >= 0;
    lo_message_free(message);
    return sent;
  }

  /// Sends bytes that liblo would not make, from the client's socket.
  bool send_raw(const Bytes& bytes, const std::string& port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sendto(lo_server_get_socket_fd(server), bytes.data(), bytes.size(), 0,
                  reinterpret_cast<const sockaddr*>(&to),
                  sizeof(to)) == static_cast<ssize_t>(bytes.size());
  }

  /// The next message heard within `limit`, as osc_text.
  std::string next(std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (heard_messages.empty() && std::chrono::steady_clock::now() < end) {
      lo_server_recv_noblock(server, 50);
    }
    if (heard_messages.empty()) {
      return "(nothing came)";
    }
    std::string message = heard_messages.front();
    heard_messages.pop_front();
    return message;
  }

  /// The next `count` messages, sorted.
  Texts next_sorted(size_t count) {
    Texts texts;
    while (texts.size() < count) {
      texts.push_back(next());
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  /// Asks until the program answers: it listens once it has started.
  std::string ask_until_answered(const Bytes& packet, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      send(packet);
      const std::string answer = next(500ms);
      if (answer != "(nothing came)") {
        return answer;
      }
    }
    return "(nothing came)";
  }

private:
  static int heard(const char* path, const char*, lo_arg**, int, lo_message message, void* data) {
    size_t size = 0;
    void* bytes = lo_message_serialise(message, path, nullptr, &size);
    static_cast<LoClient*>(data)->heard_messages.push_back(osc_text(bytes, size));
    std::free(bytes);
    return 0;
  }

  lo_server server;
  lo_address address;
  std::deque<std::string> heard_messages;
};

std::string listening_line(const std::string& port) {
  return "OSC: listening on the loopback addresses port " + port + " (UDP and TCP)";
}

// bexo-cli on the controls fixture listening at a free port, with `args`
// before the port's option.
struct CliOnPort {
  explicit CliOnPort(const std::vector<std::string>& args = {}, const std::string& host = "") {
    for (int tries = 0; tries < 5; ++tries) { // another may take a free port first
      port = free_port();
      std::vector<std::string> all = args;
      all.push_back("--osc-port=" + port);
      if (!host.empty()) {
        all.push_back("--osc-host=" + host);
      }
      all.emplace_back(controls);
      run = std::make_unique<CliRun>(BEXO_CLI_PATH, all);
      const std::string listening =
          host.empty() ? listening_line(port) : "OSC: listening on " + host + " port " + port;
      if (soon([&] { return run->log().find(listening) != std::string::npos || !run->running(); },
               60s) &&
          run->running()) {
        return;
      }
    }
  }

  std::string port;
  std::unique_ptr<CliRun> run;
};

TEST(OscCli, ALibloClientSetsGetsSubscribesAndSaves) {
  CliOnPort cli({"-n", "bexo-osc-cli"});
  ASSERT_TRUE(cli.run && cli.run->running()) << (cli.run ? cli.run->log() : "");
  CliRun& run = *cli.run;
  LoClient client(cli.port);
  ASSERT_TRUE(client.ok());

  EXPECT_TRUE(client.send(osc_message("/bexo/set", {"gain", 0.5f})));
  EXPECT_TRUE(client.send(osc_message("/bexo/get", {"gain"})));
  EXPECT_EQ(client.next(), "/bexo/value s:gain f:0.5");
  EXPECT_EQ(run.ask("get gain"), Lines{"gain = 0.5"});

  // The plugin's output follows its input, set from either side; the
  // subscriber hears both controls change, once.  The output has its first
  // value before the subscription, or that would be heard as a change.
  ASSERT_TRUE(soon([&] { return run.ask("get echo_out") == Lines{"echo_out = 0"}; }, 20s));
  client.send(osc_message("/bexo/subscribe"));
  client.send(osc_message("/bexo/get", {"echo_out"}));
  EXPECT_EQ(client.next(), "/bexo/value s:echo_out f:0");
  EXPECT_EQ(run.ask("set echo_in 12"), Lines{"echo_in = 12"});
  EXPECT_EQ(client.next_sorted(2),
            (Texts{"/bexo/value s:echo_in f:12", "/bexo/value s:echo_out f:12"}));
  client.send(osc_message("/bexo/set", {"echo_in", -3.5}));
  EXPECT_EQ(client.next_sorted(2),
            (Texts{"/bexo/value s:echo_in f:-3.5", "/bexo/value s:echo_out f:-3.5"}));
  client.send(osc_message("/bexo/unsubscribe"));
  client.send(osc_message("/bexo/get", {"gain"}));
  EXPECT_EQ(client.next(), "/bexo/value s:gain f:0.5");
  EXPECT_EQ(run.ask("set echo_in 1"), Lines{"echo_in = 1"});
  // Once the output has changed, a subscriber would have heard it before
  // the answer to anything sent later.
  EXPECT_TRUE(soon([&] { return run.ask("get echo_out") == Lines{"echo_out = 1"}; }, 20s));
  client.send(osc_message("/bexo/get", {"gain"}));
  EXPECT_EQ(client.next(), "/bexo/value s:gain f:0.5");

  // Wrong messages are answered and change nothing.
  const struct Refused {
    Bytes packet;
    std::string answer;
  } refused[] = {
      {osc_message("/bexo/frobnicate", {"gain"}), "/bexo/error s:unknown message /bexo/frobnicate"},
      {osc_message("/bexo/set", {"gain", "loud"}),
       "/bexo/error s:`loud' is not a value of `gain' (0 to 2)"},
      {osc_message("/bexo/set", {"gain", 2.5f}),
       "/bexo/error s:2.5 is out of the range of `gain' (0 to 2)"},
      {osc_message("/bexo/get", {"volume"}), "/bexo/error s:no control `volume'"},
  };
  for (const Refused& r : refused) {
    EXPECT_TRUE(client.send(r.packet));
    EXPECT_EQ(client.next(), r.answer);
  }
  const Refused malformed[] = {
      {{'/', 'b', 'e', 'x'}, "/bexo/error s:malformed message"},
      {{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0},
       "/bexo/error s:bundles are not taken: send messages"},
      {{}, "/bexo/error s:malformed message"},
  };
  for (const Refused& m : malformed) {
    EXPECT_TRUE(client.send_raw(m.packet, cli.port));
    EXPECT_EQ(client.next(), m.answer);
  }
  EXPECT_EQ(run.ask("get gain"), Lines{"gain = 0.5"});

  // A save answers the folder, under the program's own home.
  const std::string folder = run.home.path() + "/saved";
  client.send(osc_message("/bexo/save", {folder}));
  EXPECT_EQ(client.next(), "/bexo/saved s:" + folder);
  EXPECT_EQ(saved_port_value(folder + "/state.ttl", "gain"), 0.5f);

  // liblo's own TCP speaks the same framing.
  LoClient tcp(cli.port, LO_TCP);
  ASSERT_TRUE(tcp.ok());
  EXPECT_TRUE(tcp.send(osc_message("/bexo/get", {"gain"})));
  EXPECT_EQ(tcp.next(), "/bexo/value s:gain f:0.5");

  EXPECT_EQ(run.stop(SIGTERM), 0) << run.log();
}

// An IPv4 address of this machine's that is not a loopback one, or "".
std::string outside_address() {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) {
    return "";
  }
  std::string found;
  for (const ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
    if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && (a->ifa_flags & IFF_UP) &&
        !(a->ifa_flags & IFF_LOOPBACK)) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                sizeof(text));
      found = text;
    }
  }
  freeifaddrs(all);
  return found;
}

// A TCP get of gain through `peer`, waiting for its answer.
std::string tcp_get_gain(TcpPeer& peer) {
  peer.send(osc_message("/bexo/get", {"gain"}));
  std::optional<std::string> answer;
  wait_for([&] { return (answer = peer.receive()).has_value() || peer.closed(); }, 20s);
  return answer.value_or("(nothing came)");
}

TEST(OscCli, ListensOnlyOnLoopbackUnlessAnAddressIsNamed) {
  const std::string outside = outside_address();
  if (outside.empty()) {
    GTEST_SKIP() << "this machine has no IPv4 address but a loopback one";
  }
  {
    CliOnPort cli({"-n", "bexo-osc-loopback"});
    ASSERT_TRUE(cli.run && cli.run->running()) << (cli.run ? cli.run->log() : "");
    TcpPeer from_outside(outside.c_str(), cli.port);
    EXPECT_FALSE(from_outside.ok()) << "connected through " << outside;
    TcpPeer from_inside("127.0.0.1", cli.port);
    ASSERT_TRUE(from_inside.ok());
    EXPECT_EQ(tcp_get_gain(from_inside), "/bexo/value s:gain f:1");
  }
  CliOnPort cli({"-n", "bexo-osc-anywhere"}, "0.0.0.0");
  ASSERT_TRUE(cli.run && cli.run->running()) << (cli.run ? cli.run->log() : "");
  TcpPeer from_outside(outside.c_str(), cli.port);
  ASSERT_TRUE(from_outside.ok()) << "refused through " << outside;
  EXPECT_EQ(tcp_get_gain(from_outside), "/bexo/value s:gain f:1");
}

TEST(OscCli, APortThatCannotBeListenedOnEndsTheStart) {
  CliOnPort first({"-n", "bexo-osc-first"});
  ASSERT_TRUE(first.run && first.run->running()) << (first.run ? first.run->log() : "");
  const struct Case {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--osc-port=" + first.port},
       "Cannot listen for OSC on the loopback addresses port " + first.port +
           ": Address already in use"},
      {{"--osc-port=" + first.port, "--osc-host=127.0.0.1"},
       "Cannot listen for OSC on 127.0.0.1 port " + first.port + ": Address already in use"},
      {{"--osc-port=70000"}, "The OSC port must be a number from 1 to 65535"},
      {{"--osc-port=0"}, "The OSC port must be a number from 1 to 65535"},
      {{"--osc-port=90x"}, "The OSC port must be a number from 1 to 65535"},
      // An address of TEST-NET-3, which no machine of the tests' has.
      {{"--osc-port=" + first.port, "--osc-host=203.0.113.7"},
       "Cannot listen for OSC on 203.0.113.7 port " + first.port +
           ": Cannot assign requested address"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-n", "bexo-osc-second"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.emplace_back(controls);
    SCOPED_TRACE(args[2]);
    CliRun second(BEXO_CLI_PATH, args);
    EXPECT_EQ(second.exit_status(60s), 1);
    EXPECT_NE(second.log().find(c.why), std::string::npos) << second.log();
  }
  // The first still serves its port.
  TcpPeer peer("127.0.0.1", first.port);
  ASSERT_TRUE(peer.ok());
  EXPECT_EQ(tcp_get_gain(peer), "/bexo/value s:gain f:1");
}

TEST(OscWindows, GtkAndQtAnswerGetAndSet) {
  const struct Program {
    const char* path;
    bool separate_value; ///< bexo-qt takes "--osc-port PORT"
  } programs[] = {{BEXO_GTK_PATH, false}, {BEXO_QT_PATH, true}};
  for (const Program& p : programs) {
    SCOPED_TRACE(p.path);
    const std::string port = free_port();
    std::vector<std::string> args = p.separate_value
                                        ? std::vector<std::string>{"--osc-port", port}
                                        : std::vector<std::string>{"--osc-port=" + port};
    args.emplace_back(controls);
    ProgramRun program(p.path, args);
    ASSERT_GT(program.pid, 0);
    LoClient client(port);
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.ask_until_answered(osc_message("/bexo/get", {"gain"})),
              "/bexo/value s:gain f:1");
    client.send(osc_message("/bexo/set", {"gain", 0.25f}));
    client.send(osc_message("/bexo/get", {"gain"}));
    EXPECT_EQ(client.next(), "/bexo/value s:gain f:0.25");
    client.send(osc_message("/bexo/set", {"gain", int32_t{7}}));
    EXPECT_EQ(client.next(), "/bexo/error s:7 is out of the range of `gain' (0 to 2)");
    EXPECT_EQ(program.terminate(), 0);
  }
}

} // namespace
