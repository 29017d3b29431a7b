/*
 * Forks children that end when the launcher does, waits for them against a deadline, and stops
 * them with escalating signals. child_spawn does its setup between fork and exec, and child_stop
 * builds on child_wait_until's non-blocking poll. A fork that fails returns -1 straight to the
 * caller.
 */
#include "harness/child_process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

pid_t child_spawn(const std::vector<std::string>& args, int stdout_fd, int stderr_fd, int keep_fd,
                  bool own_group) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) {
    return pid;
  }

  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // PR_SET_PDEATHSIG only covers a parent that dies after the call, so a parent that is already
  // gone, leaving the child reparented, ends the child here.
  if (getppid() != parent) {
    _exit(127);
  }
  if (own_group) {
    setpgid(0, 0);
  }
  // Signals the parent ignores would stay ignored across exec, so they are reset to let SIGTERM
  // and Ctrl-C end the child.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(sig, &dfl, nullptr);
  }
  if (stdout_fd != -1) {
    dup2(stdout_fd, STDOUT_FILENO);
  }
  if (stderr_fd != -1) {
    dup2(stderr_fd, STDERR_FILENO);
  }
  if (keep_fd != -1) {
    // Clearing FD_CLOEXEC is what keeps this descriptor open across exec.
    fcntl(keep_fd, F_SETFD, 0);
  }

  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "bexo-test-env: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

bool child_wait_until(pid_t pid, int* status, ChildClock::time_point deadline) {
  for (;;) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    // An error other than EINTR, such as a child already reaped, also counts as ended, with
    // `status` left as it was.
    if (done == pid || (done < 0 && errno != EINTR)) {
      return true;
    }
    if (ChildClock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void child_stop(pid_t pid) {
  if (pid <= 0) {
    return;
  }
  int status = 0;
  kill(pid, SIGTERM);
  if (!child_wait_until(pid, &status, ChildClock::now() + std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

void child_print_file(const std::string& path) {
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), file)) > 0) {
      std::fwrite(buf.data(), 1, n, stderr);
    }
    std::fclose(file);
  }
}
