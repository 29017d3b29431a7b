// bexo-cli driven by a script through a pipe, as a user's script drives it:
// every answer is checked line for line (the logs must stay off the
// standard output), and what the plugin plays is checked frame by frame
// with the tests' own JACK clients.

#include "cli/cli_run.hpp"
#include "harness/files.hpp"
#include "harness/played_gain.hpp"
#include "harness/saved_values.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr char eg_amp[] = "http://lv2plug.in/plugins/eg-amp";
constexpr char amp_client[] = "bexo-cli-amp";
constexpr char controls[] = "urn:bexo:test:controls";
constexpr char controls_client[] = "bexo-cli-controls";

// eg-amp plays its input times 10^(gain/20), gain in dB.  6.0206 reads as
// the float for which the installed plugin's product is exactly 2 (and 0,
// its default, is 1), so each frame it plays can be checked exactly.
constexpr char twice[] = "6.0206";

TEST(CliScript, SetAndGetDriveWhatThePluginPlaysAndRefusedCommandsChangeNothing) {
  CliRun run(BEXO_CLI_PATH, {"--exit-on-eof", "-n", amp_client, eg_amp});
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(run.ask("get gain"), Lines{"gain = 0"}) << run.log();
  expect_plays_times(amp_client, 1.0f, "in", "out");
  EXPECT_EQ(run.ask(std::string("set gain ") + twice), Lines{"gain = 6.0206"});
  EXPECT_EQ(run.ask("get gain"), Lines{"gain = 6.0206"});
  expect_plays_times(amp_client, 2.0f, "in", "out");

  struct Refused {
    const char* command;
    const char* error;
  };
  // A line longer than any command is dropped, not held whole.
  const std::string endless = "set gain " + std::string(100000, '1');
  const Refused refused[] = {
      {endless.c_str(), "error: a line longer than 65536 bytes was dropped"},
      {"set volume 1", "error: no control `volume'"},
      {"get volume", "error: no control `volume'"},
      {"set gain loud", "error: `loud' is not a value of `gain' (-90 to 24)"},
      {"set gain 6 dB", "error: `6 dB' is not a value of `gain' (-90 to 24)"},
      {"set gain nan", "error: `nan' is not a value of `gain' (-90 to 24)"},
      {"set gain 1e999", "error: `1e999' is not a value of `gain' (-90 to 24)"},
      {"set gain 24.5", "error: 24.5 is out of the range of `gain' (-90 to 24)"},
      {"set gain", "error: a value for `gain' is missing"},
      {"get gain in", "error: get takes one symbol"},
      {"louder", "error: unknown command `louder' (help lists them)"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(run.ask(r.command), Lines{r.error}) << std::string(r.command).substr(0, 40);
  }
  EXPECT_EQ(run.ask("get gain"), Lines{"gain = 6.0206"});
  expect_plays_times(amp_client, 2.0f, "in", "out");

  // A script's last line may lack its newline: the end of the input runs it,
  // then ends the program.
  ASSERT_TRUE(run.send("get gain"));
  run.close_input();
  EXPECT_EQ(run.next_line(), "gain = 6.0206");
  EXPECT_EQ(run.exit_status(), 0) << run.log();
  EXPECT_EQ(run.next_line(), std::nullopt) << run.output();
  EXPECT_NE(run.log().find("Plugin: http://lv2plug.in/plugins/eg-amp"), std::string::npos)
      << run.log();
}

// A script that only sets the plugin up leaves it playing.
TEST(CliScript, WithoutExitOnEofItPlaysOnAfterTheInputEndsUntilSigint) {
  CliRun run(BEXO_CLI_PATH, {"-n", amp_client, eg_amp});
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(run.ask(std::string("set gain ") + twice), Lines{"gain = 6.0206"}) << run.log();
  run.close_input();
  expect_plays_times(amp_client, 2.0f, "in", "out");
  EXPECT_TRUE(run.running()) << "the end of the input ended it";
  EXPECT_EQ(run.stop(SIGINT), 0) << run.log();
  EXPECT_EQ(run.next_line(), std::nullopt) << run.output();
}

// synthv1 makes a Qt application in its audio part, which aborts the
// process where there is no display unless Qt may draw off screen.
TEST(CliScript, APluginThatMakesAQtApplicationInItsAudioPartRunsWithoutADisplay) {
  CliRun run(BEXO_CLI_PATH, {"-n", "bexo-cli-synthv1", "http://synthv1.sourceforge.net/lv2"});
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(run.ask("set OUT1_VOLUME 0.25"), Lines{"OUT1_VOLUME = 0.25"}) << run.log();
  EXPECT_EQ(run.ask("get OUT1_VOLUME"), Lines{"OUT1_VOLUME = 0.25"}) << run.log();
  EXPECT_TRUE(run.running());
  EXPECT_EQ(run.stop(SIGTERM), 0) << run.log();
}

TEST(CliScript, PresetsAreListedAndLoadByLabelOrUriWithTheValuesTheySet) {
  CliRun run(BEXO_CLI_PATH, {"--exit-on-eof", "-n", controls_client, controls});
  ASSERT_GT(run.pid, 0);
  // The fixture's preset without a label is not offered.
  EXPECT_EQ(run.ask("presets"), (Lines{"Loud <urn:bexo:test:controls#preset-loud>",
                                       "Plain <urn:bexo:test:controls#preset-plain>",
                                       "Round <urn:bexo:test:controls#preset-round>",
                                       "Soft <urn:bexo:test:controls#preset-soft>"}))
      << run.log();

  struct Load {
    std::string name;
    std::string answer;
    std::string gain;
    std::string cutoff;
  };
  const std::string unlabelled = "urn:bexo:test:controls#preset-unlabelled";
  const Load loads[] = {
      {"urn:bexo:test:controls#preset-loud", "Loud <urn:bexo:test:controls#preset-loud>", "1.8",
       "5000"},
      {"round", "Round <urn:bexo:test:controls#preset-round>", "0.8", "800"},
      {unlabelled, unlabelled + " <" + unlabelled + ">", "0.1", "20"},
      {"Soft", "Soft <urn:bexo:test:controls#preset-soft>", "0.5", "300"},
  };
  for (const Load& load : loads) {
    EXPECT_EQ(run.ask("preset " + load.name), Lines{load.answer}) << load.name;
    EXPECT_EQ(run.ask("get gain"), Lines{"gain = " + load.gain}) << load.name;
    EXPECT_EQ(run.ask("get cutoff"), Lines{"cutoff = " + load.cutoff}) << load.name;
  }
  expect_plays_times(controls_client, 0.5f);
  EXPECT_EQ(run.ask("preset Sharp"), Lines{"error: no preset `Sharp'"});
  EXPECT_EQ(run.ask("get gain"), Lines{"gain = 0.5"});

  // The fixture echoes one input on an output, which the monitor prints
  // once the plugin has run.
  EXPECT_EQ(run.ask("monitor on"), Lines{"monitor on"});
  EXPECT_EQ(run.ask("set echo_in 42"), Lines{"echo_in = 42"});
  EXPECT_EQ(run.next_line(), "echo_out = 42");
  run.close_input();
  EXPECT_EQ(run.exit_status(), 0) << run.log();
}

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// What the plugin plays shows that it runs with the values set; the save
// after it must hold them.
TEST(CliScript, SaveWritesAFolderThatOpensWithItsValuesAndLeavesAFolderOfOtherFilesAlone) {
  TempDir dir;
  const std::string folder = dir.file("my state"); // the rest of the line, blanks and all
  const std::string other = dir.file("takes");
  fs::create_directory(other);
  std::ofstream(other + "/notes.txt") << "the user's";
  {
    CliRun run(BEXO_CLI_PATH, {"-n", controls_client, controls});
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(run.ask("set cutoff 440"), Lines{"cutoff = 440"}) << run.log();
    EXPECT_EQ(run.ask("set gain 2"), Lines{"gain = 2"});
    expect_plays_times(controls_client, 2.0f);
    EXPECT_EQ(run.ask("save " + folder), Lines{"saved " + folder});
    EXPECT_EQ(saved_port_value(folder + "/state.ttl"), 2.0f);
    // A folder that holds a saved state takes the new one in its place.
    EXPECT_EQ(run.ask("set gain 0.5"), Lines{"gain = 0.5"});
    expect_plays_times(controls_client, 0.5f);
    EXPECT_EQ(run.ask("save " + folder), Lines{"saved " + folder});
    EXPECT_EQ(saved_port_value(folder + "/state.ttl"), 0.5f);

    EXPECT_EQ(run.ask("save " + other),
              Lines{"error: the folder `" + other +
                    "' holds other files; save into a new folder or one that holds a saved state"});
    EXPECT_EQ(files_in(other), std::set<std::string>{"notes.txt"});
    EXPECT_EQ(run.ask("save"), Lines{"error: save needs DIR"});
    ASSERT_TRUE(run.send("quit\n"));
    EXPECT_EQ(run.exit_status(), 0) << run.log();
  }
  CliRun reopened(BEXO_CLI_PATH, {"--exit-on-eof", folder});
  ASSERT_GT(reopened.pid, 0);
  EXPECT_EQ(reopened.ask("get gain"), Lines{"gain = 0.5"}) << reopened.log();
  EXPECT_EQ(reopened.ask("get cutoff"), Lines{"cutoff = 440"});
  reopened.close_input();
  EXPECT_EQ(reopened.exit_status(), 0) << reopened.log();
}

// A script that saves at once what it has just set, or what the command
// line set, before the plugin ran a cycle with it: the answer to the set
// says the value is taken, so the saved state must hold it.
TEST(CliScript, ASaveRightAfterASettingHoldsTheValueSet) {
  struct Case {
    std::vector<std::string> options;
    std::string script; // "DIR" is the folder
  };
  const Case cases[] = {
      {{}, "set gain 2\nsave DIR\n"},
      {{"-c", "gain=2"}, "save DIR\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    std::string script = c.script;
    script.replace(script.find("DIR"), 3, dir.file("state"));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--exit-on-eof", "-n", controls_client, controls});
    CliRun run(BEXO_CLI_PATH, args);
    ASSERT_GT(run.pid, 0);
    // One write, so that both lines are read and run together.
    ASSERT_TRUE(run.send(script));
    run.close_input();
    EXPECT_EQ(run.exit_status(), 0) << run.log();
    EXPECT_NE(run.output().find("saved " + dir.file("state") + "\n"), std::string::npos)
        << run.output();
    EXPECT_EQ(saved_port_value(dir.file("state") + "/state.ttl"), 2.0f);
  }
}

} // namespace
