/*
 * Builds the generic controls panel: a grid with one row per visible control, under bold headings
 * for the LV2 port groups. Controls are first sorted so that ungrouped ones come first, then those
 * of each group in turn, ordered by group URI. Each row's widgets come from make_control_widgets,
 * with MIDI context menus and a MIDI mark attached. show_control_value later copies a control's
 * current value back into its widget, and free_control_widgets drops every record once the window
 * is gone.
 */
#include "gtk/control_panel.hpp"

#include "base/log.hpp"
#include "base/nodes.hpp"
#include "gtk/control_widgets.hpp"
#include "gtk/midi_learn.hpp"
#include "host/host.hpp"
#include "state/control.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Ungrouped controls first, then the groups in the order of their URIs.
bool group_before(const Control* a, const Control* b) {
  // When either side has no group, a comes first only if it alone is ungrouped; two ungrouped
  // controls compare equal.
  if (!a->group || !b->group) {
    return !a->group && b->group;
  }
  // Two controls of one group compare equal, so the stable sort leaves them in their current
  // order.
  return std::strcmp(lilv_node_as_string(a->group.get()), lilv_node_as_string(b->group.get())) < 0;
}

std::vector<Control*> controls_in_panel_order(const Host* host) {
  std::vector<Control*> controls;
  for (const ControlPtr& control : host->controls.controls) {
    controls.push_back(control.get());
  }
  // stable_sort keeps the host's order among controls of equal rank, such as all controls of one
  // group.
  std::stable_sort(controls.begin(), controls.end(), group_before);
  return controls;
}

GtkWidget* make_group_heading(const Host* host, const LilvNode* group) {
  // The heading uses the group's lv2:name, else its rdfs:label, else the group's URI itself.
  LilvNode* name = lilv_world_get(host->world, group, host->nodes.lv2_name, nullptr);
  if (!name) {
    name = lilv_world_get(host->world, group, host->nodes.rdfs_label, nullptr);
  }
  GtkWidget* label = make_label(lilv_node_as_string(name ? name : group), true, GTK_ALIGN_START);
  lilv_node_free(name);
  return label;
}

void set_tooltip(const Host* host, const Control* control, GtkWidget* widget) {
  if (LilvNode* comment =
          lilv_world_get(host->world, control->node.get(), host->nodes.rdfs_comment, nullptr)) {
    gtk_widget_set_tooltip_text(widget, lilv_node_as_string(comment));
    lilv_node_free(comment);
  }
}

// The label in a box of its own, which a label lacks, for its context
// menu.
GtkWidget* make_row_label(Host* host, Control* control) {
  // Without a label the control's node, as text, is shown instead.
  const LilvNode* text = control->label ? control->label.get() : control->node.get();
  GtkWidget* label = make_label(lilv_node_as_string(text), false, GTK_ALIGN_END);
  gtk_widget_set_margin_end(label, 8);
  GtkWidget* box = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  gtk_container_add(GTK_CONTAINER(box), label);
  gtk_widget_set_halign(box, GTK_ALIGN_END);
  gtk_widget_set_valign(box, GTK_ALIGN_BASELINE);
  attach_midi_menu(host, control, box);
  return box;
}

// One row: the label, then the spin button and its scale, or the widget,
// then the mark of its MIDI mapping.
void attach_control(Host* host, Control* control, GtkGrid* grid, int row) {
  ControlWidgets* record = make_control_widgets(host, control);
  // Only port controls whose index is in range record their widgets on the port as well.
  if (control->type == PORT && control->index < host->num_ports) {
    host->ports[control->index].widget = record;
  }
  gtk_grid_attach(grid, make_row_label(host, control), 0, row, 1, 1);
  // Columns: 0 holds the label, 1 the spin button, 2 its scale, and 3 the MIDI mark; a lone widget
  // spans columns 1 and 2.
  if (record->spin) {
    gtk_grid_attach(grid, record->spin, 1, row, 1, 1);
    gtk_grid_attach(grid, record->widget, 2, row, 1, 1);
  } else {
    gtk_grid_attach(grid, record->widget, 1, row, 2, 1);
  }
  attach_midi_menu(host, control, record->widget);
  attach_midi_menu(host, control, record->spin);
  // When no mark is made, column 3 of the row stays empty.
  record->midi_mark = make_midi_mark(host, control);
  if (record->midi_mark) {
    gtk_grid_attach(grid, record->midi_mark, 3, row, 1, 1);
  }
  set_tooltip(host, control, record->widget);
}

// With nothing to show, the window offers only to close it.
GtkWidget* make_close_button(GtkWindow* window) {
  // build_controls_panel sets the window resizable again when there are rows, so its resizability
  // follows whether any control is shown.
  gtk_window_set_resizable(window, FALSE);
  GtkWidget* button = gtk_button_new_with_label("Close");
  g_signal_connect_swapped(button, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  return button;
}

} // namespace

