// Both programs under session managers that are slow, gone, or not there
// at all, and asked for what they cannot do yet: every request gets its
// answer, a slow server is waited for, and no server means a run of its
// own.

#include "harness/files.hpp"
#include "harness/jack_world.hpp"
#include "harness/wait_for.hpp"
#include "session_client.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

class SessionTiming : public testing::TestWithParam<Program> {};

// The reference server reads nothing until it has started all the clients
// of a session, so with many clients its reply and its open come seconds
// after the announce.  The client must still be the session's.
TEST_P(SessionTiming, ALateReplyAndALateOpenAreWaitedFor) {
  NsmServer server;
  ASSERT_TRUE(server.ok());
  server.delay_announce_answer(4s);
  TempDir session;
  auto run = start_client(server, GetParam());
  ASSERT_TRUE(server.wait_for_client(0, 20s)) << run->output();
  std::this_thread::sleep_for(4s);
  expect_opened(server, 0, session.file("late"), "nBexoL");
  ASSERT_TRUE(server.save(0));
  EXPECT_EQ(describe(server.next_reply("/nsm/client/save", 15s, 0)),
            "/reply \"/nsm/client/save\" \"Saved\"");
  EXPECT_EQ(run->terminate(), 0) << run->output();
  EXPECT_EQ(run->output().find("running without one"), std::string::npos) << run->output();
}

TEST_P(SessionTiming, AServerGoneBeforeOpenEndsTheClientWithOneAndAMessage) {
  NsmServer server;
  ASSERT_TRUE(server.ok());
  const std::vector<std::string> ports_before = jack_ports();
  auto run = start_client(server, GetParam());
  ASSERT_TRUE(server.wait_for_client(0, 15s)) << run->output();
  server.stop();
  EXPECT_EQ(run->exit_status(30s), 1);
  EXPECT_NE(run->output().find("The session manager went away before it sent the open"),
            std::string::npos)
      << run->output();
  EXPECT_EQ(jack_ports(), ports_before);
}

// Not an OSC URL, and a port nothing listens on: both are known at once.
TEST_P(SessionTiming, AnNsmUrlWithNoServerBehindItIsANormalRunAtOnce) {
  for (const char* url : {"garbage", "osc.udp://127.0.0.1:9/"}) {
    NsmServer unused;
    const auto started = std::chrono::steady_clock::now();
    auto run = start_client(unused, GetParam(), {controls}, url);
    EXPECT_FALSE(window_of(controls_title, 15s).empty()) << url;
    EXPECT_TRUE(wait_for([&] { return has_jack_ports(controls_title); }, 5s)) << url;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << url;
    EXPECT_EQ(run->terminate(), 0) << url;
    std::istringstream lines(run->output());
    int mentions = 0;
    for (std::string line; std::getline(lines, line);) {
      mentions += line.find("session manager") != std::string::npos ||
                  line.find("NSM_URL") != std::string::npos;
    }
    EXPECT_LE(mentions, 1) << url << ":\n" << run->output();
  }
}

// A server that answers only after Bexo stopped waiting for it (a minute)
// finds it running on its own, as the command line said.  The open and the
// save it sends then are refused at once, rather than keeping the server
// waiting on a client that is not its.  Both programs wait side by side.
TEST(SessionBeyondPatience, ALateServersOpenAndSaveAreRefusedAtOnce) {
  struct Late {
    const Program& program;
    NsmServer server;
    std::unique_ptr<ProgramRun> run;
  };
  Late lates[] = {{bexo_gtk, {}, nullptr}, {bexo_qt, {}, nullptr}};
  for (Late& late : lates) {
    ASSERT_TRUE(late.server.ok());
    late.server.delay_announce_answer(62s);
    late.run = start_client(late.server, late.program);
  }
  std::this_thread::sleep_for(63s);
  TempDir session;
  for (Late& late : lates) {
    SCOPED_TRACE(late.program.name);
    ASSERT_TRUE(late.server.wait_for_client(0, 10s)) << late.run->output();
    EXPECT_NE(late.run->output().find("within 60 seconds; running without one"), std::string::npos)
        << late.run->output();
    ASSERT_TRUE(late.server.open(0, session.file(late.program.name), "Bexo", "nBexoLate"));
    const auto open = late.server.next_reply("/nsm/client/open", 5s, 0);
    ASSERT_TRUE(open && open->path == "/error") << describe(open);
    EXPECT_EQ(open->ints, std::vector<int>{launch_failed}) << describe(open);
    EXPECT_NE(open->strings.back().find("runs without the session"), std::string::npos)
        << describe(open);
    ASSERT_TRUE(late.server.save(0));
    const auto save = late.server.next_reply("/nsm/client/save", 5s, 0);
    ASSERT_TRUE(save && save->path == "/error") << describe(save);
    EXPECT_FALSE(has_jack_ports("nBexoLate"));
    EXPECT_EQ(late.run->terminate(), 0) << late.run->output();
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SessionTiming, testing::Values(bexo_gtk, bexo_qt),
                         program_name);

// Opening what the session names, or what the command line names: with
// neither, bexo-gtk lets the user pick a plugin, and bexo-qt, which has no
// way to, answers the open with an error.
TEST(SessionWithoutPlugin, BexoGtkLetsTheUserPickAndBexoQtRefusesTheOpen) {
  NsmServer server;
  ASSERT_TRUE(server.ok());
  TempDir session;
  auto gtk = start_client(server, bexo_gtk, {});
  ASSERT_TRUE(server.wait_for_client(0, 15s));
  ASSERT_TRUE(server.open(0, session.file("gtk"), "Bexo", "nBexoS"));
  EXPECT_FALSE(window_of("Select Plugin", 15s).empty()) << gtk->output();
  // A save while the user picks is answered at once: there is nothing to
  // save yet.
  ASSERT_TRUE(server.save(0));
  const auto not_yet = server.next_reply("/nsm/client/save", 5s, 0);
  ASSERT_TRUE(not_yet && not_yet->path == "/error") << describe(not_yet);
  EXPECT_EQ(not_yet->ints, std::vector<int>{not_now}) << describe(not_yet);
  EXPECT_EQ(gtk->terminate(), 0) << "SIGTERM while the user picks";

  // A server of its own: the new process may well get the port the last
  // one had, and a server tells its clients apart by their addresses.
  NsmServer qt_server;
  ASSERT_TRUE(qt_server.ok());
  auto qt = start_client(qt_server, bexo_qt, {});
  ASSERT_TRUE(qt_server.wait_for_client(0, 15s));
  ASSERT_TRUE(qt_server.open(0, session.file("qt"), "Bexo", "nBexoN"));
  const auto refused = qt_server.next_reply("/nsm/client/open", 20s, 0);
  ASSERT_TRUE(refused && refused->path == "/error") << describe(refused);
  EXPECT_EQ(refused->ints, std::vector<int>{create_failed}) << describe(refused);
  EXPECT_NE(refused->strings.back().find("No plugin"), std::string::npos) << describe(refused);
  EXPECT_EQ(qt->exit_status(), 1);
}

} // namespace
