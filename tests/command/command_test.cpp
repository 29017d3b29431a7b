// The text commands on a host opened through the rig: what each answers,
// what it refuses and why, and that a refused command leaves every control
// and the plugin as they were (nothing reaches ui_ring).  Presets load by
// URI and by label; saving goes into new folders and folders of saved
// states only, never into one of the user's that holds other files.

#include "command/command.hpp"
#include "command/control_text.hpp"
#include "command_support.hpp"
#include "engine/message.hpp"
#include "fixtures/controls/controls_ports.hpp"
#include "frontend/test_frontend.hpp"
#include "harness/files.hpp"
#include "harness/host_rig.hpp"
#include "state/saved_state.hpp"
#include "state/state.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <map>
#include <string>
#include <vector>
#include <zix/ring.h>

namespace {

namespace fs = std::filesystem;

// The params fixture's port indices.
constexpr uint32_t params_gain = 2;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs one command line and expects it to succeed; the line itself goes into the failure message.
// Its output lines are returned even on failure, so the test still goes on to compare them.
std::vector<std::string> run_lines(HostRig& rig, const std::string& line) {
  const CommandResult result = command_run(&rig.host, line);
  EXPECT_EQ(result.error, "") << line;
  return result.lines;
}

// Every file under `dir` with its contents.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // Keys are paths relative to `dir`. Folders get the marker "(folder)", so an empty folder
  // created or removed also changes the map. Regular files map to their text.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    files[fs::relative(entry.path(), dir).string()] =
        entry.is_regular_file() ? read_text(entry.path().string()) : "(folder)";
  }
  return files;
}

// The params fixture, running, with nothing waiting for the plugin.
class Commands : public testing::Test {
protected:
  // The ring is emptied after opening and activating. Tests that count messages then see only what
  // their own commands sent.
  void SetUp() override {
    ASSERT_EQ(rig.open_manual(params_uri), 0);
    ASSERT_EQ(rig.activate(), 0);
    rig.discard_ui_messages();
    test_frontend_reset(); // what the open showed is not the commands'
  }

  HostRig rig;
};

// Each expected error only has to appear somewhere in the reported error (checked by contains).
// Command names match case-sensitively, which is why "GET" is refused as unknown.
TEST_F(Commands, RefusedCommandsSayWhyAndChangeNothing) {
  struct Refusal {
    const char* line;
    const char* error;
  } const cases[] = {
      {"frobnicate", "unknown command `frobnicate' (help lists them)"},
      {"GET gain", "unknown command `GET'"},
      {"help me", "help takes no arguments"},
      {"quit now", "quit takes no arguments"},
      {"get", "get needs SYMBOL"},
      {"get gain mix", "get takes one symbol"},
      {"get nothing", "no control `nothing'"},
      {"set", "set needs SYMBOL VALUE"},
      {"set gain", "a value for `gain' is missing"},
      {"set nothing 1", "no control `nothing'"},
      {"set level 1", "`level' cannot be set: it is an output"},
      {"set count 3", "`count' cannot be set"},
      {"set gain 3", "3 is out of the range of `gain' (0 to 2)"},
      {"set gain loud", "`loud' is not a value of `gain' (0 to 2)"},
      {"set int 0.5", "`int' takes whole numbers"},
      {"set path /nonexistent/take.wav", "no file `/nonexistent/take.wav'"},
      {"presets all", "presets takes no arguments"},
      {"preset", "preset needs URI-OR-LABEL"},
      {"preset nothing", "no preset `nothing'"},
      {"save", "save needs DIR"},
      {"monitor", "monitor needs on|off"},
      {"monitor maybe", "monitor takes on or off"},
      {"monitor on off", "monitor takes on or off"},
  };
  // One cycle and update let the plugin's reports land before the snapshot. Any later difference
  // can then only come from a refused command.
  rig.cycle();
  rig.update();
  test_frontend().shown.clear(); // what the plugin reported
  const HostValues before = host_values(rig.host);
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandResult result = command_run(&rig.host, c.line);
    EXPECT_TRUE(contains(result.error, c.error)) << result.error;
    EXPECT_TRUE(result.lines.empty());
    EXPECT_FALSE(result.quit);
    // A monitor of -1 means the command did not touch monitoring: "monitor on" gives 1 and
    // "monitor off" gives 0.
    EXPECT_EQ(result.monitor, -1);
    // Checked after every case, so a refusal that queued a message fails at its own line rather
    // than only at the end.
    EXPECT_EQ(zix_ring_read_space(rig.host.process.ui_ring), 0u) << "the plugin was sent something";
    EXPECT_TRUE(test_frontend().shown.empty()) << "the window was shown a value";
  }
  EXPECT_EQ(host_values(rig.host), before);
  // The plugin still runs with the input values it had.
  rig.cycle();
  // `before.ports` is indexed by port index, like control_values. Each input must still run with
  // its earlier value after a further cycle.
  for (const char* input : {"gain", "mix", "depth"}) {
    const uint32_t index = rig.control(input)->index;
    EXPECT_EQ(rig.host.process.control_values[index], before.ports[index]) << input;
  }
}

