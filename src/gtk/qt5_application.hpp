#pragma once

// The Qt application that a plugin's Qt 5 UI needs inside bexo-gtk.  suil
// puts Qt 5 UIs into GTK 3 but makes no QApplication, and Qt aborts the
// process when a widget is made without one; the project's Qt 5 module
// (qt5_ui/) makes it, the first time such a UI is shown.

#include <gtk/gtk.h>

struct Host;

/// The UI type that needs it.
inline constexpr char qt5_ui_type[] = "http://lv2plug.in/ns/extensions/ui#Qt5UI";

/// Why Qt 5 UIs cannot be shown in this process, as a phrase for the log,
/// or null when they can: on an X11 display, with the module installed.
const char* qt5_ui_refusal();

/// Makes the Qt application on `display`, unless there is one.  Returns 0,
/// or 1 after logging why it cannot be made.
int qt5_application_start(Host* host, GdkDisplay* display);

/// Takes the keyboard focus from Qt's widgets, before the plugin's UI is
/// freed; nothing without a Qt application.
void qt5_application_release_focus();

/// Ends the Qt application made here, if any: after the plugin's UI is
/// freed, before the process ends.
void qt5_application_stop();
