#pragma once

// The main window of bexo-gtk: built when the application is activated,
// around the plugin's own UI or the generic panel, with the actions and
// accelerators of the window and the application.  Main thread only.

#include <gtk/gtk.h>

struct Host;

/// The "activate" handler (data: the Host): build the window, activate the
/// host, start the UI and present the window.  When the host is not open,
/// or cannot be activated, the application quits with status 1.
void build_main_window(GtkApplication* application, gpointer host);

/// Show (present) or hide the main window, if there is one.
void set_main_window_visible(Host* host, bool visible);

/// Title and subtitle after the current preset, and whether it may be
/// saved over or deleted.
void update_window_title(Host* host);

/// Shows the generic panel in the main window in place of the plugin's
/// own UI, whose process ended.
void show_generic_panel_instead_of_ui(Host* host);
