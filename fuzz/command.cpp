// The text commands as any script or terminal may send them.  The input is
// cut at newlines into lines, each run through command_run and then one
// cycle of the plugin, on the params fixture: control ports and properties
// of every value type, and presets.  Its thread-safe-restore plugin is the
// one used, so that a preset loads without waiting for a pause that only a
// running audio thread would take.
//
// Whatever a line holds, a refused command sends the plugin nothing and
// changes no control; a command answers or refuses, never both; only set
// and preset send the plugin anything; a value that was set prints as a
// text that sets it again.
//
// Nothing may be written outside a folder of the target's own: HOME is
// there, and the folder of every "save" is rewritten to one inside it.

#include "command/command.hpp"

#include "command/control_text.hpp"
#include "engine/process.hpp"
#include "fuzz_host.hpp"
#include "fuzz_targets.hpp"
#include "state/control.hpp"
#include "state/saved_state.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <zix/ring.h>

namespace {

namespace fs = std::filesystem;

constexpr char blanks[] = " \t\r\n";

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The first word of a line and the rest, trimmed, as command_run splits it.
std::pair<std::string_view, std::string_view> split_word(std::string_view line) {
  line = trim(line);
  const size_t end = std::min(line.find_first_of(blanks), line.size());
  return {line.substr(0, end), trim(line.substr(end))};
}

// A "save" into the same folder under `saves`: its path without a root,
// ".", ".." or null characters, so that it can name nothing outside.
std::string confine_save(std::string_view line, const std::string& saves) {
  const auto [name, folder] = split_word(line);
  if (name != "save" || folder.empty()) {
    return std::string(line);
  }
  std::string inside;
  std::string part;
  const auto take_part = [&] {
    if (!part.empty() && part != "." && part != "..") {
      inside += "/" + part;
    }
    part.clear();
  };
  for (const char c : folder) {
    if (c == '/') {
      take_part();
    } else if (c != '\0') {
      part += c;
    }
  }
  take_part();
  std::string confined = "save " + saves;
  return confined += inside.empty() ? std::string("/_") : inside;
}

// A value that was set prints as a text that reads back as the same value.
void check_printed_value(Host& host, std::string_view arguments) {
  const std::string symbol(split_word(arguments).first);
  const Control* control = find_control_by_symbol(&host.controls, symbol.c_str());
  FUZZ_CHECK(control != nullptr, "a control that was set exists");
  ControlSetting setting;
  std::string why;
  FUZZ_CHECK(
      control_text_parse(&host, control, control_value_text(&host, control), &setting, &why) == 0,
      "the value of a control that was set reads back");
  const ControlValue& value = control->value;
  FUZZ_CHECK(setting.type == value.type && setting.body.size() == value.size &&
                 setting.body ==
                     std::string(static_cast<const char*>(control_value_body(&value)), value.size),
             "the value of a control that was set reads back as the same value");
}

void run_line(HostRig* rig, const std::string& line) {
  Host& host = rig->host;
  ZixRing* ui_ring = host.process.ui_ring;
  const auto [name, arguments] = split_word(line);
  const size_t controls = host.controls.controls.size();
  const ControlValues before = fuzz_control_values(host);
  const uint32_t waiting = zix_ring_read_space(ui_ring);

  const CommandResult result = command_run(&host, line);

  const bool sent = zix_ring_read_space(ui_ring) != waiting;
  FUZZ_CHECK(result.error.empty() || result.lines.empty(), "a command answers or refuses");
  FUZZ_CHECK(host.controls.controls.size() == controls, "commands add no controls");
  FUZZ_CHECK(!result.quit || name == "quit", "only quit asks the program to end");
  FUZZ_CHECK(result.monitor == -1 || name == "monitor", "only monitor turns monitoring");
  if (!result.error.empty()) {
    FUZZ_CHECK(!sent, "a refused command sends the plugin nothing");
    FUZZ_CHECK(fuzz_control_values(host) == before, "a refused command changes no control");
    FUZZ_CHECK(!result.quit && result.monitor == -1, "a refused command asks nothing");
  }
  if (name != "set" && name != "preset") {
    FUZZ_CHECK(!sent, "only set and preset send the plugin anything");
  }
  if ((name == "get" || name == "set") && result.error.empty()) {
    FUZZ_CHECK(result.lines.size() == 1, "get and set answer one line");
  }
  if (name == "set" && result.error.empty()) {
    FUZZ_CHECK(sent, "a value that was set reaches the plugin");
    check_printed_value(host, arguments);
  }
  if (name == "save" && result.error.empty()) {
    FUZZ_CHECK(result.lines.size() == 1, "save answers one line");
    const std::string folder = result.lines.front().substr(std::string_view("saved ").size());
    FUZZ_CHECK(saved_state_dir_kind(folder.c_str()) == STATE_DIR_SAVED,
               "a folder saved into holds a saved state");
  }

  rig->cycle();
  int last_error = 0;
  FUZZ_CHECK(take_ui_pass_failures(&host.process, &last_error) == 0,
             "the audio thread reads everything a command sent");
  FUZZ_CHECK(zix_ring_read_space(ui_ring) == 0, "a cycle drains ui_ring");
  rig->update(); // the plugin's answers reach the controls, as they would
}

} // namespace

int fuzz_command(const uint8_t* data, size_t size) {
  static const FuzzWorkDir work("command");
  static HostRig* rig = fuzz_open_rig("urn:bexo:test:params-tsr", false);
  static const ControlValues opened = fuzz_control_values(rig->host);
  fuzz_reset(rig);
  fuzz_restore_control_values(rig->host, opened);
  work.empty_saves();

  const std::string_view input(reinterpret_cast<const char*>(data), data ? size : 0);
  for (size_t start = 0; start <= input.size();) {
    const size_t end = std::min(input.find('\n', start), input.size());
    run_line(rig, confine_save(input.substr(start, end - start), work.saves()));
    start = end + 1;
  }
  return 0;
}
