#pragma once

// How large bexo-gtk's main window opens: as large as what it shows, up to
// the work area of the monitor, with what does not fit scrolled.  GTK limits
// a window's first size to that work area itself, header bar and frame
// included, unless the window was given a default size; a default size
// counts only what is inside them.  Main thread only.

#include <gtk/gtk.h>

/// The work area of the display's first monitor, where the window opens;
/// as large as can be when there is no monitor to ask.
GdkRectangle work_area();

/// A scrolled window around the plugin's UI `ui`, asking for the UI's whole
/// size.  Its scroll bars take room of their own: bars laid over the UI
/// would be hidden below a UI that lives in a window of the display's.
GtkWidget* scrolled_plugin_ui(GtkWidget* ui);

/// Lets `scrolled` (from scrolled_plugin_ui) scroll in each direction in
/// which `window`, at its natural size, does not fit into the work area,
/// and in no other: GTK keeps room for a scroll bar that may show, and a UI
/// that fits gets a window of exactly its size.  Call once the window holds
/// the UI and its contents are shown.
void fit_plugin_ui(GtkWindow* window, GtkWidget* scrolled);

/// The default width of a window showing a generic panel whose natural
/// width is `panel` inside a box of natural width `box`, on a monitor whose
/// work area is `work_area_width` wide: room for the panel and a scroll bar,
/// at least 640, and 24 inside the work area.
int generic_panel_window_width(int panel, int box, int work_area_width);
