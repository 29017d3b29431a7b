#pragma once

// The operations that the core calls on a front end, as one table.  Each
// front end fills one, and the program that links it hands it to
// host_main; the core calls a front end through nothing else (besides the
// hooks a front end installs itself: the log sink and the request-value
// feature).

#include <lilv/lilv.h>

struct Control;
struct Host;

struct Frontend {
  /// Once, after the arguments are stored; nonzero ends the process with it.
  int (*gui_init)(Host* host);

  /// Opens and activates the host, runs the event loop with the periodic
  /// UI update, then deactivates and closes the host.  Returns the exit
  /// status.
  int (*gui_run)(Host* host);

  /// Makes the event loop return.  May be called twice in one run; a
  /// second call must do no harm.  The result is ignored.
  int (*gui_close)(Host* host);

  /// URI of the front end's native plugin-UI widget type, or null.
  const char* (*gui_native_ui_type)();

  /// The UI types that the front end embeds itself, as windows of the
  /// display's or through a toolkit module of its own, when a plugin has no
  /// UI of the native type (bexo-qt: ui:X11UI, ui:GtkUI); best first, ended
  /// by a null.  Null for none.
  const char* const* (*gui_embedded_ui_types)();

  /// Why the front end cannot show a UI of type `ui_type` in its process
  /// now, as a phrase for the log ("GTK 2 cannot run beside GTK 3"), or
  /// null when it can.  Asked of every type the UI choice would take, the
  /// types suil wraps into the native one included.
  const char* (*gui_ui_type_refusal)(const char* ui_type);

  /// Why the front end cannot show the window of a UI in a process of its
  /// own (ui/ui_process.hpp) inside its own now ("not under X11"), or null
  /// when it can.  A front end that refuses never has a UI run apart.
  const char* (*gui_ui_process_refusal)();

  /// The start of the file names of the front end's toolkit libraries
  /// ("libQt" in bexo-qt), or null.  An embedded UI whose binary links one
  /// would run that toolkit a second time, inside the host's own event
  /// loop, so it is not embedded.
  const char* (*gui_toolkit_library)();

  /// The display's refresh rate in Hz.
  float (*gui_refresh_rate)(Host* host);

  /// The display's UI scale factor.
  float (*gui_scale_factor)(Host* host);

  /// A plugin URI node picked by the user (the caller frees it), or null.
  LilvNode* (*gui_choose_plugin)(LilvWorld* world);

  /// Show the present value of `control` without sending it back.  Also
  /// called for a control that has just learned a MIDI controller: a front
  /// end that shows the MIDI mappings brings them up to date then
  /// (state/midi_mappings.hpp counts their changes).
  void (*gui_show_control)(Host* host, Control* control);

  /// Show or hide the main window (hidden: no window mapped), as a
  /// session manager asks; before the window exists, nothing.  Null for a
  /// front end without a window (bexo-cli): a session manager is then not
  /// offered to show or hide one.
  void (*gui_set_visible)(Host* host, bool visible);
};

/// The front end of this program.  Every front end defines it, so a
/// program that links two fails to link, and one that links none too.
extern const Frontend bexo_frontend;