GtkWidget* make_label(const char* text, bool heading, GtkAlign align) {
  // The text is escaped into the markup, so a name with "<" or "&" shows as written; a plain label
  // gets a colon, so "Gain" shows as "Gain:".
  GtkWidget* label = gtk_label_new(nullptr);
  gchar* markup =
      g_markup_printf_escaped(heading ? "<span font_weight=\"bold\">%s</span>" : "%s:", text);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  gtk_widget_set_halign(label, align);
  gtk_widget_set_valign(label, GTK_ALIGN_BASELINE);
  return label;
}

GtkWidget* build_controls_panel(Host* host, GtkWindow* window) {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  int row = 0;
  // Because the sort puts ungrouped controls first and brings each group's controls together, a
  // heading is added once per group and never above ungrouped rows.
  const LilvNode* last_group = nullptr;
  for (Control* control : controls_in_panel_order(host)) {
    // A skipped control leaves last_group unchanged, so a group split only by hidden controls
    // still gets one heading.
    if (control->is_hidden && !host->options.show_hidden) {
      continue;
    }
    const LilvNode* group = control->group.get();
    if (group && !lilv_node_equals(group, last_group)) {
      gtk_grid_attach(GTK_GRID(grid), make_group_heading(host, group), 0, row++, 4, 1);
    }
    attach_control(host, control, GTK_GRID(grid), row++);
    last_group = group;
  }
  // No row means that no control is visible; the grid was never added to a container, so sinking
  // its floating reference and dropping it destroys it.
  if (row == 0) {
    g_object_ref_sink(grid);
    g_object_unref(grid);
    return make_close_button(window);
  }
  gtk_window_set_resizable(window, TRUE);
  // The MIDI-learn key handler is connected only when there are controls to learn.
  g_signal_connect(window, "key-press-event", G_CALLBACK(midi_learn_key_pressed), host);
  gtk_widget_set_margin_start(grid, 8);
  gtk_widget_set_margin_end(grid, 8);
  gtk_widget_set_hexpand(grid, TRUE);
  gtk_widget_set_halign(grid, GTK_ALIGN_FILL);
  gtk_widget_set_valign(grid, GTK_ALIGN_START);
  gtk_widget_set_vexpand(grid, FALSE);
  return grid;
}

void show_control_value(Host* host, Control* control) {
  // The record is set by make_control_widgets; before the panel is built, or after
  // free_control_widgets, there is nothing to update.
  const auto* record = static_cast<const ControlWidgets*>(control->widget);
  if (!record || !record->widget) {
    return;
  }
  GtkWidget* widget = record->widget;
  const uint32_t type = control->value.type;
  const auto* body = static_cast<const char*>(control_value_body(&control->value));
  // A spin button is also a GtkEntry, so it is excluded here and reaches the numeric branch below.
  if (type == host->forge.String && GTK_IS_ENTRY(widget) && !GTK_IS_SPIN_BUTTON(widget)) {
    gtk_entry_set_text(GTK_ENTRY(widget), body);
    return;
  }
  if (type == host->forge.Path && GTK_IS_FILE_CHOOSER(widget)) {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(widget), body);
    return;
  }
  // Every other value is shown as a number.
  const double x = control_value_to_double(&control->value, &host->forge);
  if (GTK_IS_COMBO_BOX(widget)) {
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget));
    GtkTreeIter iter;
    for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
         valid = gtk_tree_model_iter_next(model, &iter)) {
      float value = 0.0f;
      gtk_tree_model_get(model, &iter, 0, &value, -1);
      // Rows are matched by their float value; when none matches, the combo keeps its current
      // selection.
      if (std::fabs(value - static_cast<float>(x)) <= FLT_EPSILON) {
        gtk_combo_box_set_active_iter(GTK_COMBO_BOX(widget), &iter);
        break;
      }
    }
  } else if (GTK_IS_TOGGLE_BUTTON(widget)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), x > 0.0);
  } else if (GTK_IS_SWITCH(widget)) {
    gtk_switch_set_active(GTK_SWITCH(widget), x > 0.0);
  } else if (GTK_IS_SCALE(widget)) {
    // A logarithmic scale holds the log of the value, so a value of 100 puts it at about 4.605,
    // while its spin button shows 100 itself.
    gtk_range_set_value(GTK_RANGE(widget),
                        record->logarithmic ? std::log(static_cast<float>(x)) : x);
    if (record->spin) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(record->spin), x);
    }
  } else if (GTK_IS_SPIN_BUTTON(widget)) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), x);
  } else {
    host_log(&host->log, LOG_LEVEL_WARNING, "Unknown widget type for value");
  }
}

// Called from on_shutdown before the host closes; afterwards show_control_value finds no record
// and does nothing.
void free_control_widgets(Host* host) {
  for (const ControlPtr& control : host->controls.controls) {
    delete static_cast<ControlWidgets*>(control->widget);
    control->widget = nullptr;
  }
  // The ports held pointers to the same records, so they are cleared too.
  for (Port& port : host->ports) {
    port.widget = nullptr;
  }
}
