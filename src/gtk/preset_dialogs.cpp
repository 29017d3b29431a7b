/*
 * Saves the plugin's state over the current preset's file, and deletes that preset after asking.
 * Before the save, the preset's resource is unloaded from the lilv world; afterwards the new
 * preset's URI is loaded again. When the save fails, the old resource is reloaded instead, so the
 * listed preset stays loadable. Deleting clears host->preset and updates the title, whatever the
 * dialog's answer.
 */
#include "gtk/preset_dialogs.hpp"

#include "base/log.hpp"
#include "gtk/bexo_gtk.hpp"
#include "gtk/main_window.hpp"
#include "gtk/preset_file.hpp"
#include "gtk/presets_menu.hpp"
#include "host/host.hpp"
#include "state/state.hpp"

#include <cstring>
#include <gtk/gtk.h>
#include <lilv/lilv.h>
#include <string>

namespace {

const char* label_of(const LilvState* state) {
  // The label may be null for a preset that has none; "" keeps both the std::string copy and the
  // %s below from receiving null.
  const char* label = lilv_state_get_label(state);
  return label ? label : "";
}

} // namespace

void save_current_preset(Host* host) {
  if (!host->preset || !lilv_state_get_uri(host->preset)) {
    return;
  }
  // Both die with the old state, which the save replaces.
  const std::string label = label_of(host->preset);
  const std::string uri = lilv_node_as_string(lilv_state_get_uri(host->preset));
  const std::string file = current_preset_file(host);
  if (file.empty()) {
    host_log(&host->log, LOG_LEVEL_WARNING, "Unable to determine filename for preset <%s>",
             uri.c_str());
    return;
  }
  // The path comes from a file URI, e.g. "/home/u/.lv2/x.preset.lv2/p.ttl", which splits into dir
  // "/home/u/.lv2/x.preset.lv2/" and name "p.ttl"; with no slash, npos + 1 wraps to 0, giving an
  // empty dir and the whole path as the name.
  const size_t slash = file.find_last_of('/');
  const std::string dir = file.substr(0, slash + 1);
  const std::string name = file.substr(slash + 1);

  // The URI is held in a node of its own because the save replaces host->preset; unloading before
  // the write keeps the old file's statements from mixing with the new ones when the resource is
  // loaded again.
  const LilvNodePtr old_uri{lilv_new_uri(host->world, uri.c_str())};
  lilv_world_unload_resource(host->world, old_uri.get());
  // A nonzero return means failure; an empty label is passed as null rather than as "".
  if (store_preset(host, dir.c_str(), nullptr, label.empty() ? nullptr : label.c_str(),
                   name.c_str())) {
    host_log(&host->log, LOG_LEVEL_WARNING, "Error saving preset <%s>", uri.c_str());
    // Its file was not replaced: it stays listed, and must stay loadable.
    lilv_world_load_resource(host->world, old_uri.get());
    update_window_title(host);
    return;
  }
  // After a successful save host->preset is the new state, and its URI is what gets loaded.
  lilv_world_load_resource(host->world, lilv_state_get_uri(host->preset));
}

void delete_preset_dialog(Host* host) {
  if (!host->preset) {
    return;
  }
  FrontendApp* app = frontend_app(host);
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog =
      gtk_dialog_new_with_buttons("Delete Preset?", app ? app->window : nullptr, flags, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_ACCEPT, nullptr);
  gchar* text = g_strdup_printf("Delete preset \"%s\" from disk?", label_of(host->preset));
  GtkWidget* label = gtk_label_new(text);
  g_free(text);
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_end(label, 12);
  gtk_widget_set_margin_top(label, 12);
  gtk_widget_set_margin_bottom(label, 12);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_pack_start(GTK_BOX(content), label, TRUE, TRUE, 4);
  gtk_widget_show(label);

  // gtk_dialog_run blocks in a nested loop; closing the dialog gives another response, which
  // counts as Cancel.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    erase_current_preset(host);
    // The presets menu is refilled so that the deleted preset no longer appears.
    refill_presets_menu(host);
  }
  // Cancelling too leaves no current preset: the title drops its name and
  // saving and deleting wait for the next preset.
  lilv_state_free(host->preset);
  host->preset = nullptr;
  update_window_title(host);
  gtk_widget_destroy(dialog);
}