TEST_F(Commands, SetGivesThePluginAndTheWindowTheValueOnce) {
  // Runs of spaces around and between the words are ignored. The answer echoes the symbol and the
  // value as number text.
  EXPECT_EQ(run_lines(rig, "  set   gain   0.25  "), std::vector<std::string>{"gain = 0.25"});
  std::vector<RingMessage> sent = sent_to_plugin(rig);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, CONTROL_CHANGE);
  EXPECT_EQ(sent[0].port_index(), params_gain);
  EXPECT_EQ(sent[0].value(), 0.25f);
  ASSERT_EQ(test_frontend().shown.size(), 1u);
  EXPECT_EQ(test_frontend().shown[0].symbol, "gain");
  EXPECT_EQ(test_frontend().shown[0].number, 0.25);
  // Shown as a value that is not to be sent again: it was sent once already.
  EXPECT_TRUE(test_frontend().shown[0].ui_updating);

  // A property goes as a patch:Set to the control input, holding the whole
  // rest of the line.
  EXPECT_EQ(run_lines(rig, "set string two  words"),
            std::vector<std::string>{"string = two  words"});
  sent = sent_to_plugin(rig);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, EVENT_TRANSFER);
  // A property is not a port of its own, so the patch:Set goes to the plugin's control input port.
  EXPECT_EQ(sent[0].port_index(), rig.host.process.control_input_index);
  EXPECT_EQ(sent[0].atom_type(), rig.host.forge.Object);
  const std::string atom(reinterpret_cast<const char*>(sent[0].atom_body()), sent[0].atom_size());
  // The length 11 includes the terminating null. The match therefore needs the string atom's
  // terminator right after both spaces, showing the rest of the line is kept exactly, double space
  // included.
  EXPECT_TRUE(contains(atom, std::string("two  words", 11)));

  // The plugin runs with what it was sent.
  EXPECT_EQ(run_lines(rig, "set gain 1.5"), std::vector<std::string>{"gain = 1.5"});
  // One cycle moves the queued change into the values the plugin runs with.
  rig.cycle();
  EXPECT_EQ(rig.host.process.control_values[params_gain], 1.5f);
  EXPECT_EQ(run_lines(rig, "get gain"), std::vector<std::string>{"gain = 1.5"});
}

