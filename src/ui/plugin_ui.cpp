/*
 * Creates and drives the plugin's own UI, either in this process through suil (plugin_ui_create)
 * or in a UI process (plugin_ui_start_process). The remaining functions dispatch on whichever of
 * ui_instance or ui_process is set, with ui_instance checked first. plugin_ui_create fills
 * host->ui_features before suil_instance_new, because the feature list points into that struct and
 * into the host's own features. suil calls back through write_from_ui and index_of_symbol with the
 * UiHost as controller. The periodic work goes through plugin_ui_idle for an unwrapped UI and
 * plugin_ui_serve_process for a UI process.
 */
#include "ui/plugin_ui.hpp"

#include "base/log.hpp"
#include "base/nodes.hpp"
#include "ui/ui_host.hpp"
#include "ui/ui_write.hpp"

#include <cstring>
#include <lilv/lilv.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <memory>
#include <suil/suil.h>

namespace {

// Frees paths from lilv_file_uri_parse with lilv_free when they go out of scope.
struct LilvFree {
  void operator()(char* path) const { lilv_free(path); }
};
using LilvPath = std::unique_ptr<char, LilvFree>;

bool ui_has_optional_feature(LilvWorld* world, const LilvUI* ui, const char* feature_uri) {
  const LilvNodePtr optional{lilv_new_uri(world, LV2_CORE__optionalFeature)};
  const LilvNodePtr feature{lilv_new_uri(world, feature_uri)};
  LilvNodes* found =
      lilv_world_find_nodes(world, lilv_ui_get_uri(ui), optional.get(), feature.get());
  // Asks whether the UI's URI has an lv2:optionalFeature statement naming the feature; a null
  // result counts as absent.
  const bool has = found && lilv_nodes_size(found) > 0;
  lilv_nodes_free(found);
  return has;
}

// suil's callbacks; the controller is the UiHost.
void write_from_ui(SuilController controller, uint32_t port_index, uint32_t buffer_size,
                   uint32_t protocol, const void* buffer) {
  // The controller is the UiHost because plugin_ui_create passes the host as suil's controller.
  plugin_ui_write(static_cast<UiHost*>(controller), port_index, buffer_size, protocol, buffer);
}

uint32_t index_of_symbol(SuilController controller, const char* symbol) {
  return port_index_by_symbol(static_cast<UiHost*>(controller), symbol);
}

// The features made for the UI itself, and the list it is given: an
// external UI has no parent to go into but is told how to say its window
// was closed; a front end that embeds the UI's window itself offers the
// resize feature.
void make_ui_features(UiHost* host, void* parent, bool external) {
  // Each feature points into the host, so the host must outlive the UI instance.
  PluginUiFeatures& own = host->ui_features;
  own.parent = {LV2_UI__parent, parent};
  own.instance_access = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(host->process.instance)};
  own.data_access = {LV2_DATA_ACCESS_URI, &host->features.data_access};
  own.idle_interface = {LV2_UI__idleInterface, nullptr};
  own.resize = {LV2_UI__resize, &host->parent_resize};
  own.external_ui_host = {external_ui_kx_host, &host->external_ui.feature};
  own.old_external_ui_host = {external_ui_old_host, &host->external_ui.feature};

  PluginFeatures& features = host->features;
  // The array has 13 slots and at most 12 adds follow, so the last slot always stays null and ends
  // the list.
  own.list = {}; // what is not added stays null, and ends the list
  size_t n = 0;
  const auto add = [&](const LV2_Feature* feature, bool wanted = true) {
    if (wanted) {
      own.list[n++] = feature;
    }
  };
  add(&features.map_feature);
  add(&features.unmap_feature);
  add(&own.instance_access);
  add(&own.data_access);
  add(&features.log_feature);
  // An external UI opens its own window and gets no parent.
  add(&own.parent, !external);
  add(&features.options_feature);
  add(&own.idle_interface);
  // request_value is offered only when the front end installed a request function.
  add(&features.request_value_feature, features.request_value.request != nullptr);
  // Resize is offered only to an embedded UI, and only when the front end set ui_resize.
  add(&own.resize, !external && host->parent_resize.ui_resize != nullptr);
  // Both external-UI host URIs carry the same data, so either form of the extension finds
  // on_ui_closed.
  add(&own.external_ui_host, external);
  add(&own.old_external_ui_host, external);
}

} // namespace

