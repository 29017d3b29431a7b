/*
 * Turns one line into a command name and its arguments, checks the arguments against that
 * command's form, and runs it, gathering answer lines or a refusal in a CommandResult for the
 * front end to print. The table `commands` serves dispatch, the help text, the names offered for
 * completion and the form that arguments_fit checks. The run functions leave any change to the
 * plugin to the actions and only format their answers. Completion reads the text before the cursor
 * to choose among command names, control symbols, monitor's words and preset labels.
 */
#include "command/command.hpp"

#include "command/actions.hpp"
#include "command/control_text.hpp"
#include "host/host.hpp"
#include "state/control.hpp"

#include <algorithm>
#include <array>

namespace {

// Carriage returns and newlines count as blanks, so a script's CRLF line ends are trimmed away.
constexpr char blanks[] = " \t\r\n";

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  // A non-blank was found, so the last one exists too: "  get x \r" gives "get x".
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The first word of `text` and what follows it, trimmed.
std::pair<std::string_view, std::string_view> split_word(std::string_view text) {
  text = trim(text);
  // A single word has no blank, and the minimum keeps its end at the text's size: "set gain 0.5"
  // gives "set" and "gain 0.5", "quit" gives "quit" and "".
  const size_t end = std::min(text.find_first_of(blanks), text.size());
  return {text.substr(0, end), trim(text.substr(end))};
}

struct Command {
  const char* name;
  const char* arguments;
  const char* description;
  // `arguments` is the form help shows and arguments_fit checks; `run` fills the result's lines or
  // its error.
  void (*run)(Host* host, std::string_view arguments, CommandResult* result);
};

void run_help(Host*, std::string_view, CommandResult* result);

std::string symbol_of(const Control* control) {
  return lilv_node_as_string(control->symbol.get());
}

std::string value_line(Host* host, const Control* control) {
  return symbol_of(control) + " = " + control_value_text(host, control);
}

// One row of "controls": symbol, name, value with its unit, range, and
// whether the plugin sets it.
std::array<std::string, 5> control_row(Host* host, const Control* control) {
  const std::string unit = control_unit_text(host, control);
  std::string value = control_value_text(host, control);
  // The unit follows only a value that exists, so an empty value gets no lone unit.
  if (!unit.empty() && !value.empty()) {
    value += " " + unit;
  }
  return {symbol_of(control), control->label ? lilv_node_as_string(control->label.get()) : "",
          value, control_range_text(host, control), control_is_output(control) ? "output" : ""};
}

// Rows in columns as wide as their widest cell; the last cell unpadded.
void add_columns(const std::vector<std::array<std::string, 5>>& rows, CommandResult* result) {
  // Every row widens the columns before any line is built, so each column lines up across all
  // rows.
  std::array<size_t, 5> widths{};
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], row[c].size());
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) {
        // At least two spaces separate columns: in a column whose widest cell is 6, a cell of 4 is
        // followed by 4 spaces.
        line += std::string(widths[c] - row[c].size() + 2, ' ');
      }
    }
    // Spaces that padded up to empty trailing cells, as for a control that is not an output, are
    // cut off.
    result->lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
}

void run_controls(Host* host, std::string_view, CommandResult* result) {
  std::vector<std::array<std::string, 5>> rows;
  for (const ControlPtr& control : host->controls.controls) {
    // Hidden controls are listed only when the host's show_hidden option is set.
    if (!control->is_hidden || host->options.show_hidden) {
      rows.push_back(control_row(host, control.get()));
    }
  }
  if (rows.empty()) {
    result->lines.emplace_back("(no controls)");
  }
  add_columns(rows, result);
}

void run_get(Host* host, std::string_view arguments, CommandResult* result) {
  if (const Control* control = action_find_control(host, arguments, &result->error)) {
    result->lines.push_back(value_line(host, control));
  }
}

void run_set(Host* host, std::string_view arguments, CommandResult* result) {
  const auto [symbol, value] = split_word(arguments);
  // The value is the rest of the line and may hold blanks; "set gain" alone is refused here,
  // before the control is looked up.
  if (!symbol.empty() && value.empty()) {
    result->error = "a value for " + quote_name(symbol) + " is missing";
  } else if (action_set_control(host, symbol, value, &result->error) == 0) {
    // The control is looked up again after a successful set, to print its value as it now stands.
    result->lines.push_back(
        value_line(host, find_control_by_symbol(&host->controls, std::string(symbol).c_str())));
  }
}

std::string preset_line(const PresetEntry& preset) {
  return preset.label + " <" + preset.uri + ">";
}

void run_presets(Host* host, std::string_view, CommandResult* result) {
  for (const PresetEntry& preset : action_list_presets(host)) {
    result->lines.push_back(preset_line(preset));
  }
  // The result starts empty, so its lines are still empty only when the plugin has no labelled
  // presets.
  if (result->lines.empty()) {
    result->lines.emplace_back("(no presets)");
  }
}

void run_preset(Host* host, std::string_view arguments, CommandResult* result) {
  PresetEntry loaded;
  if (action_load_preset(host, arguments, &loaded, &result->error) == 0) {
    result->lines.push_back(preset_line(loaded));
  }
}

