/*
 * Builds and refreshes the MIDI Controls window. It has a grid of each control mapped to a
 * controller with a Remove button, a combo of controls a controller may drive with a Learn button,
 * and a status line naming the control whose learning is pending. A MidiDialog record holds these
 * parts; it is stored on the window as "bexo-midi-dialog" so refresh_midi_controls_dialog can
 * reach it, and freed on destroy, which also clears FrontendApp's midi_window. Learn and Remove
 * change the mappings and then call show_midi_mappings. A refresh rebuilds the grid and the status
 * from the host's current state.
 */
#include "gtk/midi_controls_dialog.hpp"

#include "engine/midi_map.hpp"
#include "gtk/bexo_gtk.hpp"
#include "gtk/midi_learn.hpp"
#include "host/host.hpp"
#include "state/control.hpp"
#include "state/midi_mappings.hpp"

#include <string>

namespace {

// The window's parts, owned by the window.
struct MidiDialog {
  // Used to reach the controls, the mappings and FrontendApp.
  Host* host;
  GtkWidget* list;     ///< The grid of mappings, remade on each refresh.
  GtkWidget* controls; ///< The controls a controller can drive, by target.
  GtkWidget* status;   ///< What learning waits for.
};

// Prefers the label, then the symbol, and yields an empty string when the control has neither.
std::string name_of(const Control* control) {
  const LilvNode* name = control->label ? control->label.get() : control->symbol.get();
  return name ? lilv_node_as_string(name) : "";
}

void remove_chosen(GtkButton* button, gpointer data) {
  auto* host = static_cast<Host*>(data);
  // The button carries a target number set by fill_list, not a Control pointer. If that number no
  // longer names a control, nothing is forgotten and the list is not refreshed.
  const auto target = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), "bexo-target"));
  if (Control* control = midi_target_control(host, target)) {
    midi_mapping_forget(host, control); // a failure says why in the log
    show_midi_mappings(host);
  }
}

GtkWidget* cell(const std::string& text, bool heading) {
  GtkWidget* label = gtk_label_new(nullptr);
  // The text is escaped before it becomes markup, so a name containing < or & shows as written;
  // headings are bold.
  gchar* markup = g_markup_printf_escaped(heading ? "<b>%s</b>" : "%s", text.c_str());
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

// One row per mapped control, in the controls' order.
void fill_list(MidiDialog* dialog) {
  Host* host = dialog->host;
  GtkGrid* grid = GTK_GRID(dialog->list);
  // Every old cell, headings included, is destroyed first, so repeated refreshes never pile up
  // rows.
  gtk_container_foreach(
      GTK_CONTAINER(grid), [](GtkWidget* w, gpointer) { gtk_widget_destroy(w); }, nullptr);
  // Data rows start below the headings in row 0; a row still at 1 after the loop means no control
  // was mapped.
  int row = 1;
  gtk_grid_attach(grid, cell("Control", true), 0, 0, 1, 1);
  gtk_grid_attach(grid, cell("Controller", true), 1, 0, 1, 1);
  for (const ControlPtr& control : host->controls.controls) {
    const MidiBinding binding = midi_mapping_of(host, control.get());
    // A control with no controller gets no row.
    if (binding.controller == midi_none) {
      continue;
    }
    GtkWidget* remove = gtk_button_new_with_label("Remove");
    g_object_set_data(G_OBJECT(remove), "bexo-target",
                      GUINT_TO_POINTER(midi_target_of(host, control.get())));
    g_signal_connect(remove, "clicked", G_CALLBACK(remove_chosen), host);
    gtk_grid_attach(grid, cell(name_of(control.get()), false), 0, row, 1, 1);
    gtk_grid_attach(grid, cell(midi_binding_label(binding), false), 1, row, 1, 1);
    // row advances only for shown rows, so the grid has no gaps.
    gtk_grid_attach(grid, remove, 2, row++, 1, 1);
  }
  if (row == 1) {
    // The placeholder spans all three columns, the Remove column included.
    gtk_grid_attach(grid, cell("No control is mapped to a MIDI controller yet.", false), 0, 1, 3,
                    1);
  }
  // New cells are created hidden, so the grid is shown again after every rebuild.
  gtk_widget_show_all(dialog->list);
}

void show_status(MidiDialog* dialog) {
  const Control* learning = midi_mapping_learning(dialog->host);
  const std::string text =
      learning ? name_of(learning) + ": " + midi_learning_label : std::string();
  gtk_label_set_text(GTK_LABEL(dialog->status), text.c_str());
}

void learn_chosen(GtkButton*, gpointer data) {
  auto* dialog = static_cast<MidiDialog*>(data);
  const gchar* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(dialog->controls));
  // The combo ids are the decimal target numbers written by make_learn_row. With nothing selected
  // the id is null and the click does nothing.
  Control* control = id ? midi_target_control(dialog->host, std::stoul(id)) : nullptr;
  if (control) {
    midi_mapping_learn(dialog->host, control);
    show_midi_mappings(dialog->host);
  }
}

