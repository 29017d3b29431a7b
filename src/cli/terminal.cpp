#include "cli/terminal.hpp"

#include "command/command.hpp"

#include <cstdlib>
#include <cstring>
#include <editline/readline.h>
#include <string>
#include <vector>

namespace {

struct Terminal {
  Host* host = nullptr;
  std::string prompt;
  TerminalLineHandler handler = nullptr;
  void* data = nullptr;
  bool active = false;
  std::vector<std::string> completions; ///< Of the word being completed.
};

Terminal terminal;

void on_line(char* line) {
  if (line && *line) {
    add_history(line);
  }
  const bool more = terminal.handler(terminal.data, line);
  std::free(line);
  // libedit hands a line over in its line-at-a-time mode, in which the next
  // read would wait for a whole line: back to a character at a time, which
  // shows the prompt again.
  if (more && terminal.active) {
    rl_callback_handler_install(terminal.prompt.c_str(), on_line);
  }
}

// libedit asks for the candidates one by one, from state 0 on.
char* next_completion(const char*, int state) {
  const auto index = static_cast<size_t>(state);
  return index < terminal.completions.size() ? strdup(terminal.completions[index].c_str())
                                             : nullptr;
}

char** complete(const char* text, int start, int) {
  const std::string_view before_cursor(rl_line_buffer, static_cast<size_t>(rl_point));
  terminal.completions =
      command_completions(terminal.host, before_cursor, static_cast<size_t>(start));
  // A folder to save into completes as file names do.
  const bool file_name = before_cursor.substr(0, 5) == "save ";
  rl_attempted_completion_over = file_name ? 0 : 1;
  if (terminal.completions.empty()) {
    return nullptr;
  }
  return rl_completion_matches(text, next_completion);
}

} // namespace

void terminal_start(Host* host, const char* prompt, TerminalLineHandler handler, void* data) {
  terminal.host = host;
  terminal.handler = handler;
  terminal.data = data;
  terminal.prompt = prompt;
  // libedit's own handlers would pass SIGINT and SIGTERM on to the whole
  // process group; the program's own handler ends the run in order.
  rl_catch_signals = 0;
  rl_readline_name = "bexo-cli";
  rl_attempted_completion_function = complete;
  using_history();
  stifle_history(1000);
  rl_callback_handler_install(prompt, on_line);
  terminal.active = true;
}

void terminal_read() {
  rl_callback_read_char();
}

void terminal_hide_line() {
  if (terminal.active) {
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
  }
}

void terminal_show_line() {
  if (terminal.active) {
    rl_forced_update_display();
  }
}

void terminal_print_above(FILE* stream, const std::string& text) {
  terminal_hide_line();
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
  terminal_show_line();
}

bool terminal_active() {
  return terminal.active;
}

void terminal_stop() {
  if (terminal.active) {
    rl_callback_handler_remove();
    terminal.active = false;
  }
}