TEST_F(Commands, AnswersOfTheCommandsWithoutEffect) {
  // Blank lines and lines starting with '#' (after spaces) answer nothing, fail nothing, and do
  // not quit. The commented-out "set gain 2" must have no effect.
  for (const char* nothing : {"", "   ", "# set gain 2", "  #comment"}) {
    const CommandResult result = command_run(&rig.host, nothing);
    EXPECT_TRUE(result.lines.empty() && result.error.empty() && !result.quit) << nothing;
  }

  const std::vector<std::string> help = run_lines(rig, "help");
  const std::vector<std::string>& names = command_names();
  // The help output has one line per command, in command_names order. `rfind(x, 0) == 0` checks
  // that each line begins with its command's name followed by a space.
  ASSERT_EQ(help.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(help[i].rfind(names[i] + " ", 0), 0u) << help[i];
  }
  EXPECT_EQ(names.front(), "help");
  EXPECT_EQ(names.back(), "quit");

  // One row per control, in columns: symbol, name, value, range, output.
  const std::vector<std::string> rows = run_lines(rig, "controls");
  ASSERT_EQ(rows.size(), rig.host.controls.controls.size());
  // The column is taken from where "Gain" sits in the first row. Every row's second field, the
  // first non-space after the first space, must start in that same column, so names line up.
  const size_t name_column = rows[0].find("Gain");
  for (const std::string& row : rows) {
    EXPECT_EQ(row.find_first_not_of(' ', row.find(' ')), name_column) << row;
    EXPECT_NE(row.back(), ' ') << row;
  }
  const auto row_of = [&](const std::string& symbol) {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
      return row.rfind(symbol + " ", 0) == 0;
    });
    return found == rows.end() ? std::string() : *found;
  };
  // " 1 " is gain's current value padded by column spaces, and "0 to 2" is its printed range.
  EXPECT_TRUE(contains(row_of("gain"), " 1 ") && contains(row_of("gain"), "0 to 2"))
      << row_of("gain");
  EXPECT_TRUE(contains(row_of("level"), "output")) << row_of("level");
  EXPECT_FALSE(contains(row_of("gain"), "output")) << row_of("gain");

  CommandResult on = command_run(&rig.host, "monitor on");
  EXPECT_EQ(on.monitor, 1);
  EXPECT_EQ(on.lines, std::vector<std::string>{"monitor on"});
  EXPECT_EQ(command_run(&rig.host, "monitor off").monitor, 0);
  const CommandResult quit = command_run(&rig.host, "quit");
  EXPECT_TRUE(quit.quit && quit.error.empty() && quit.lines.empty());
  // Commands other than monitor report -1, leaving monitoring as it was.
  EXPECT_EQ(command_run(&rig.host, "controls").monitor, -1);

  // None of help, controls, monitor or quit sends anything to the plugin.
  EXPECT_EQ(zix_ring_read_space(rig.host.process.ui_ring), 0u);
}

// `word_start` is the offset of the word being completed, e.g. 2 for "  mo" and 5 for "set  de".
// Only these are completed: the first word (command names), the symbol after get or set, and
// on/off after monitor. A third word, or an argument to help or quit, gets nothing.
TEST_F(Commands, CompletionsOfCommandsSymbolsAndMonitorWords) {
  using Words = std::vector<std::string>;
  Words symbols;
  for (const ControlPtr& control : rig.host.controls.controls) {
    symbols.emplace_back(lilv_node_as_string(control->symbol.get()));
  }
  struct Completion {
    const char* line;
    size_t word_start;
    Words expected;
  } const cases[] = {
      {"", 0, command_names()},
      {"pre", 0, {"presets", "preset"}},
      {"  mo", 2, {"monitor"}},
      {"x", 0, {}},
      {"get ", 4, symbols},
      {"get g", 4, {"gain"}},
      {"set mi", 4, {"mix", "mixed"}},
      {"set  de", 5, {"depth"}},
      {"set gain 0", 9, {}},
      {"monitor ", 8, {"on", "off"}},
      {"monitor of", 8, {"off"}},
      {"help ", 5, {}},
      {"quit g", 5, {}},
  };
  for (const Completion& c : cases) {
    EXPECT_EQ(command_completions(&rig.host, c.line, c.word_start), c.expected)
        << "\"" << c.line << "\" at " << c.word_start;
  }
}