GtkWidget* make_learn_row(MidiDialog* dialog) {
  Host* host = dialog->host;
  dialog->controls = gtk_combo_box_text_new();
  for (const ControlPtr& control : host->controls.controls) {
    // Only controls for which midi_target_refusal gives nothing are offered, so the combo lists
    // just drivable controls.
    if (!midi_target_refusal(host, control.get())) {
      const std::string id = std::to_string(midi_target_of(host, control.get()));
      gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(dialog->controls), id.c_str(),
                                name_of(control.get()).c_str());
    }
  }
  // Selects the first entry. With an empty combo nothing is active, and Learn then does nothing.
  gtk_combo_box_set_active(GTK_COMBO_BOX(dialog->controls), 0);
  GtkWidget* learn = gtk_button_new_with_mnemonic("_Learn");
  g_signal_connect(learn, "clicked", G_CALLBACK(learn_chosen), dialog);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_pack_start(GTK_BOX(row), cell("Map", false), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), dialog->controls, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), learn, FALSE, FALSE, 0);
  return row;
}

// Escape stops learning first, and closes the window only when nothing
// waits.
gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* dialog = static_cast<MidiDialog*>(data);
  if (event->keyval != GDK_KEY_Escape) {
    return FALSE;
  }
  // TRUE is returned either way, so Escape is never passed on to other handlers.
  if (!midi_learn_key_pressed(window, event, dialog->host)) {
    gtk_widget_destroy(window);
  }
  return TRUE;
}

// The only place the record is freed. Clearing midi_window lets show_midi_controls_dialog build a
// fresh window next time; a null app is tolerated.
void on_destroy(GtkWidget*, gpointer data) {
  auto* dialog = static_cast<MidiDialog*>(data);
  FrontendApp* app = frontend_app(dialog->host);
  if (app) {
    app->midi_window = nullptr;
  }
  delete dialog;
}

GtkWindow* make_window(Host* host) {
  FrontendApp* app = frontend_app(host);
  // controls stays null until make_learn_row fills it below.
  auto* dialog = new MidiDialog{host, gtk_grid_new(), nullptr, gtk_label_new(nullptr)};
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "MIDI Controls");
  // Kept above the main window and destroyed with it, which runs on_destroy.
  gtk_window_set_transient_for(GTK_WINDOW(window), app->window);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  gtk_grid_set_row_spacing(GTK_GRID(dialog->list), 4);
  gtk_grid_set_column_spacing(GTK_GRID(dialog->list), 16);
  gtk_widget_set_halign(dialog->status, GTK_ALIGN_START);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(box), dialog->list, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), make_learn_row(dialog), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), dialog->status, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  // Stored on the window so that refresh_midi_controls_dialog can find the record from midi_window
  // alone.
  g_object_set_data(G_OBJECT(window), "bexo-midi-dialog", dialog);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), dialog);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), dialog);
  // Filled only after the list and status widgets are packed.
  fill_list(dialog);
  show_status(dialog);
  return GTK_WINDOW(window);
}

} // namespace

void show_midi_controls_dialog(Host* host) {
  FrontendApp* app = frontend_app(host);
  if (!app->midi_window) {
    app->midi_window = make_window(host);
  }
  // show_all is needed because make_window never shows its widgets.
  gtk_widget_show_all(GTK_WIDGET(app->midi_window));
  gtk_window_present(app->midi_window);
}

void refresh_midi_controls_dialog(Host* host) {
  FrontendApp* app = frontend_app(host);
  // Does nothing while no window is open, so callers may call it whenever mappings change.
  if (!app || !app->midi_window) {
    return;
  }
  auto* dialog =
      static_cast<MidiDialog*>(g_object_get_data(G_OBJECT(app->midi_window), "bexo-midi-dialog"));
  fill_list(dialog);
  show_status(dialog);
}