void plugin_ui_create(UiHost* host, const char* container_type, void* parent) {
  host->ui_host = suil_host_new(write_from_ui, index_of_symbol, nullptr, nullptr);
  // An external UI opens its own window: suil loads it as it is, with the
  // host features that tell it how to say its window was closed.
  const char* ui_type = lilv_node_as_uri(host->ui_type);
  const bool external = is_external_ui_type(ui_type);
  if (external) {
    // Making the container type the UI's own type loads an external UI with no wrapper.
    container_type = ui_type;
    const LilvNodePtr name{lilv_plugin_get_name(host->plugin)};
    // Without a plugin name the title becomes the empty string.
    external_ui_init(&host->external_ui, name ? lilv_node_as_string(name.get()) : nullptr);
  }
  // The features must exist before suil_instance_new, which receives their list.
  make_ui_features(host, parent, external);

  const LilvPath bundle{
      lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(host->ui)), nullptr)};
  const LilvPath binary{
      lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(host->ui)), nullptr)};
  // The bundle and binary paths are freed when this function returns.
  host->ui_instance =
      suil_instance_new(host->ui_host, static_cast<SuilController>(host), container_type,
                        lilv_node_as_uri(lilv_plugin_get_uri(host->plugin)),
                        lilv_node_as_uri(lilv_ui_get_uri(host->ui)), ui_type, bundle.get(),
                        binary.get(), host->ui_features.list.data());
  // On failure ui_instance stays null and ui_host remains; the front end falls back to the generic
  // panel.
  if (!host->ui_instance) {
    return;
  }
  // MIDI reading is switched on only once a UI really exists.
  host->process.ui_reads_midi.store(true); // a UI may show notes, as a keyboard does
  if (external) {
    host->external_ui.widget =
        static_cast<ExternalUiWidget*>(suil_instance_get_widget(host->ui_instance));
  } else if (std::strcmp(container_type, ui_type) == 0) {
    // Unwrapped, nobody but the host drives the UI's idle interface (a
    // wrapper of suil's drives it itself).
    host->ui_idle = static_cast<const LV2UI_Idle_Interface*>(
        suil_instance_extension_data(host->ui_instance, LV2_UI__idleInterface));
  }
}

int plugin_ui_start_process(UiHost* host, unsigned long parent, UiProcessHooks hooks,
                            UiReady* ready) {
  // A UI type without a helper yields null, and the call fails with 1 without making a process.
  const char* helper = ui_process_helper(lilv_node_as_uri(host->ui_type));
  host->ui_process = helper ? ui_process_new(host, helper, parent, hooks, ready) : nullptr;
  if (!host->ui_process) {
    return 1;
  }
  host_log(&host->log, LOG_LEVEL_INFO,
           "The plugin's UI <%s> runs in a process of its own, without instance-access or "
           "data-access",
           lilv_node_as_uri(lilv_ui_get_uri(host->ui)));
  host->process.ui_reads_midi.store(true);
  return 0;
}

void plugin_ui_serve_process(UiHost* host) {
  UiProcess* process = host->ui_process;
  // ui_process_update returning true means the process ended.
  if (process && ui_process_update(process)) {
    const UiProcessHooks hooks = ui_process_hooks(process);
    if (hooks.ended) {
      hooks.ended(hooks.data);
    }
    plugin_ui_end_process(host); // unless the hook did
  }
}

void plugin_ui_end_process(UiHost* host) {
  ui_process_free(host->ui_process);
  host->ui_process = nullptr;
}

bool plugin_ui_exists(const UiHost* host) {
  return host->ui_instance || host->ui_process;
}

void plugin_ui_port_event(UiHost* host, uint32_t port_index, uint32_t buffer_size,
                          uint32_t protocol, const void* buffer) {
  if (host->ui_instance) {
    // An in-process UI takes precedence when both could be set.
    suil_instance_port_event(host->ui_instance, port_index, buffer_size, protocol, buffer);
  } else if (host->ui_process) {
    ui_process_port_event(host->ui_process, port_index, buffer_size, protocol, buffer);
  }
}

void plugin_ui_window_resized(UiHost* host, int width, int height) {
  if (host->ui_process) {
    ui_process_set_size(host->ui_process, static_cast<uint32_t>(width),
                        static_cast<uint32_t>(height));
    return;
  }
  if (!host->ui_instance) {
    return;
  }
  // This is the UI's own resize interface, asked from the instance, not parent_resize, which the
  // host offers to the UI.
  const auto* resize = static_cast<const LV2UI_Resize*>(
      suil_instance_extension_data(host->ui_instance, LV2_UI__resize));
  if (resize && resize->ui_resize) {
    resize->ui_resize(suil_instance_get_handle(host->ui_instance), width, height);
  }
}

void warn_without_plugin_ui(UiHost* host) {
  if (host->ui && !plugin_ui_exists(host)) {
    host_log(&host->log, LOG_LEVEL_WARNING,
             "Could not make the plugin's UI <%s>: showing the generic panel",
             lilv_node_as_uri(lilv_ui_get_uri(host->ui)));
  }
}

void plugin_ui_idle(UiHost* host) {
  // A nonzero return from idle means the UI closed; clearing ui_idle stops all later calls.
  if (host->ui_idle && host->ui_idle->idle &&
      host->ui_idle->idle(suil_instance_get_handle(host->ui_instance))) {
    host->ui_idle = nullptr; // the UI says it is closed: no more calls
  }
}

bool plugin_ui_resizable(LilvWorld* world, const LilvUI* ui) {
  // A null UI yields false before lilv is asked.
  return ui && !ui_has_optional_feature(world, ui, LV2_UI__fixedSize) &&
         !ui_has_optional_feature(world, ui, LV2_UI__noUserResize);
}

uint32_t port_index_by_symbol(UiHost* host, const char* symbol) {
  const Port* port = find_port_by_symbol(host, symbol);
  return port ? port->index : UINT32_MAX;
}
