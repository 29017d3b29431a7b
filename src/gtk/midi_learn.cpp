/*
 * Gives a control a context menu, on a right click or the menu key, for learning or forgetting its
 * MIDI controller, and a label mark beside its widget that names the bound controller or shows
 * that it waits for one. attach_midi_menu hangs a MenuTarget on the widget, and each popup
 * rebuilds the menu from the control's current binding. A chosen item changes the host's mapping,
 * then calls show_midi_mappings. That redraws every mark and the dialog only when
 * host->midi_map_changes differs from the count the FrontendApp last showed. Escape in the window
 * ends learning through midi_learn_key_pressed.
 */
#include "gtk/midi_learn.hpp"

#include "engine/midi_map.hpp"
#include "gtk/bexo_gtk.hpp"
#include "gtk/control_widgets.hpp"
#include "gtk/midi_controls_dialog.hpp"
#include "host/host.hpp"
#include "state/control.hpp"
#include "state/midi_mappings.hpp"

#include <string>

namespace {

// What a widget's context menu works on, owned by the widget; the menu
// shown last stays attached to it until the next one replaces it.
struct MenuTarget {
  Host* host;
  Control* control;
  // The menu shown last for this widget, or null before the first popup; popup_menu destroys it
  // before building the next, so each target holds at most one.
  GtkWidget* menu;
};

void learn_chosen(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<MenuTarget*>(data);
  midi_mapping_learn(target->host, target->control); // a failure says why in the log
  // show_midi_mappings repaints only when the host's change count moved, so a learn or forget that
  // changed nothing repaints nothing.
  show_midi_mappings(target->host);
}

void forget_chosen(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<MenuTarget*>(data);
  midi_mapping_forget(target->host, target->control);
  show_midi_mappings(target->host);
}

void append_item(GtkWidget* menu, const char* label, GCallback chosen, MenuTarget* target) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", chosen, target);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// `event` is the click that asked for it, or null for the keyboard.
void popup_menu(MenuTarget* target, GtkWidget* widget, const GdkEvent* event) {
  // The previous menu is still attached to the widget; without this every right click would leave
  // one more menu behind.
  if (target->menu) {
    gtk_widget_destroy(target->menu);
  }
  GtkWidget* menu = gtk_menu_new();
  append_item(menu, "Learn MIDI Control", G_CALLBACK(learn_chosen), target);
  // The forget item is added only when the control is bound, and it carries the controller number:
  // controller 7 gives "Forget MIDI Control (CC 7)".
  const MidiBinding binding = midi_mapping_of(target->host, target->control);
  if (binding.controller != midi_none) {
    const std::string forget =
        "Forget MIDI Control (CC " + std::to_string(binding.controller) + ")";
    append_item(menu, forget.c_str(), G_CALLBACK(forget_chosen), target);
  }
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), widget, nullptr);
  target->menu = menu;
  // A keyboard request has no pointer position, so the menu opens below the widget, aligned to its
  // left edge.
  if (event) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
  } else {
    gtk_menu_popup_at_widget(GTK_MENU(menu), widget, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             nullptr);
  }
}

// Ahead of the widget's own handlers, which a right click on a scale or an
// entry would otherwise reach.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  // Only a single press of the right button opens the menu; other buttons, and the double-press
  // events GDK adds, reach the widget's own handlers.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY) {
    return FALSE;
  }
  popup_menu(static_cast<MenuTarget*>(data), widget, reinterpret_cast<const GdkEvent*>(event));
  // TRUE keeps the right click from reaching the widget's own handlers.
  return TRUE;
}

gboolean on_popup_menu(GtkWidget* widget, gpointer data) {
  popup_menu(static_cast<MenuTarget*>(data), widget, nullptr);
  // TRUE tells GTK that the menu was shown.
  return TRUE;
}

// Destroy notify of the widget's object data, so the target is freed together with the widget.
void free_target(gpointer data) {
  delete static_cast<MenuTarget*>(data);
}

// Learning outranks a binding: a control waiting for a controller shows the waiting mark even when
// it is already bound, and an unbound control that is not learning shows an empty label.
std::string mark_text(Host* host, Control* control) {
  if (midi_mapping_learning(host) == control) {
    return midi_learning_mark;
  }
  const MidiBinding binding = midi_mapping_of(host, control);
  return binding.controller != midi_none ? midi_binding_label(binding) : std::string();
}

void show_mark(Host* host, Control* control) {
  // The widget record may be null, and a record may have no mark when make_midi_mark refused the
  // control; either way nothing is drawn.
  const auto* record = static_cast<const ControlWidgets*>(control->widget);
  if (record && record->midi_mark) {
    gtk_label_set_text(GTK_LABEL(record->midi_mark), mark_text(host, control).c_str());
    const bool learning = midi_mapping_learning(host) == control;
    // A null tooltip removes the one that was set while learning.
    gtk_widget_set_tooltip_text(record->midi_mark, learning ? midi_learning_label : nullptr);
  }
}

} // namespace

void attach_midi_menu(Host* host, Control* control, GtkWidget* widget) {
  // A refused control gets no target, no handlers and no menu.
  if (!widget || midi_target_refusal(host, control)) {
    return;
  }
  auto* target = new MenuTarget{host, control, nullptr};
  // The widget owns the target through its object data, and the two handlers below receive the
  // same pointer.
  g_object_set_data_full(G_OBJECT(widget), "bexo-midi-menu", target, free_target);
  // Without this mask, a widget that does not already ask for presses would never emit
  // button-press-event.
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(on_button_press), target);
  g_signal_connect(widget, "popup-menu", G_CALLBACK(on_popup_menu), target);
}

GtkWidget* make_midi_mark(Host* host, Control* control) {
  if (midi_target_refusal(host, control)) {
    return nullptr;
  }
  GtkWidget* mark = gtk_label_new(mark_text(host, control).c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(mark), "dim-label");
  gtk_widget_set_halign(mark, GTK_ALIGN_START);
  gtk_label_set_xalign(GTK_LABEL(mark), 0.0f);
  // As wide as the widest mark ("CC 119 (channel 16)"), so that a mark that
  // comes or goes never moves the panel's widgets.
  gtk_label_set_width_chars(GTK_LABEL(mark), 19);
  gtk_widget_set_valign(mark, GTK_ALIGN_BASELINE);
  gtk_widget_set_margin_start(mark, 8);
  return mark;
}

void show_midi_mappings(Host* host) {
  FrontendApp* app = frontend_app(host);
  // Without a front-end app there is nothing to draw; a matching count means the marks and the
  // dialog are already current.
  if (!app || app->midi_changes_shown == host->midi_map_changes) {
    return;
  }
  app->midi_changes_shown = host->midi_map_changes;
  for (const ControlPtr& control : host->controls.controls) {
    show_mark(host, control.get());
  }
  refresh_midi_controls_dialog(host);
}

gboolean midi_learn_key_pressed(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* host = static_cast<Host*>(data);
  // Escape while nothing is learning falls through to the window's other handlers.
  if (event->keyval != GDK_KEY_Escape || !midi_mapping_learning(host)) {
    return FALSE;
  }
  // Learning for a null control ends the wait without binding anything.
  midi_mapping_learn(host, nullptr);
  show_midi_mappings(host);
  return TRUE;
}
