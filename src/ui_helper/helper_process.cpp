#include "ui_helper/helper_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view socket_option = "--socket=";

int socket_argument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument.starts_with(socket_option)) {
      const std::string digits(argument.substr(socket_option.size()));
      char* end = nullptr;
      errno = 0;
      const long fd = std::strtol(digits.c_str(), &end, 10);
      if (digits.empty() || *end != '\0' || errno != 0 || fd < 0 || fd > 65535) {
        return -1;
      }
      return static_cast<int>(fd);
    }
  }
  return -1;
}

bool is_socket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// The process that made the socket pair: the host, whoever started us.
pid_t socket_peer(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return 0;
  }
  return credentials.pid;
}

// Orphans go to init or to a subreaper, so a parent other than the first
// one seen, or a host that no longer exists, means the host is gone.
bool parent_gone(pid_t first_parent, pid_t host) {
  if (getppid() != first_parent) {
    return true;
  }
  return host > 0 && host != first_parent && kill(host, 0) != 0 && errno == ESRCH;
}

// Whatever the parent left open but the socket would stay open for as long
// as the UI runs: pipes the parent waits on to end, devices, other UIs'
// sockets.
void close_other_fds(int fd) {
  if (close_range(static_cast<unsigned>(fd) + 1, ~0U, 0) == 0) {
    return;
  }
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) {
    return;
  }
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const int open_fd = std::atoi(entry->d_name);
    if (open_fd > fd && open_fd != own) {
      close(open_fd);
    }
  }
  closedir(dir);
}

// A parent may have ignored or blocked SIGTERM, and both survive exec.
void restore_sigterm() {
  std::signal(SIGTERM, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace

int helper_process_start(int argc, char** argv, const char* program, int* fd) {
  const pid_t first_parent = getppid();
  *fd = socket_argument(argc, argv);
  if (*fd < 0) {
    std::fprintf(stderr, "%s runs plugin UIs for bexo-qt and bexo-gtk, which start it\n", program);
    return 1;
  }
  if (!is_socket(*fd)) {
    std::fprintf(stderr, "%s: descriptor %d is no socket\n", program, *fd);
    return 1;
  }
  restore_sigterm();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (parent_gone(first_parent, socket_peer(*fd))) {
    _exit(0);
  }
  close_other_fds(*fd);
  return 0;
}
