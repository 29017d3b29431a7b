/*
 * Drives a plugin UI that opens its own window, through the run, show and hide functions of its
 * widget. The UI learns of the host through ExternalUi's feature, which external_ui_init must fill
 * before the UI is made. on_ui_closed sets closed; external_ui_run reports it once and clears it.
 * visible gates run and hide.
 */
#include "ui/external_ui.hpp"

#include "ui/ui_host.hpp"

#include <cstring>

namespace {

// The controller the UI was made with is the UiHost (plugin_ui_create).
// The UI may call this from inside its run function; the update that
// called run handles it.
void on_ui_closed(LV2UI_Controller controller) {
  // The cast holds because the UI was made with the UiHost as its controller.
  ExternalUi& ui = static_cast<UiHost*>(controller)->external_ui;
  ui.visible = false;
  ui.closed = true;
}

} // namespace

bool ui_is_external(const LilvUI* ui, const LilvNode** type) {
  const LilvNodes* classes = lilv_ui_get_classes(ui);
  LILV_FOREACH(nodes, c, classes) {
    const LilvNode* node = lilv_nodes_get(classes, c);
    if (is_external_ui_type(lilv_node_as_uri(node))) {
      *type = node;
      return true;
    }
  }
  return false;
}

bool is_external_ui_type(const char* uri) {
  return uri && (std::strcmp(uri, external_ui_kx_type) == 0 ||
                 std::strcmp(uri, external_ui_old_type) == 0);
}

void external_ui_init(ExternalUi* ui, const char* human_id) {
  ui->human_id = human_id ? human_id : "";
  // The feature's title points into human_id, so human_id must stay unchanged while the UI lives.
  ui->feature = {on_ui_closed, ui->human_id.c_str()};
}

bool external_ui_exists(const UiHost* host) {
  return host->external_ui.widget != nullptr;
}

void external_ui_show(UiHost* host) {
  ExternalUi& ui = host->external_ui;
  if (ui.widget) {
    ui.widget->show(ui.widget);
    ui.visible = true;
    ui.closed = false;
  }
}

void external_ui_hide(UiHost* host) {
  ExternalUi& ui = host->external_ui;
  if (ui.widget && ui.visible) {
    ui.widget->hide(ui.widget);
    ui.visible = false;
  }
}

bool external_ui_run(UiHost* host) {
  ExternalUi& ui = host->external_ui;
  if (ui.widget && ui.visible) {
    ui.widget->run(ui.widget);
  }
  const bool closed = ui.closed;
  ui.closed = false;
  return closed;
}
