/*
 * Starts a UI helper with posix_spawn, handing it the socket as descriptor 3, and later reaps it
 * with a bounded wait. helper_program_start makes sure the socket can be moved onto 3. It also
 * resets the child's signal mask and dispositions, and puts any failure in *why.
 * helper_program_reap polls, then kills. helper_program_describe_exit turns the status into a
 * phrase.
 */
#include "ui/helper_program.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The socket's number in the helper, the first after the standard streams.
constexpr int helper_socket_fd = 3;

// A dup2 onto the same number would leave the socket to be closed at the
// exec; a copy with another number is handed over instead.
int movable_socket(int socket) {
  // F_DUPFD_CLOEXEC gives the lowest free number of 4 or more, marked close-on-exec, so only the
  // dup2 result on 3 reaches the helper.
  return socket == helper_socket_fd ? fcntl(socket, F_DUPFD_CLOEXEC, helper_socket_fd + 1) : socket;
}

} // namespace

pid_t helper_program_start(const std::string& path, int socket, std::string* why) {
  const int handed = movable_socket(socket);
  if (handed < 0) {
    *why = std::string("its helper has no socket: ") + std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, handed, helper_socket_fd);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Without these flags the mask and default set above would not be applied.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::string socket_option = "--socket=" + std::to_string(helper_socket_fd);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(socket_option.c_str()),
                  nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(error).
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The temporary copy is closed in the parent whether or not the spawn worked; the caller's own
  // socket is left to the caller.
  if (handed != socket) {
    close(handed);
  }
  if (error) {
    *why = "its helper " + path + " did not start: " + std::strerror(error);
    return -1;
  }
  return pid;
}

int helper_program_reap(pid_t pid, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  int status = 0;
  const Clock::time_point deadline = Clock::now() + limit;
  // The poll runs every 5 ms, so a limit of 500 ms gives about 100 tries before the kill.
  while (Clock::now() < deadline) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      return status;
    }
    usleep(5000);
  }
  // After the deadline, SIGKILL and a blocking wait, retried on EINTR, so the child is always
  // reaped.
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string helper_program_describe_exit(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "it was killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  // An exit with status 0 falls through to the plain phrase.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return "it exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return "it exited";
}
