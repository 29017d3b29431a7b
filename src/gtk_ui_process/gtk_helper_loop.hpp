#pragma once

// The main loop of bexo-ui-gtk2 and bexo-ui-gtk3: GTK's, which is GLib's,
// whichever GTK the program links.  It reads the host's socket, wakes the
// session for messages that waited out a round trip, calls the UI idle
// and ends with the session's status.  Compiled into each program with its
// own GTK's headers: GTK 2 and GTK 3 never share a process.

#include "ui_helper/helper_session.hpp"

#include <atomic>

struct GtkHelperLoop {
  HelperSession* session = nullptr;
  std::atomic<bool> wake_pending{false};
  int status = 0;
};

/// HelperToolkit's start_idle, wake and quit for a program on this loop.
void gtk_helper_loop_start_idle(GtkHelperLoop* loop, unsigned period_ms);
void gtk_helper_loop_wake(GtkHelperLoop* loop);
void gtk_helper_loop_quit(GtkHelperLoop* loop, int status);

/// Watches the socket `fd` and runs GTK's main loop until the session
/// quits, with the status left in `loop->status`.
void gtk_helper_loop_run(GtkHelperLoop* loop, int fd);
