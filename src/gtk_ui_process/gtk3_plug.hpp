#pragma once

// The container of a GTK 3 UI in bexo-ui-gtk3: a GtkPlug whose X window is
// a child of the host's window.  bexo-qt's window speaks no XEmbed, so the
// plug maps its window itself, takes its size from the host rather than
// from an embedder, and tells its contents' size wishes to the caller.

#include <gtk/gtk.h>

/// Called when the plug's contents want another size, in the display's
/// pixels.
typedef void (*Gtk3SizeWish)(void* data, int width, int height);

struct Gtk3Plug;

/// Opens the display for GTK 3, through X11 whatever the desktop's default
/// is: the host's window is an X window.  False when it cannot.
bool gtk3_plug_init();

/// A plug inside the X window `parent`.  `size_wish` is called with `data`
/// whenever the contents' natural size changes, the first time when the
/// plug is shown.
Gtk3Plug* gtk3_plug_new(unsigned long parent, Gtk3SizeWish size_wish, void* data);

/// The plug's widget, the container a GTK 3 UI takes as its ui:parent.
GtkWidget* gtk3_plug_widget(Gtk3Plug* plug);

/// Puts the UI's `widget` into the plug (unless the UI put it there
/// itself), shows both and maps the plug's window.  Returns that window,
/// with the contents' natural size in `*width` and `*height`.
unsigned long gtk3_plug_show(Gtk3Plug* plug, GtkWidget* widget, int* width, int* height);

/// Gives the plug and its contents the host's size.
void gtk3_plug_resize(Gtk3Plug* plug, int width, int height);

/// Destroys the plug and the widgets in it.  Null is allowed.
void gtk3_plug_free(Gtk3Plug* plug);
