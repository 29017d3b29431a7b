#pragma once

// A plugin UI that runs in a process of its own (ui/ui_process.hpp) inside
// the main window: a GTK 2 UI, since GTK 2 cannot share a process with GTK
// 3.  The helper's GtkPlug goes into a GtkSocket, so that the two toolkits
// pass focus, keys and sizes by XEmbed.  When the helper ends by itself
// (it crashed, hung or exited), the main window shows the generic panel in
// its place.  Main thread only.

#include <gtk/gtk.h>

struct Host;

/// Starts the chosen UI, which runs apart, in a socket that goes into
/// `box` inside the scrolled window of scrolled_plugin_ui (see
/// window_size.hpp).  Returns the socket, or null after the log says why
/// (nothing is left in `box` then).
GtkWidget* embed_ui_process(Host* host, GtkWidget* box);
