/*
 * Makes the widgets of one control for the generic panel and sends the user's edits back to the
 * host. make_control_widgets picks the widget from the control's value type and properties: an
 * entry, a file chooser, a switch, a combo, a linear or logarithmic scale with a spin button, or a
 * lone spin button for unbounded values. Each widget is tagged with the host, and each handler
 * gets the control as its data, so an edit goes through set_text or set_control_number into
 * apply_control_value. For a scale with a spin button, the spin moves the scale, the scale sets
 * the control, and set_control_number brings the spin back in line.
 */
#include "gtk/control_widgets.hpp"

#include "engine/atom_number.hpp"
#include "host/host.hpp"
#include "state/control.hpp"
#include "ui/ui_write.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

Host* host_of(gpointer widget) {
  // The host was tagged on the widget by make_control_widgets; an untagged widget gives null.
  return static_cast<Host*>(g_object_get_data(G_OBJECT(widget), "bexo"));
}

ControlWidgets* record_of(Control* control) {
  return static_cast<ControlWidgets*>(control->widget);
}

bool differ(double a, double b) {
  // Values are compared as floats, so two doubles that round to one float count as equal, which
  // stops the scale and spin from setting each other back and forth.
  return std::fabs(static_cast<float>(a) - static_cast<float>(b)) >= FLT_EPSILON;
}

void set_text(Host* host, Control* control, const char* text, uint32_t type) {
  // The size counts the terminating NUL: "abc" is sent as 4 bytes.
  apply_control_value(host, control, static_cast<uint32_t>(std::strlen(text) + 1), type, text);
}

// Handlers; each gets the control, and the host from the widget.

void on_entry_activate(GtkEntry* entry, gpointer control) {
  Host* host = host_of(entry);
  set_text(host, static_cast<Control*>(control), gtk_entry_get_text(entry), host->forge.String);
}

gboolean on_entry_focus_out(GtkWidget* entry, GdkEvent*, gpointer control) {
  // Leaving the entry sends its text as Enter would; FALSE lets GTK go on with the focus change.
  on_entry_activate(GTK_ENTRY(entry), control);
  return FALSE;
}

void on_file_set(GtkFileChooserButton* button, gpointer control) {
  Host* host = host_of(button);
  // The filename is null when no local file is chosen, and then nothing is sent.
  if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(button))) {
    set_text(host, static_cast<Control*>(control), file, host->forge.Path);
    g_free(file);
  }
}

gboolean on_switch_state_set(GtkSwitch* widget, gboolean state, gpointer control) {
  set_control_number(host_of(widget), static_cast<Control*>(control), state ? 1.0 : 0.0);
  return FALSE; // GTK completes the switch
}

void on_combo_changed(GtkComboBox* combo, gpointer control) {
  GtkTreeIter iter;
  // With no active row nothing is sent.
  if (gtk_combo_box_get_active_iter(combo, &iter)) {
    float value = 0.0f;
    // Column 0 of the model holds the point's float value, as make_combo fills it.
    gtk_tree_model_get(gtk_combo_box_get_model(combo), &iter, 0, &value, -1);
    set_control_number(host_of(combo), static_cast<Control*>(control), value);
  }
}

void on_spin_changed(GtkSpinButton* spin, gpointer control) {
  set_control_number(host_of(spin), static_cast<Control*>(control),
                     gtk_spin_button_get_value(spin));
}

void on_scale_changed(GtkRange* scale, gpointer control) {
  set_control_number(host_of(scale), static_cast<Control*>(control), gtk_range_get_value(scale));
}

// The spin button beside a scale moves the scale, whose handler sets the
// control; so each edit is sent once.
void on_scale_spin_changed(GtkSpinButton* spin, gpointer control) {
  // The scale is found through the control's record, which make_control_widgets sets before any
  // widget is made.
  GtkRange* scale = GTK_RANGE(record_of(static_cast<Control*>(control))->widget);
  const double value = gtk_spin_button_get_value(spin);
  // Trace: the spin set to 3 moves the scale to 3, on_scale_changed sends 3, and
  // set_control_number finds the spin already at 3, so the value is sent once.
  if (differ(gtk_range_get_value(scale), value)) {
    gtk_range_set_value(scale, value);
  }
}

