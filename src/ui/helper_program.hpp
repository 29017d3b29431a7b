#pragma once

// Starting and ending the helper program of a UI process (ui_process.hpp):
// the process side of it, apart from what the two say to each other.
// Main thread only.

#include <chrono>
#include <string>
#include <sys/types.h>

/// Start the program at `path` with `socket` (which the caller keeps, and
/// closes afterwards) as its end of the socket pair: the program gets it
/// as descriptor 3 and the option "--socket=3".  It starts with no signal
/// blocked or ignored, whatever the host's threads do with them, so that
/// SIGTERM ends it.  Returns its process id, or -1 after storing why in
/// `*why`.
pid_t helper_program_start(const std::string& path, int socket, std::string* why);

/// Wait at most `limit` for the program `pid` to end by itself, kill it
/// then, and reap it.  Returns its exit status as waitpid gives it.
int helper_program_reap(pid_t pid, std::chrono::milliseconds limit);

/// How a program with the exit status `status` ended, as a phrase ("it
/// was killed by signal 4 (Illegal instruction)").
std::string helper_program_describe_exit(int status);
