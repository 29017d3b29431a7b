// bexo-cli at a terminal, typed into as a person types: through a
// pseudo-terminal that is its controlling terminal, keys and all (TAB,
// Up, Ctrl-D), with what it draws read back.

#include "cli/cli_run.hpp"

#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr char eg_amp[] = "http://lv2plug.in/plugins/eg-amp";
constexpr char prompt[] = "bexo> ";
constexpr char up[] = "\033[A";
constexpr char ctrl_d[] = "\x04";

// Keys typed before the program has taken the terminal would meet the
// terminal's own line editing; each line is typed at a fresh prompt.
TEST(CliTerminal, TheLineCompletesWithTabRecallsWithUpAndCtrlDEndsWithExitOnEof) {
  CliRun run(BEXO_CLI_PATH, {"--exit-on-eof", "-n", "bexo-cli-terminal", eg_amp}, {},
             CliRun::Input::terminal);
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(run.expect_output(prompt)) << run.output() << run.log();

  // Without the completions these would be "get ga" and "con", both refused.
  struct Typed {
    std::string keys;
    const char* answer;
  };
  const Typed lines[] = {
      {"get ga\t\r", "gain = 0\r\n"},
      {"con\t\r", "gain  Gain  0 dB  -90 to 24\r\n"},
      {std::string(up) + up + "\r", "gain = 0\r\n"}, // two lines back: "get gain"
  };
  for (const Typed& line : lines) {
    ASSERT_TRUE(run.send(line.keys));
    EXPECT_TRUE(run.expect_output(line.answer)) << line.keys << ": " << run.output();
    ASSERT_TRUE(run.expect_output(prompt)) << line.keys << ": " << run.output();
  }
  EXPECT_EQ(run.output().find("error:"), std::string::npos) << run.output();

  ASSERT_TRUE(run.send(ctrl_d));
  EXPECT_EQ(run.exit_status(), 0) << run.output() << run.log();
}

TEST(CliTerminal, WithoutExitOnEofCtrlDSaysHowToEndAndSigtermEndsIt) {
  CliRun run(BEXO_CLI_PATH, {"-n", "bexo-cli-terminal", eg_amp}, {}, CliRun::Input::terminal);
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(run.expect_output(prompt)) << run.output() << run.log();
  ASSERT_TRUE(run.send(ctrl_d));
  EXPECT_TRUE(run.expect_output("(\"quit\" ends bexo-cli)\r\n")) << run.output();
  ASSERT_TRUE(run.expect_output(prompt)) << run.output();
  // Still reading the terminal.
  ASSERT_TRUE(run.send("get gain\r"));
  EXPECT_TRUE(run.expect_output("gain = 0\r\n")) << run.output();
  EXPECT_EQ(run.stop(SIGTERM), 0) << run.output() << run.log();
}

} // namespace