// The controls fixture, not running: a preset is restored at once.
class Presets : public testing::Test {
protected:
  // The rig is not activated here, unlike in Commands.
  void SetUp() override {
    test_frontend_reset();
    ASSERT_EQ(rig.open_manual(controls_uri), 0);
  }

  // Reads the value the audio side runs with. A preset loaded while not running shows there at
  // once.
  float gain() const { return rig.host.process.control_values[controls::Gain]; }

  std::string current_preset() const {
    // Gives an empty string when no preset is loaded.
    return rig.host.preset ? lilv_node_as_uri(lilv_state_get_uri(rig.host.preset)) : "";
  }

  HostRig rig;
};

constexpr char controls_preset[] = "urn:bexo:test:controls#preset-";

std::string preset_uri(const char* name) {
  std::string uri = controls_preset;
  return uri += name;
}

// Each line is "Label <URI>". The unlabelled preset's line, when loaded, uses its URI as the
// label.
TEST_F(Presets, ListedByLabelAndLoadedByUriOrLabelInAnyCase) {
  // The one without a label is not listed.
  EXPECT_EQ(run_lines(rig, "presets"),
            (std::vector<std::string>{
                "Loud <" + preset_uri("loud") + ">", "Plain <" + preset_uri("plain") + ">",
                "Round <" + preset_uri("round") + ">", "Soft <" + preset_uri("soft") + ">"}));

  struct Load {
    std::string name;
    std::string line;
    std::string uri;
    float gain;
  } const cases[] = {
      {preset_uri("loud"), "Loud <" + preset_uri("loud") + ">", preset_uri("loud"), 1.8f},
      {"Soft", "Soft <" + preset_uri("soft") + ">", preset_uri("soft"), 0.5f},
      {"rOUND", "Round <" + preset_uri("round") + ">", preset_uri("round"), 0.8f},
      // Without a label it still loads by its URI.
      {preset_uri("unlabelled"), preset_uri("unlabelled") + " <" + preset_uri("unlabelled") + ">",
       preset_uri("unlabelled"), 0.1f},
  };
  for (const Load& c : cases) {
    SCOPED_TRACE(c.name);
    // A label matches in any case ("rOUND" loads Round), and a full URI loads the preset directly.
    EXPECT_EQ(run_lines(rig, "preset " + c.name), std::vector<std::string>{c.line});
    EXPECT_EQ(current_preset(), c.uri);
    EXPECT_FLOAT_EQ(gain(), c.gain);
  }
}

// The stored preset is loaded into the world and presets are rescanned, so the commands can find
// it like the fixture's own. "preset Loud" then gives a known preset and gain (1.8) against which
// each refusal is checked.
TEST_F(Presets, UnknownOrAmbiguousNamesLoadNothing) {
  // A second "soft", of the test's own: the label in another case then
  // names two presets, while each exact label still names one.
  const TempDir dir;
  const std::string bundle = dir.file("soft.preset.lv2/");
  // Gain is 0.3 when storing, so the test's "soft" can be told from the fixture's Soft (0.5) by
  // gain alone.
  ASSERT_EQ(run_lines(rig, "set gain 0.3").size(), 1u);
  ASSERT_EQ(store_preset(&rig.host, bundle.c_str(), nullptr, "soft", "soft.ttl"), 0);
  const std::string mine = current_preset();
  const LilvNodePtr bundle_node{lilv_new_file_uri(rig.host.world, nullptr, bundle.c_str())};
  lilv_world_load_bundle(rig.host.world, bundle_node.get());
  scan_presets(&rig.host, nullptr, nullptr);
  ASSERT_EQ(run_lines(rig, "preset Loud").size(), 1u);
  ASSERT_EQ(gain(), 1.8f);

  struct Refusal {
    std::string name;
    std::string error;
  } const cases[] = {
      {"SOFT", "`SOFT' names several presets: give its URI"},
      {"Sof", "no preset `Sof'"},
      {preset_uri("missing"), "no preset `" + preset_uri("missing") + "'"},
      // A preset, but of another plugin.
      {"urn:bexo:test:params#preset-alpha", "no preset `urn:bexo:test:params#preset-alpha'"},
  };
  const HostValues before = host_values(rig.host);
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = command_run(&rig.host, "preset " + c.name);
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(current_preset(), preset_uri("loud"));
    EXPECT_EQ(host_values(rig.host), before);
  }

  // An exact-case label wins over the ambiguity: "soft" loads the test's preset at 0.3, "Soft" the
  // fixture's at 0.5.
  EXPECT_EQ(run_lines(rig, "preset soft"), std::vector<std::string>{"soft <" + mine + ">"});
  EXPECT_FLOAT_EQ(gain(), 0.3f);
  EXPECT_EQ(run_lines(rig, "preset Soft").size(), 1u);
  EXPECT_FLOAT_EQ(gain(), 0.5f);
  // Only "Soft" is offered for "S", so completion of labels here is case-sensitive and lists each
  // label once.
  EXPECT_EQ(command_completions(&rig.host, "preset S", 7), std::vector<std::string>{"Soft"});
}

