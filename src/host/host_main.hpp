#pragma once

// What main does in both programs, with the front end the program links.

#include <sysexits.h>

struct Frontend;

/// The exit status of a run that ended because the audio server went
/// away: the system's "service unavailable".
inline constexpr int host_exit_server_gone = EX_UNAVAILABLE;

/// Run the program: make the Host, store the arguments, take SIGINT and
/// SIGTERM, then the front end's gui_init, gui_run and, in every case,
/// gui_close.  Returns the exit status: what gui_init or gui_run returned,
/// or host_exit_server_gone for a run the audio server's end ended.
int host_main(int argc, char** argv, const Frontend* frontend);
