#pragma once

// What bexo-gtk's window holds while the plugin's own UI is in a window of
// its own: a line saying so and a button that shows that window again.

#include <gtk/gtk.h>

struct Host;

/// A new, shown panel for the host's external UI.
GtkWidget* make_external_ui_panel(Host* host);
