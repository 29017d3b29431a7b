#pragma once

// The host's side of a UI process: a plugin UI whose toolkit cannot share
// the host's process runs in a helper program of the project's (GTK 2
// beside GTK 3, Qt 5 beside Qt 6, an X11 UI that links the host's own
// toolkit), with its window inside a window of the front end's.  The two
// talk over a socket pair (ui_protocol/).  The helper is untrusted: a
// plugin UI runs in it, so whatever it sends is checked, a message that
// fails its check ends it, and a helper that stops answering within a
// bound is ended too.  The plugin plays on whatever happens to its UI.
// Main thread only.

#include "ui_protocol/ui_message.hpp"

#include <cstdint>

struct UiHost;
struct UiProcess;

/// What the front end that shows the UI's window is told.
struct UiProcessHooks {
  void* data;
  /// The UI asks for a size, in the display's pixels.
  void (*resize)(void* data, uint32_t width, uint32_t height);
  /// The process ended by itself (see plugin_ui_serve_process), and is
  /// freed right after this call, which may also free it: the front end
  /// stops watching its socket and shows the generic panel in the UI's
  /// place.
  void (*ended)(void* data);
};

/// The helper program's file name for UIs of the type `ui_type`, or null
/// when no helper runs them.
const char* ui_process_helper(const char* ui_type);

/// Start the helper `helper` for the host's chosen UI, with its window to
/// go into the X window `parent`, and wait, at most ui_process_start_limit,
/// until the UI is made.  Returns the process, with the UI's window and
/// the size it wants in `*ready`; or null after logging why.
UiProcess* ui_process_new(UiHost* host, const char* helper, unsigned long parent,
                          UiProcessHooks hooks, UiReady* ready);

/// A process for a helper whose end of the socket is `fd` (owned from now
/// on), started by someone else and already past its start: what the fuzz
/// target feeds.
UiProcess* ui_process_new_on_socket(UiHost* host, int fd, UiProcessHooks hooks);

/// Ask the helper to close its UI and end; one that does not within a
/// short bound is killed.  Nothing of it is left afterwards.  Null does
/// nothing.
void ui_process_free(UiProcess* process);

/// The hooks it was made with.
UiProcessHooks ui_process_hooks(const UiProcess* process);

/// The socket, for the front end to watch for something to read.
int ui_process_fd(const UiProcess* process);

/// Handle everything the helper has sent.  Returns 0, or 1 when the helper
/// ended (it exited, crashed or sent something that cannot be read; it is
/// then killed if need be, and why is logged): free it then.
int ui_process_read(UiProcess* process);

/// The periodic part, from the UI update: send what is queued and check
/// that the helper still answers.  Returns 0, or 1 when it ended (as for
/// ui_process_read), among others after not answering for
/// ui_process_patience_ms.
int ui_process_update(UiProcess* process);

/// Hand the UI a value of the plugin's, as suil's port event does for a
/// UI in the host's process.  Dropped, with one warning, while the helper
/// does not read its socket.
void ui_process_port_event(UiProcess* process, uint32_t port_index, uint32_t buffer_size,
                           uint32_t protocol, const void* buffer);

/// Tell the UI that its window was resized, in the display's pixels.
void ui_process_set_size(UiProcess* process, uint32_t width, uint32_t height);

/// How long a helper may take to make its UI.
inline constexpr int ui_process_start_limit_ms = 10000;

/// How long a helper may leave a ping unanswered before it is taken for
/// hung: longer than any UI should block its loop, short enough that a
/// user does not give up first.
inline constexpr int ui_process_patience_ms = 5000;