void run_save(Host* host, std::string_view arguments, CommandResult* result) {
  std::string saved;
  if (action_save_state(host, arguments, &saved, &result->error) == 0) {
    result->lines.push_back("saved " + saved);
  }
}

void run_monitor(Host*, std::string_view arguments, CommandResult* result) {
  // Only exactly "on" or "off" is taken; the front end reads `monitor` to switch the printing of
  // outputs.
  if (arguments == "on" || arguments == "off") {
    result->monitor = arguments == "on" ? 1 : 0;
    result->lines.push_back("monitor " + std::string(arguments));
  } else {
    result->error = "monitor takes on or off";
  }
}

void run_quit(Host*, std::string_view, CommandResult* result) {
  // Only marks the result; the front end ends the program.
  result->quit = true;
}

// Commands whose arguments end the line take the rest of it; the others
// take at most one word.
constexpr std::array<Command, 9> commands{{
    {"help", "", "List the commands", run_help},
    {"controls", "", "List the controls: symbol, name, value, range", run_controls},
    {"get", "SYMBOL", "Print a control's value", run_get},
    {"set", "SYMBOL VALUE", "Set a control: a number, on/off, a choice's label, a file", run_set},
    {"presets", "", "List the plugin's presets", run_presets},
    {"preset", "URI-OR-LABEL", "Load a preset", run_preset},
    {"save", "DIR", "Save the whole state into a folder", run_save},
    {"monitor", "on|off", "Print the plugin's output controls as they change", run_monitor},
    {"quit", "", "End the program", run_quit},
}};

void run_help(Host*, std::string_view, CommandResult* result) {
  for (const Command& command : commands) {
    // Usages are padded to 22 characters so the descriptions line up: "set SYMBOL VALUE" has 16
    // and gets 6 spaces; a usage of 22 or more gets one.
    const std::string usage = std::string(command.name) + " " + command.arguments;
    result->lines.push_back(usage + std::string(usage.size() < 22 ? 22 - usage.size() : 1, ' ') +
                            command.description);
  }
}

const Command* find_command(std::string_view name) {
  for (const Command& command : commands) {
    // Names match exactly, case included.
    if (name == command.name) {
      return &command;
    }
  }
  return nullptr;
}

// Whether the arguments fit the command's form; says why not.
bool arguments_fit(const Command& command, std::string_view arguments, std::string* why) {
  const std::string_view form = command.arguments;
  // Only a SYMBOL form is held to one word: "get a b" is refused, while "preset My Preset" takes
  // the whole rest, and "on|off" is left to run_monitor.
  if (form.empty() && !arguments.empty()) {
    *why = std::string(command.name) + " takes no arguments";
  } else if (!form.empty() && arguments.empty()) {
    *why = std::string(command.name) + " needs " + command.arguments;
  } else if (form == "SYMBOL" && arguments.find_first_of(blanks) != std::string_view::npos) {
    *why = std::string(command.name) + " takes one symbol";
  } else {
    return true;
  }
  return false;
}

} // namespace

CommandResult command_run(Host* host, std::string_view line) {
  CommandResult result;
  const auto [name, arguments] = split_word(line);
  // A blank line or one whose first word starts with "#" gives a result with no lines and no
  // error.
  if (name.empty() || name.front() == '#') {
    return result;
  }
  const Command* command = find_command(name);
  if (!command) {
    result.error = "unknown command " + quote_name(name) + " (help lists them)";
  } else if (arguments_fit(*command, arguments, &result.error)) {
    command->run(host, arguments, &result);
  }
  return result;
}

const std::vector<std::string>& command_names() {
  // Built once, on the first call, from the table, so the order is help's and the reference stays
  // valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const Command& command : commands) {
      list.emplace_back(command.name);
    }
    return list;
  }();
  return names;
}

std::vector<std::string> command_completions(Host* host, std::string_view line, size_t word_start) {
  // The word's start is kept within the line, so a start beyond the cursor gives an empty word,
  // which every candidate matches.
  const std::string_view typed = line.substr(std::min(word_start, line.size()));
  const auto [first, rest] = split_word(line.substr(0, std::min(word_start, line.size())));
  // Only the text before the word decides the candidates: nothing before it means a command name
  // is typed, and one word with nothing after it means the second word.
  const bool second_word = !first.empty() && rest.empty();
  std::vector<std::string> candidates;
  if (first.empty()) {
    candidates = command_names();
  } else if (second_word && (first == "get" || first == "set")) {
    for (const ControlPtr& control : host->controls.controls) {
      candidates.push_back(symbol_of(control.get()));
    }
  } else if (second_word && first == "monitor") {
    candidates = {"on", "off"};
  } else if (first == "preset") {
    for (const PresetEntry& preset : action_list_presets(host)) {
      candidates.push_back(preset.label);
    }
  }
  std::vector<std::string> matches;
  for (const std::string& candidate : candidates) {
    // Comparing only the typed length checks a prefix: "co" matches "controls", and an empty word
    // matches every candidate.
    if (candidate.compare(0, typed.size(), typed) == 0) {
      matches.push_back(candidate);
    }
  }
  return matches;
}
