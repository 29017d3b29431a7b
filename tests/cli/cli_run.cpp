/*
 * Runs a program under fork and execve. Its standard input and output go to two pipes or to one
 * pseudo-terminal, and its standard error goes to a log file in the run's own home. A reader
 * thread appends all output to `printed` under `mutex` and notifies `arrived`. next_line,
 * expect_output and ask consume that text by moving `taken` forward. exit_status reaps the child
 * by polling. The destructor kills and reaps the child before it joins the reader, because the
 * reader ends only once the child's output side is closed.
 */
#include "cli/cli_run.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A command bexo-cli cannot know, and what it answers to it.
constexpr char end_command[] = "end-of-answer";
// This must match the program's error text for end_command exactly, because ask stops reading at
// it.
constexpr char end_answer[] = "error: unknown command `end-of-answer' (help lists them)";

std::string name_of(const std::string& entry) {
  // With no '=', find gives npos and the whole entry counts as the name.
  return entry.substr(0, entry.find('='));
}

// The test's environment less what would reach the user's display or
// session manager, with `extra` added or replacing.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = name_of(entry);
    bool dropped = name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "NSM_URL";
    for (const std::string& added : extra) {
      // An entry of `extra` with the same name drops the inherited one, so the added value takes
      // its place.
      dropped = dropped || name_of(added) == name;
    }
    if (!dropped) {
      env.push_back(entry);
    }
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers point into `strings`, which must outlive them and stay unchanged. The trailing null
// ends the array for execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) {
    p.push_back(s.data());
  }
  p.push_back(nullptr);
  return p;
}

int status_of(int status) {
  // A child ended by SIGTERM gives 128 + 15 = 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

CliRun::CliRun(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env, Input input) {
  // A program that ended while the test still writes must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arg_strings{program};
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  std::vector<std::string> env = home.env();
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  // The home's variables and extra_env are both passed as `extra`, so inherited variables with
  // those names are dropped; an NSM_URL given here still reaches the child.
  std::vector<std::string> env_strings = child_environment(env);
  // Both arrays are built before the fork, so the child allocates nothing.
  std::vector<char*> argv = pointers(arg_strings);
  std::vector<char*> envp = pointers(env_strings);

  log_path = home.path() + "/stderr.txt";
  // dup2 clears close-on-exec on the copy, so only descriptors 0, 1 and 2 survive execve.
  const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The child's ends: [0] its input, [1] its output.
  std::array<int, 2> child_ends{-1, -1};
  if (input == Input::terminal) {
    int master = -1;
    int slave = -1;
    winsize size{24, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) == 0) {
      fcntl(master, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      // One master descriptor serves both directions. The checks for input_fd != output_fd
      // elsewhere keep it from being closed twice.
      input_fd = output_fd = master;
      child_ends = {slave, slave};
    }
  } else {
    std::array<int, 2> in{-1, -1};
    std::array<int, 2> out{-1, -1};
    if (pipe2(in.data(), O_CLOEXEC) == 0 && pipe2(out.data(), O_CLOEXEC) == 0) {
      input_fd = in[1];
      output_fd = out[0];
      child_ends = {in[0], out[1]};
    }
  }
  // On any failure no process starts, pid stays -1 and no reader runs.
  if (log_fd < 0 || child_ends[0] < 0) {
    return;
  }

  // The parent's pid is read before the fork, so the child can tell whether the parent died before
  // PR_SET_PDEATHSIG took effect.
  const pid_t parent = getpid();
  pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec in a process with threads.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
      _exit(127);
    }
    // Ignored dispositions and the signal mask survive execve; the SIGPIPE ignore set above would
    // otherwise reach the program.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (input == Input::terminal) {
      // The slave can become the controlling terminal only in a new session with no terminal.
      setsid();
      ioctl(child_ends[0], TIOCSCTTY, 0);
    }
    dup2(child_ends[0], STDIN_FILENO);
    dup2(child_ends[1], STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    // A failed exec gives status 127, as status_of reports it.
    _exit(127);
  }
  // The parent closes the child's ends, so read_output sees the end once the child exits.
  close(log_fd);
  close(child_ends[0]);
  if (child_ends[1] != child_ends[0]) {
    close(child_ends[1]);
  }
  if (pid > 0) {
    reader = std::thread(&CliRun::read_output, this);
  }
}

