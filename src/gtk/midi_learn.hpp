#pragma once

// MIDI mappings in bexo-gtk's generic panel: each control that a controller
// can drive has a context menu ("Learn MIDI Control", and "Forget MIDI
// Control (CC n)" when mapped) on its label and its widgets, and a mark
// beside its widget that names its controller or says that it waits for
// one.  Escape in the window stops the waiting.  Main thread only.

#include <gtk/gtk.h>

struct Control;
struct Host;

/// Give `widget` the context menu of `control`: on the right mouse button,
/// and on the keyboard's menu key for a widget that takes the focus.  Does
/// nothing for a control that no controller can drive.
void attach_midi_menu(Host* host, Control* control, GtkWidget* widget);

/// The mark of `control`, to stand beside its widget; the caller packs it.
GtkWidget* make_midi_mark(Host* host, Control* control);

/// Bring every mark, and the "MIDI Controls" window if it is open, up to
/// date with the host's mappings, if they changed since they were last
/// shown.
void show_midi_mappings(Host* host);

/// The window's key handler (data: the Host): Escape stops a control's
/// waiting for a controller.  Returns TRUE when it did.
gboolean midi_learn_key_pressed(GtkWidget* window, GdkEventKey* event, gpointer host);
