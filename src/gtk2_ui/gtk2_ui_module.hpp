#pragma once

// The GTK 2 module's table: what bexo-qt calls to show a plugin's GTK 2 UI
// inside its own window.  The module (bexo-gtk2-ui.so) links GTK 2;
// bexo-qt loads it through toolkit_module_load() and never includes GTK's
// headers.  GTK 2 runs on GLib's main loop, which is what Qt's event loop
// is on Linux: once GTK is initialised, Qt's loop serves the UI's events,
// timers and redraws.  Main thread only.
//
// The UI's widget goes into a GtkPlug whose X window is a child of a
// window of the host's.  GTK 2 leaves mapping a plug's window to the
// embedder, which Qt is not; the module maps it itself.

extern "C" {

/// Called when the plug's contents ask for another size, in the display's
/// pixels.
typedef void (*Gtk2SizeRequested)(void* data, int width, int height);

struct Gtk2UiModule {
  /// Initialises GTK 2 for the process, leaving the locale as it is.
  /// Once: a later call returns the first call's result.  0, or 1 when
  /// GTK cannot open the display.
  int (*init)(void);

  /// Makes a plug, a GTK 2 toplevel whose X window is a child of the
  /// window `socket`, for the UI to be put into.  Returns the plug, a
  /// GtkWidget* (the container a GTK 2 UI takes as its ui:parent), owned
  /// by the caller until plug_free.  `size_requested` is called with
  /// `data` whenever the plug's contents ask for another size, the first
  /// time when it is shown.
  void* (*plug_new)(unsigned long socket, Gtk2SizeRequested size_requested, void* data);

  /// Puts the UI's `widget` into the plug (unless the UI put it there
  /// itself), shows both and maps the plug's window.  Returns that window.
  unsigned long (*plug_show)(void* plug, void* widget);

  /// Destroys the plug and the widgets in it.
  void (*plug_free)(void* plug);
};

} // extern "C"

/// The module's file name, and its entry point: a function of no arguments
/// that returns the module's `const Gtk2UiModule*`.
inline constexpr char gtk2_ui_module_file[] = "bexo-gtk2-ui.so";
inline constexpr char gtk2_ui_module_entry[] = "bexo_gtk2_ui_module_v1";