CliRun::~CliRun() {
  if (pid > 0) {
    // Killing and reaping first ensures the reader's read returns and the join below cannot block.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // With the program gone its end of the output is closed, and the reader
  // sees the end.
  if (reader.joinable()) {
    reader.join();
  }
  if (input_fd >= 0 && input_fd != output_fd) {
    close(input_fd);
  }
  if (output_fd >= 0) {
    close(output_fd);
  }
}

void CliRun::read_output() {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = read(output_fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    const std::lock_guard lock(mutex);
    if (n <= 0) { // a terminal whose other side closed says EIO
      output_ended = true;
      arrived.notify_all();
      return;
    }
    // Each chunk wakes every waiter, which then searches again from `taken`.
    printed.append(buffer.data(), static_cast<size_t>(n));
    arrived.notify_all();
  }
}

bool CliRun::send(const std::string& text) {
  size_t done = 0;
  // Partial writes are retried from `done`; after close_input, input_fd is -1 and send returns
  // false.
  while (input_fd >= 0 && done < text.size()) {
    const ssize_t n = write(input_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A write of 0 bytes, or an error such as EPIPE (SIGPIPE is ignored), means the text was not
    // written whole.
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return input_fd >= 0;
}

void CliRun::close_input() {
  // At a terminal this does nothing, so the end of input has to be typed as Ctrl-D.
  if (input_fd >= 0 && input_fd != output_fd) {
    close(input_fd);
    input_fd = -1;
  }
}

std::optional<std::string> CliRun::next_line(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  size_t end = std::string::npos;
  // The predicate recomputes `end` on each wake. Once the output has ended, a trailing text with
  // no newline is never returned.
  arrived.wait_for(lock, limit, [&] {
    end = printed.find('\n', taken);
    return end != std::string::npos || output_ended;
  });
  if (end == std::string::npos) {
    return std::nullopt;
  }
  std::string line = printed.substr(taken, end - taken);
  taken = end + 1;
  // Terminal output ends lines with "\r\n"; the '\r' is dropped so lines compare the same as with
  // pipes.
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

std::vector<std::string> CliRun::ask(const std::string& command) {
  std::vector<std::string> lines;
  // ask("get gain") writes "get gain\nend-of-answer\n".
  if (!send(command + "\n" + end_command + "\n")) {
    return {"(not sent)"};
  }
  while (const std::optional<std::string> line = next_line()) {
    if (*line == end_answer) {
      return lines;
    }
    lines.push_back(*line);
  }
  lines.emplace_back("(no end)");
  return lines;
}

bool CliRun::expect_output(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  size_t at = std::string::npos;
  arrived.wait_for(lock, limit, [&] {
    // Moving `taken` past the match means a repeated text, such as the prompt, must be printed
    // again before it matches again.
    at = printed.find(text, taken);
    return at != std::string::npos || output_ended;
  });
  if (at == std::string::npos) {
    return false;
  }
  taken = at + text.size();
  return true;
}

std::string CliRun::output() const {
  const std::lock_guard lock(mutex);
  return printed;
}

std::string CliRun::log() const {
  std::ifstream in(log_path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool CliRun::running() {
  siginfo_t info{};
  // WNOWAIT leaves an ended program's status to exit_status().
  return pid > 0 &&
         waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

int CliRun::exit_status(std::chrono::seconds limit) {
  if (pid <= 0) {
    return -1;
  }
  int status = 0;
  const auto end = Clock::now() + limit;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // Any error other than EINTR (for example ECHILD) ends the wait with -1, and pid is cleared so
    // the destructor does not kill.
    if (done == pid || (done < 0 && errno != EINTR)) {
      pid = -1;
      return done > 0 ? status_of(status) : -1;
    }
    if (Clock::now() >= end) {
      // Past the limit the child is killed and reaped, and the result is -1.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int CliRun::stop(int signal) {
  if (pid > 0) {
    kill(pid, signal);
  }
  // With pid already -1, stop sends nothing and returns -1.
  return exit_status();
}