// The params fixture, whose state includes a file of its own.
class Save : public Commands {
protected:
  // A fresh temporary folder for each test, alongside the running params rig from Commands.
  const TempDir dir;
};

TEST_F(Save, IntoANewFolderAndOverAStateSavedBefore) {
  // The target does not exist yet, so the first save creates it.
  const std::string target = dir.file("state");
  EXPECT_EQ(run_lines(rig, "save " + target), std::vector<std::string>{"saved " + target});
  EXPECT_EQ(saved_state_dir_kind(target.c_str()), STATE_DIR_SAVED);
  EXPECT_EQ(run_lines(rig, "set gain 0.75").size(), 1u);
  rig.cycle(); // the state holds the values the plugin runs with
  // A trailing slash is accepted and echoed as typed. Saving over a folder already holding a saved
  // state is allowed.
  EXPECT_EQ(run_lines(rig, "save " + target + "/"),
            std::vector<std::string>{"saved " + target + "/"});
  EXPECT_EQ(saved_state_dir_kind(target.c_str()), STATE_DIR_SAVED);
  EXPECT_TRUE(contains(read_text(saved_state_file(target.c_str())), "0.75"));

  // A relative folder is made absolute against the working directory.
  const ScopedCwd cwd(dir.path());
  const std::string absolute = (fs::current_path() / "other").string();
  // "sub/../other" is normalised lexically into an absolute path under the working directory.
  // "sub" is never created, as the check two lines below shows.
  EXPECT_EQ(run_lines(rig, "save sub/../other"), std::vector<std::string>{"saved " + absolute});
  EXPECT_EQ(saved_state_dir_kind(absolute.c_str()), STATE_DIR_SAVED);
  EXPECT_FALSE(fs::exists(dir.file("sub")));
}

TEST_F(Save, NeverIntoAFolderOfOtherFilesNorOverAFile) {
  // A folder holding a file that is not a saved state, and a plain file in the folder's place.
  // Both must survive untouched.
  fs::create_directory(dir.file("mine"));
  std::ofstream(dir.file("mine/notes.txt")) << "keep";
  std::ofstream(dir.file("a-file")) << "keep too";
  const std::map<std::string, std::string> before = snapshot(dir.path());

  const CommandResult other = command_run(&rig.host, "save " + dir.file("mine"));
  EXPECT_TRUE(contains(other.error, "the folder `" + dir.file("mine") + "' holds other files"))
      << other.error;
  EXPECT_TRUE(other.lines.empty());

  const CommandResult file = command_run(&rig.host, "save " + dir.file("a-file"));
  // For a plain file only the presence of some error is checked, not its wording.
  EXPECT_FALSE(file.error.empty());
  EXPECT_TRUE(file.lines.empty());

  // Neither refused save created, removed or changed anything under `dir`.
  EXPECT_EQ(snapshot(dir.path()), before);
}

} // namespace