// The scale's position is the log of the value, so exp undoes it: position 0 sends 1.0, about
// 2.303 sends about 10.
void on_log_scale_changed(GtkRange* scale, gpointer control) {
  set_control_number(host_of(scale), static_cast<Control*>(control),
                     std::exp(static_cast<float>(gtk_range_get_value(scale))));
}

void on_log_spin_changed(GtkSpinButton* spin, gpointer control) {
  GtkRange* scale = GTK_RANGE(record_of(static_cast<Control*>(control))->widget);
  // The spin holds the value and the scale its log, so they are compared in log space.
  const float position = std::log(static_cast<float>(gtk_spin_button_get_value(spin)));
  if (differ(gtk_range_get_value(scale), position)) {
    gtk_range_set_value(scale, position);
  }
}

// Connects a handler only to the widgets of a control that may be set.
void connect(Control* control, GtkWidget* widget, const char* signal, GCallback handler) {
  // Read-only controls get no handlers; make_control_widgets also makes their widgets insensitive.
  if (control->is_writable) {
    g_signal_connect(widget, signal, handler, control);
  }
}

GtkWidget* make_entry(Control* control) {
  GtkWidget* entry = gtk_entry_new();
  connect(control, entry, "activate", G_CALLBACK(on_entry_activate));
  connect(control, entry, "focus-out-event", G_CALLBACK(on_entry_focus_out));
  return entry;
}

GtkWidget* make_file_chooser(Control* control) {
  GtkWidget* button = gtk_file_chooser_button_new("Open File", GTK_FILE_CHOOSER_ACTION_OPEN);
  connect(control, button, "file-set", G_CALLBACK(on_file_set));
  return button;
}

GtkWidget* make_switch(Control* control, float value) {
  GtkWidget* widget = gtk_switch_new();
  gtk_widget_set_halign(widget, GTK_ALIGN_START);
  gtk_widget_set_hexpand(widget, FALSE);
  // Any value other than zero, NaN included, turns the switch on.
  gtk_switch_set_active(GTK_SWITCH(widget), value != 0.0f); // NaN is on
  connect(control, widget, "state-set", G_CALLBACK(on_switch_state_set));
  return widget;
}

GtkWidget* make_combo(Control* control, float value) {
  // Column 0 holds each point's value and column 1 its label, which the text renderer shows.
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_FLOAT, G_TYPE_STRING);
  int active = -1;
  for (size_t i = 0; i < control->points.size(); ++i) {
    const ScalePoint& point = control->points[i];
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, point.value, 1, point.label.c_str(),
                                      -1);
    // The last matching point wins; with no match active stays -1 and the combo starts with
    // nothing selected.
    if (std::fabs(point.value - value) <= FLT_EPSILON) {
      active = static_cast<int>(i);
    }
  }
  GtkWidget* combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
  // The combo keeps its own reference to the store, so it owns it after this.
  g_object_unref(store);
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), cell, TRUE);
  gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), cell, "text", 1, nullptr);
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
  gtk_widget_set_halign(combo, GTK_ALIGN_START);
  gtk_widget_set_hexpand(combo, FALSE);
  connect(control, combo, "changed", G_CALLBACK(on_combo_changed));
  return combo;
}

void make_log_scale(Control* control, float value, ControlWidgets* record) {
  record->logarithmic = true;
  // The scale runs in log space with a step of 0.001: bounds 20 and 20000 give about 2.996 to
  // 9.903.
  record->widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, std::log(control->min),
                                            std::log(control->max), 0.001);
  gtk_scale_set_draw_value(GTK_SCALE(record->widget), FALSE);
  gtk_range_set_value(GTK_RANGE(record->widget), std::log(value));
  // The spin button shows the value itself, with a step of 0.000001.
  record->spin = gtk_spin_button_new_with_range(control->min, control->max, 0.000001);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(record->spin), value);
  connect(control, record->widget, "value-changed", G_CALLBACK(on_log_scale_changed));
  connect(control, record->spin, "value-changed", G_CALLBACK(on_log_spin_changed));
}

// A control without a bound may take any finite number.
GtkWidget* make_unbounded_spin(Control* control, float value) {
  // Page size 0 because no scale goes with it; the arrows step by 1 and page by 10.
  GtkAdjustment* adjustment = gtk_adjustment_new(value, -FLT_MAX, FLT_MAX, 1.0, 10.0, 0.0);
  // Integers show no decimals; other values show 7.
  GtkWidget* spin = gtk_spin_button_new(adjustment, 1.0, control->is_integer ? 0 : 7);
  connect(control, spin, "value-changed", G_CALLBACK(on_spin_changed));
  return spin;
}

