// bexo-cli as the client of a session manager: the tests' own server
// starts it with NSM_URL, opens it at a path of the session, hears of the
// changes a script makes, saves it and ends it with SIGTERM; a second
// start at the same path must bring back what was saved.  It has no window,
// so it must not offer one nor save whether one showed.

#include "cli/cli_run.hpp"
#include "harness/files.hpp"
#include "harness/nsm_server.hpp"
#include "harness/played_gain.hpp"
#include "harness/saved_values.hpp"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr char controls[] = "urn:bexo:test:controls";
constexpr char id[] = "nBexoCli";

void expect_opened(NsmServer& server, const std::string& path, const CliRun& run) {
  ASSERT_TRUE(server.open(0, path, "Bexo", id));
  const auto opened = server.next_reply("/nsm/client/open", 20s, 0);
  ASSERT_TRUE(opened) << run.log();
  EXPECT_EQ(opened->path, "/reply") << run.log();
  EXPECT_EQ(opened->strings, (Lines{"/nsm/client/open", "Opened Bexo Test Controls"}));
}

TEST(CliSession, ANewClientSavesIntoTheSessionAndAStartThereBringsItsValuesBack) {
  TempDir session;
  const std::string path = session.file("client");
  {
    NsmServer server;
    ASSERT_TRUE(server.ok());
    CliRun run(BEXO_CLI_PATH, {controls}, {"NSM_URL=" + server.url()});
    ASSERT_GT(run.pid, 0);
    const auto announce = server.wait_for_client(0, 15s);
    ASSERT_TRUE(announce) << run.log();
    EXPECT_EQ(announce->application_name, "bexo-cli");
    EXPECT_EQ(announce->capabilities, ":dirty:");
    EXPECT_EQ(announce->executable_name, BEXO_CLI_PATH);
    EXPECT_EQ(announce->pid, run.pid);
    expect_opened(server, path, run);

    EXPECT_EQ(run.ask("set gain 2"), Lines{"gain = 2"});
    EXPECT_TRUE(server.next("/nsm/client/is_dirty", 5s, 0)) << "a set is not an unsaved change";
    // Under the client id the server gave, and running with the value set
    // before the save.
    expect_plays_times(id, 2.0f);
    ASSERT_TRUE(server.save(0));
    const auto saved = server.next_reply("/nsm/client/save", 15s, 0);
    ASSERT_TRUE(saved) << run.log();
    EXPECT_EQ(saved->path, "/reply");
    EXPECT_EQ(saved->strings, (Lines{"/nsm/client/save", "Saved"}));
    EXPECT_TRUE(server.next("/nsm/client/is_clean", 5s, 0));
    EXPECT_EQ(saved_port_value(path + "/state.ttl"), 2.0f);
    EXPECT_EQ(read_text(path + "/state.ttl").find("gui-visible"), std::string::npos);
    EXPECT_TRUE(server.received("/nsm/client/gui_is_shown").empty());
    EXPECT_TRUE(server.received("/nsm/client/gui_is_hidden").empty());
    EXPECT_EQ(run.stop(SIGTERM), 0) << run.log();
  }
  // A server started anew starts the client by its name alone.
  NsmServer later;
  ASSERT_TRUE(later.ok());
  CliRun run(BEXO_CLI_PATH, {}, {"NSM_URL=" + later.url()});
  ASSERT_TRUE(later.wait_for_client(0, 15s)) << run.log();
  expect_opened(later, path, run);
  EXPECT_EQ(run.ask("get gain"), Lines{"gain = 2"});
  expect_plays_times(id, 2.0f);
  EXPECT_EQ(run.stop(SIGTERM), 0) << run.log();
}

} // namespace
