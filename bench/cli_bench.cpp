// bexo-cli's start and its cost at rest.  The start: from starting it at a
// terminal (a pseudo-terminal here) to its first prompt, on eg-amp, ten
// times; the median and the fastest.  At rest: the processor time it takes
// over ten seconds on synthv1 (about 150 controls, a MIDI input) with
// nothing sent to it, as a share of one core, with and without the monitor
// of the outputs.  Run it under the launcher, which gives it a private JACK
// server and no display:
//
//   build/release/tests/harness/bexo-test-env --jack -- build/release/bench/cli_bench

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int runs = 10;
constexpr char eg_amp[] = "http://lv2plug.in/plugins/eg-amp";
constexpr char synthv1[] = "http://synthv1.sourceforge.net/lv2";

// Starts bexo-cli with `args`, its standard streams on `fd` (the terminal's
// or a pipe's end), its messages to /dev/null.
pid_t start(const std::vector<const char*>& args, int in, int out) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv{const_cast<char*>(BEXO_CLI_PATH)};
    for (const char* arg : args) {
      argv.push_back(const_cast<char*>(arg));
    }
    argv.push_back(nullptr);
    execv(BEXO_CLI_PATH, argv.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Milliseconds from the start to the prompt at a terminal; -1 after 30 s.
double time_to_prompt() {
  int leader = -1;
  int follower = -1;
  if (openpty(&leader, &follower, nullptr, nullptr, nullptr) != 0) {
    return -1;
  }
  const Clock::time_point begin = Clock::now();
  const pid_t pid = start({eg_amp}, follower, follower);
  close(follower);
  std::string seen;
  double elapsed = -1;
  while (Clock::now() - begin < std::chrono::seconds(30)) {
    pollfd fd{leader, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) {
      continue;
    }
    char buffer[256];
    const ssize_t n = read(leader, buffer, sizeof(buffer));
    if (n <= 0) {
      break;
    }
    seen.append(buffer, static_cast<size_t>(n));
    if (seen.find("bexo> ") != std::string::npos) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      break;
    }
  }
  stop(pid);
  close(leader);
  return elapsed;
}

// The processor time a process took so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) {
    return -1;
  }
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof(line), file) != nullptr;
  std::fclose(file);
  const char* after_name = read ? std::strrchr(line, ')') : nullptr;
  long utime = -1;
  long stime = -1;
  // After the name: state, then fields 4 to 13, then utime and stime.
  if (!after_name ||
      std::sscanf(after_name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime,
                  &stime) != 2) {
    return -1;
  }
  return utime + stime;
}

// Percent of one core that bexo-cli takes at rest on synthv1 over 10 s,
// after 3 s to settle; its input is a pipe held open.
double idle_cpu(const std::vector<const char*>& args) {
  int in[2];
  if (pipe(in) != 0) {
    return -1;
  }
  const int null = open("/dev/null", O_WRONLY);
  const pid_t pid = start(args, in[0], null);
  close(in[0]);
  close(null);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long before = cpu_ticks(pid);
  const Clock::time_point begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const long after = cpu_ticks(pid);
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const bool ended = waitpid(pid, nullptr, WNOHANG) != 0; // it must have run throughout
  if (ended) {
    close(in[1]);
    return -1;
  }
  stop(pid);
  close(in[1]);
  if (before < 0 || after < 0) {
    return -1;
  }
  return 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
         seconds;
}

} // namespace

int main() {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double ms = time_to_prompt();
    if (ms < 0) {
      std::fprintf(stderr, "cli_bench: no prompt within 30 s\n");
      return 1;
    }
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("bexo-cli eg-amp, start to first prompt: median %.1f ms, fastest %.1f ms (%d runs)\n",
              times[times.size() / 2], times.front(), runs);
  for (const bool monitor : {false, true}) {
    const double percent = monitor ? idle_cpu({"-p", synthv1}) : idle_cpu({synthv1});
    if (percent < 0) {
      std::fprintf(stderr, "cli_bench: bexo-cli did not run synthv1 for the whole measure\n");
      return 1;
    }
    std::printf("bexo-cli synthv1 at rest%s: %.2f %% of a core\n", monitor ? ", monitor on" : "",
                percent);
  }
  return 0;
}