void make_linear_scale(Control* control, float value, ControlWidgets* record) {
  // A non-integer step is one hundredth of the range: bounds 0 and 10 give 0.1.
  const double step = control->is_integer ? 1.0 : (control->max - control->min) / 100.0;
  GtkWidget* scale =
      gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, control->min, control->max, step);
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  gtk_widget_set_hexpand(scale, TRUE);
  gtk_widget_set_halign(scale, GTK_ALIGN_FILL);
  // Each scale point becomes a labelled mark above the scale.
  for (const ScalePoint& point : control->points) {
    gchar* markup =
        g_markup_printf_escaped("<span font_size=\"small\">%s</span>", point.label.c_str());
    gtk_scale_add_mark(GTK_SCALE(scale), point.value, GTK_POS_TOP, markup);
    g_free(markup);
  }
  record->widget = scale;
  record->spin = gtk_spin_button_new_with_range(control->min, control->max, step);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(record->spin), control->is_integer ? 0 : 7);
  // Initial values are set before the handlers are connected, so building the widgets sends
  // nothing to the host.
  gtk_range_set_value(GTK_RANGE(scale), value);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(record->spin), value);
  connect(control, scale, "value-changed", G_CALLBACK(on_scale_changed));
  connect(control, record->spin, "value-changed", G_CALLBACK(on_scale_spin_changed));
}

// A logarithmic scale needs a range of positive numbers; a control that
// claims to be logarithmic from zero or below gets a linear one instead of
// a scale from minus infinity.
bool has_log_range(const Control* control) {
  // Bounds 0 and 1 fail the first test, bounds 1 and 1 the second; a NaN bound fails both.
  return control->is_logarithmic && control->min > 0.0f && control->max > control->min;
}

} // namespace

ControlWidgets* make_control_widgets(Host* host, Control* control) {
  const LV2_Atom_Forge& forge = host->forge;
  // Every kind gets the value as a float; the entry and file chooser do not use it.
  const auto value = static_cast<float>(control_value_to_double(&control->value, &forge));
  auto* record = new ControlWidgets{};
  control->widget = record; // the scale handlers find their spin button here
  // The order of the tests decides the widget: string and path types come before toggles and
  // enumerations, and the log range before the NaN test, which has_log_range already fails for NaN
  // bounds.
  if (control->value_type == forge.String) {
    record->widget = make_entry(control);
  } else if (control->value_type == forge.Path) {
    record->widget = make_file_chooser(control);
  } else if (control->is_toggle) {
    record->widget = make_switch(control, value);
  } else if (control->is_enumeration) {
    record->widget = make_combo(control, value);
  } else if (has_log_range(control)) {
    make_log_scale(control, value, record);
  } else if (std::isnan(control->min) || std::isnan(control->max)) {
    record->widget = make_unbounded_spin(control, value);
  } else {
    make_linear_scale(control, value, record);
  }
  // A read-only control's widgets are shown but cannot be changed.
  if (!control->is_writable) {
    gtk_widget_set_sensitive(record->widget, FALSE);
    if (record->spin) {
      gtk_widget_set_sensitive(record->spin, FALSE);
    }
  }
  // Tagging the host lets each handler find it through host_of.
  g_object_set_data(G_OBJECT(record->widget), "bexo", host);
  if (record->spin) {
    g_object_set_data(G_OBJECT(record->spin), "bexo", host);
  }
  return record;
}

void set_control_number(Host* host, Control* control, double value) {
  // An 8-aligned body of 8 bytes is large enough for any number body that atom_number_body writes
  // here.
  alignas(8) uint8_t body[8];
  const uint32_t size = atom_number_body(&host->forge, control->value_type, value, body);
  // A zero size means no body was made for this value type, and nothing is sent.
  if (!size) {
    return;
  }
  apply_control_value(host, control, size, control->value_type, body);
  const ControlWidgets* record = record_of(control);
  // Only a control with a spin button is synced; when the edit came from that spin, the values
  // already match and it is left alone.
  if (record && record->spin &&
      differ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(record->spin)), value)) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(record->spin), value);
  }
}
