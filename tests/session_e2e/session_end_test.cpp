// A session manager ends a session by sending SIGTERM to all its clients at
// once.  Many instances of both programs ended together must all end as at
// a quit, leave no JACK client behind, and leave a server that answers.

#include "harness/files.hpp"
#include "harness/wait_for.hpp"
#include "session_client.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr int session_size = 32;
constexpr char eg_amp[] = "http://lv2plug.in/plugins/eg-amp";

std::string client_id(int index) {
  return "nBexoEnd" + std::to_string(index);
}

TEST(SessionEnd, ThirtyTwoClientsEndedAtOnceAllEndCleanlyAndTheServerAnswers) {
  NsmServer server;
  ASSERT_TRUE(server.ok());
  TempDir session;
  const std::vector<std::string> before = jack_ports();
  std::vector<std::unique_ptr<ProgramRun>> runs;
  for (int i = 0; i < session_size; ++i) {
    runs.push_back(start_client(server, i % 2 ? bexo_qt : bexo_gtk, {eg_amp}));
    ASSERT_TRUE(server.wait_for_client(i, 60s)) << runs.back()->output();
    ASSERT_TRUE(server.open(i, session.file(client_id(i)), "Bexo", client_id(i)));
  }
  for (int i = 0; i < session_size; ++i) {
    const auto opened = server.next_reply("/nsm/client/open", 60s, i);
    ASSERT_TRUE(opened && opened->path == "/reply") << describe(opened) << runs[i]->output();
  }
  ASSERT_TRUE(wait_for([&] { return has_jack_ports(client_id(session_size - 1)); }, 15s));

  for (const auto& run : runs) {
    kill(run->pid, SIGTERM);
  }
  for (int i = 0; i < session_size; ++i) {
    SCOPED_TRACE(client_id(i));
    EXPECT_EQ(runs[i]->exit_status(10s), 0) << runs[i]->output();
  }
  EXPECT_TRUE(wait_for([&] { return jack_ports() == before; }, 10s))
      << "JACK clients were left behind, or the server stopped answering";
}

} // namespace
