#pragma once

// The Qt 5 module's table: what bexo-gtk calls before it lets suil put a
// plugin's Qt 5 UI into its GTK 3 window.  suil's wrapper makes the UI's
// widgets, and Qt aborts the process when a widget is made without a
// QApplication, which suil never makes.  The module (bexo-qt5-ui.so) links
// Qt 5; bexo-gtk loads it through toolkit_module_load() and never includes
// Qt's headers.  Qt 5 runs its events on GLib's main loop when it is built
// with GLib, as Debian's is, so GTK's loop serves the UI.  Main thread
// only.

extern "C" {

struct Qt5UiModule {
  /// Makes the process's QApplication, on the X display `display_name`
  /// (the one GTK uses), unless there is one already.  0, or 1 when Qt
  /// cannot open the display.
  int (*start_application)(const char* display_name);

  /// Takes the keyboard focus from the Qt widget that has it, if any.
  /// Called before a Qt 5 UI is freed: suil's wrapper deletes the UI's
  /// widgets, and a widget deleted with the focus first sends its
  /// focus-out event through what its deletion has half torn down.
  void (*release_focus)(void);

  /// Deletes the QApplication that start_application made; nothing when
  /// it made none.  Called once every Qt 5 UI is freed: Qt's own threads
  /// (the one that reads the display's events) must stop before the
  /// process ends, or they run on while exit() tears Qt down.
  void (*stop_application)(void);
};

} // extern "C"

/// The module's file name, and its entry point: a function of no arguments
/// that returns the module's `const Qt5UiModule*`.
inline constexpr char qt5_ui_module_file[] = "bexo-qt5-ui.so";
inline constexpr char qt5_ui_module_entry[] = "bexo_qt5_ui_module_v1";
