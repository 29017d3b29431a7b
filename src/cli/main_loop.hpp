#pragma once

// bexo-cli's event loop: the periodic update on a timer at the update
// rate, the commands on the standard input (from a terminal, with line
// editing, or from a script), and the output controls printed as they
// change.  It ends when gui_close is called: on a signal (seen by the
// periodic update), on "quit", or at the end of the input when asked to.

struct Host;

/// Run the loop on the open and active host.  Returns 0, or 1 when the
/// system refused a timer.
int cli_main_loop(Host* host);
