#pragma once

// The text commands of a running host, one per line, as a person types
// them at a terminal or a script writes them: "help", "controls",
// "get SYMBOL", "set SYMBOL VALUE", "presets", "preset URI-OR-LABEL",
// "save DIR", "monitor on|off" and "quit".  Words are separated by blanks;
// the last argument of "set", "preset" and "save" is the rest of the line,
// so that labels and paths may hold blanks.  A line starting with "#" is a
// comment.  Main thread only, with the host open.

#include <string>
#include <string_view>
#include <vector>

struct Host;

/// What a command answered, and what it asks of the front end.
struct CommandResult {
  std::vector<std::string> lines; ///< The answer, a line each, without newlines.
  std::string error;              ///< Why it was refused; "" when it was not.
  bool quit = false;              ///< The command asks the program to end.
  int monitor = -1;               ///< "monitor": 1 for on, 0 for off; else -1.
};

/// Run the command `line` on `host`.  A refused command (an unknown one, a
/// missing or bad argument) changes nothing and says why in `error`; an
/// empty line or a comment answers nothing.
CommandResult command_run(Host* host, std::string_view line);

/// The command names, in the order "help" lists them.
const std::vector<std::string>& command_names();

/// The completions of the word that starts at `word_start` of `line` (the
/// text before the cursor): command names for the first word, control
/// symbols after "get" and "set", "on" and "off" after "monitor", preset
/// labels after "preset".  Empty when nothing completes it.
std::vector<std::string> command_completions(Host* host, std::string_view line, size_t word_start);
