#pragma once

// How a helper program starts: it runs only as the child of bexo-qt or
// bexo-gtk, which hands it one end of a socket pair as `--socket=FD` (fd 3).
// The helper dies with its parent, holds no descriptor of the parent's
// beyond the socket, and ends on SIGTERM whatever the parent left it.
//
// Statuses: helper_process_start() returns 0 with the socket in `*fd`, or
// the exit status for the helper (1) after saying why on stderr.  When the
// parent is already gone it ends the process itself, with status 0, as
// when the host goes later.

/// Reads the socket from `argv` and settles the process.  `program` names
/// the helper in what it prints.
int helper_process_start(int argc, char** argv, const char* program, int* fd);
