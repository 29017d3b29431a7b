// Children of the test launcher: the private services and the command
// they serve.

#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

using ChildClock = std::chrono::steady_clock;

/// Starts `args` in a child that dies with the calling process.  `stdout_fd`
/// and `stderr_fd`, when not -1, replace the child's streams; `keep_fd`
/// stays open across exec.  A child in a process group of its own
/// (`own_group`) is out of reach of the terminal's Ctrl-C: the services must
/// outlive the command they serve, which the launcher ends first.  Returns
/// the child's pid, or -1 when no process could be made.
pid_t child_spawn(const std::vector<std::string>& args, int stdout_fd, int stderr_fd, int keep_fd,
                  bool own_group);

/// Waits for a child until `deadline`; true once it has ended, its status
/// in `status`.
bool child_wait_until(pid_t pid, int* status, ChildClock::time_point deadline);

/// Ends a child with SIGTERM, or SIGKILL after 5 s; a pid <= 0 is nothing.
void child_stop(pid_t pid);

/// Copies a service's log file to standard error, to say why it failed.
void child_print_file(const std::string& path);
