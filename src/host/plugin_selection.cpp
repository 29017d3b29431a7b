#include "host/plugin_selection.hpp"

#include "host/frontend.hpp"
#include "host/host.hpp"
#include "host/host_open.hpp"
#include "host/ui_binary.hpp"
#include "state/saved_state.hpp"
#include "ui/external_ui.hpp"

#include <cstring>
#include <filesystem>
#include <serd/serd.h>
#include <string>
#include <suil/suil.h>
#include <system_error>
#include <vector>

namespace {

LV2_URID_Map* urid_map(Host* host) {
  return urid_mapper_get_map(host->urid_mapper);
}

const LilvPlugin* plugin_by_uri(Host* host, const char* uri) {
  const LilvNodePtr node{lilv_new_uri(host->world, uri)};
  return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(host->world), node.get());
}

// lilv reads the data file of a plugin or preset only when asked to; a
// state made before that would miss the plugin's default state.
void load_data_of(Host* host, const LilvNode* uri) {
  lilv_world_load_resource(host->world, uri);
}

// The state that `arg` names: by URI (a preset, a saved state, or a
// plugin's default state), by file, or by the directory it was saved in.
// Null after logging why.
LilvState* state_of(Host* host, const char* arg) {
  if (!serd_uri_string_has_scheme(reinterpret_cast<const uint8_t*>(arg))) {
    std::string file = arg;
    std::error_code error;
    if (std::filesystem::is_directory(arg, error)) {
      file = saved_state_file(arg);
      if (file.empty()) {
        host_log(&host->log, LOG_LEVEL_ERROR, "No saved state in \"%s\"", arg);
        return nullptr;
      }
    }
    LilvState* state = lilv_state_new_from_file(host->world, urid_map(host), nullptr, file.c_str());
    if (!state) {
      host_log(&host->log, LOG_LEVEL_ERROR, "Failed to load state \"%s\"", arg);
    }
    return state;
  }
  const LilvNodePtr uri{lilv_new_uri(host->world, arg)};
  load_data_of(host, uri.get());
  LilvState* state = lilv_state_new_from_world(host->world, urid_map(host), uri.get());
  if (!state) {
    host_log(&host->log, LOG_LEVEL_ERROR, "Failed to load state \"%s\"", arg);
  }
  return state;
}

// Whether suil puts `ui` into the front end's native widget type; stores
// the UI's type.  True for a front end with no type to test against.
bool ui_is_native(Host* host, const LilvUI* ui, const LilvNode** type) {
  const char* native = host->frontend->gui_native_ui_type();
  if (!native) {
    return true;
  }
  const LilvNodePtr native_type{lilv_new_uri(host->world, native)};
  return lilv_ui_is_supported(ui, suil_ui_supported, native_type.get(), type) != 0;
}

// The front end embeds a UI of its fallback type itself: only that very
// type will do, none that suil would have to wrap.
unsigned same_type(const char* container_type, const char* ui_type) {
  return std::strcmp(container_type, ui_type) == 0 ? 1 : 0;
}

// Whether the UI's binary links the front end's own toolkit.
bool ui_links_toolkit(Host* host, const LilvUI* ui) {
  const char* toolkit = host->frontend->gui_toolkit_library();
  if (!toolkit) {
    return false;
  }
  char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
  const bool links = binary && binary_needs_library(binary, toolkit);
  lilv_free(binary);
  return links;
}

// Whether `ui` is of the front end's fallback type and can live in its
// process; stores the type.
bool ui_is_fallback(Host* host, const LilvUI* ui, const LilvNode** type) {
  const char* fallback = host->frontend->gui_fallback_ui_type();
  if (!fallback) {
    return false;
  }
  const LilvNodePtr fallback_type{lilv_new_uri(host->world, fallback)};
  const LilvNode* found = nullptr;
  if (!lilv_ui_is_supported(ui, same_type, fallback_type.get(), &found) ||
      ui_links_toolkit(host, ui)) {
    return false;
  }
  *type = found;
  return true;
}

void log_ignored_ui(Host* host, const LilvUI* ui) {
  host_log(&host->log, LOG_LEVEL_INFO, "Ignoring incompatible UI <%s>",
           lilv_node_as_uri(lilv_ui_get_uri(ui)));
  const LilvNodes* classes = lilv_ui_get_classes(ui);
  LILV_FOREACH(nodes, c, classes) {
    host_log(&host->log, LOG_LEVEL_INFO, "Ignored UI type <%s>",
             lilv_node_as_uri(lilv_nodes_get(classes, c)));
  }
}

} // namespace

