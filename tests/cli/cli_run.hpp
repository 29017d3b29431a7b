#pragma once

// bexo-cli run as a script or a person runs it: its standard input a pipe
// the test writes commands into, or a pseudo-terminal the test types into,
// and what it prints read back line by line.  Whatever the test's own
// environment holds, the program gets no display (it must need none), no
// session manager unless one is given, and a home of its own.

#include "harness/desktop.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class CliRun {
public:
  /// How the standard input and output are connected.
  enum class Input {
    pipe,     ///< A pipe each, as a script drives it.
    terminal, ///< One pseudo-terminal, its controlling terminal.
  };

  /// Starts `program` with `args`; each "NAME=value" of `extra_env` is
  /// added or replaces the variable.  What it logs on its standard error
  /// stream goes to a file, for log().
  CliRun(const std::string& program, const std::vector<std::string>& args,
         const std::vector<std::string>& extra_env = {}, Input input = Input::pipe);
  /// A run still going is killed.
  ~CliRun();
  CliRun(const CliRun&) = delete;
  CliRun& operator=(const CliRun&) = delete;

  /// Writes `text` as it is to the program's input; false when it could
  /// not be written whole.
  bool send(const std::string& text);
  /// Closes the input: the end of a script.
  void close_input();

  /// The next line it printed that was not taken yet, without its line end;
  /// nothing when no whole line came within `limit`.
  std::optional<std::string> next_line(std::chrono::milliseconds limit = std::chrono::seconds(30));
  /// Runs one command of a script and returns the lines of its answer.  A
  /// command that the program cannot know follows it, so that the answer
  /// ends where that one's error starts; the lines up to there are the
  /// command's, however many.  A missing end is one more line, "(no end)".
  std::vector<std::string> ask(const std::string& command);
  /// Waits until what it printed after what was taken holds `text`, and
  /// takes everything up to the end of it; false when it did not come
  /// within `limit`.
  bool expect_output(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));
  /// Everything it printed on its standard output so far.
  std::string output() const;
  /// Everything it logged on its standard error stream so far.
  std::string log() const;

  /// Whether it is still running.
  bool running();
  /// How it ended: its exit code, or 128 + the signal that ended it; -1
  /// (after killing it) when it did not end within `limit`.
  int exit_status(std::chrono::seconds limit = std::chrono::seconds(15));
  /// Sends `signal` and returns how it ended.
  int stop(int signal);

  const TempHome home;
  pid_t pid = -1; ///< -1 once it ended or could not be started.

private:
  void read_output();

  int input_fd = -1;  ///< The test's end of the program's input.
  int output_fd = -1; ///< The test's end of the program's output.
  std::string log_path;
  mutable std::mutex mutex;
  std::condition_variable arrived;
  std::string printed; ///< Guarded by `mutex`.
  size_t taken = 0;    ///< How much of `printed` was taken.
  bool output_ended = false;
  std::thread reader;
};