int choose_plugin(Host* host, const char* arg, LilvState** initial_state) {
  if (arg) {
    *initial_state = state_of(host, arg);
    if (!*initial_state) {
      return HOST_OPEN_NO_PLUGIN;
    }
    const char* plugin_uri = lilv_node_as_uri(lilv_state_get_plugin_uri(*initial_state));
    host->plugin = plugin_by_uri(host, plugin_uri);
    if (!host->plugin) {
      // A saved state or preset outlives the plugin it was made with.
      host_log(&host->log, LOG_LEVEL_ERROR, "Plugin <%s> is not installed", plugin_uri);
      return HOST_OPEN_NO_PLUGIN;
    }
  } else {
    const LilvNodePtr picked{host->frontend->gui_choose_plugin(host->world)};
    if (!picked) {
      host_log(&host->log, LOG_LEVEL_ERROR, "No plugin to open: none was named or chosen");
      return HOST_OPEN_NO_PLUGIN;
    }
    load_data_of(host, picked.get());
    *initial_state = lilv_state_new_from_world(host->world, urid_map(host), picked.get());
    if (!*initial_state) {
      return HOST_OPEN_NO_PLUGIN;
    }
    host->plugin = plugin_by_uri(host, lilv_node_as_uri(picked.get()));
  }
  if (!host->plugin) {
    return HOST_OPEN_NO_PLUGIN;
  }
  host_log(&host->log, LOG_LEVEL_INFO, "Plugin: %s",
           lilv_node_as_uri(lilv_plugin_get_uri(host->plugin)));
  return 0;
}

namespace {

// How well a front end hosts a UI, best first.
enum UiFit { NATIVE, FALLBACK, EXTERNAL, UNFIT };

UiFit ui_fit(Host* host, const LilvUI* ui, const LilvNode** type) {
  if (ui_is_native(host, ui, type)) {
    return NATIVE;
  }
  if (ui_is_fallback(host, ui, type)) {
    return FALLBACK;
  }
  return ui_is_external(ui, type) ? EXTERNAL : UNFIT;
}

void take_ui(Host* host, const LilvUI* ui, const LilvNode* type) {
  host->ui = ui;
  host->ui_type = type;
  host_log(&host->log, LOG_LEVEL_INFO, "UI: %s", lilv_node_as_uri(lilv_ui_get_uri(ui)));
}

// The UI named by the options, which may be of any kind the front end
// hosts.
int take_named_ui(Host* host, const char* uri) {
  const LilvNodePtr node{lilv_new_uri(host->world, uri)};
  const LilvUI* ui = lilv_uis_get_by_uri(host->uis, node.get());
  const LilvNode* type = nullptr;
  if (ui && ui_fit(host, ui, &type) == UNFIT) {
    ui = nullptr;
  }
  if (!ui) {
    host_log(&host->log, LOG_LEVEL_ERROR, "Failed to find UI <%s>", uri);
    return HOST_OPEN_NO_UI;
  }
  take_ui(host, ui, type);
  return 0;
}

} // namespace

// The first UI that goes into the window as it is, else the first that the
// front end embeds as a window of its own making, else the first that opens
// a window of its own.  Every UI passed over is logged.
int choose_ui(Host* host) {
  const HostOptions& options = host->options;
  if (options.generic_ui) {
    return 0;
  }
  if (options.ui_uri) {
    return take_named_ui(host, options.ui_uri);
  }
  if (!host->frontend->gui_native_ui_type()) {
    return 0;
  }
  // In lilv's order; the first native UI ends the search.
  std::vector<const LilvUI*> seen;
  const LilvUI* best = nullptr;
  const LilvNode* best_type = nullptr;
  UiFit best_fit = UNFIT;
  LILV_FOREACH(uis, u, host->uis) {
    const LilvUI* ui = lilv_uis_get(host->uis, u);
    const LilvNode* type = nullptr;
    const UiFit fit = ui_fit(host, ui, &type);
    seen.push_back(ui);
    if (fit < best_fit) {
      best = ui;
      best_type = type;
      best_fit = fit;
    }
    if (fit == NATIVE) {
      break;
    }
  }
  for (const LilvUI* ui : seen) {
    if (ui != best) {
      log_ignored_ui(host, ui);
    }
  }
  if (best) {
    take_ui(host, best, best_type);
  }
  return 0;
}
