#include "host/plugin_selection.hpp"

#include "host/frontend.hpp"
#include "host/host.hpp"
#include "host/host_open.hpp"
#include "host/ui_binary.hpp"
#include "state/saved_state.hpp"
#include "ui/external_ui.hpp"
#include "ui/toolkit_module.hpp"
#include "ui/ui_process.hpp"

#include <cstring>
#include <filesystem>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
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

// How well a front end hosts a UI, best first: in its process, then in a
// UI process with its window in the front end's, then in a window of its
// own.
enum UiFit { NATIVE, EMBEDDED, APART, EXTERNAL, UNFIT };

// What the front end can make of one UI: how it fits, as which type, and
// for an unfit UI why not.
struct UiVerdict {
  UiFit fit = UNFIT;
  const LilvNode* type = nullptr;
  std::string why;
};

// The front end embeds a UI of its own types itself: only that very type
// will do, none that suil would have to wrap.
unsigned same_type(const char* container_type, const char* ui_type) {
  return std::strcmp(container_type, ui_type) == 0 ? 1 : 0;
}

// The toolkit library of the front end's that the UI's binary links, or
// null.
const char* linked_toolkit(Host* host, const LilvUI* ui) {
  const char* toolkit = host->frontend->gui_toolkit_library();
  if (!toolkit) {
    return nullptr;
  }
  char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
  const bool links = binary && binary_needs_library(binary, toolkit);
  lilv_free(binary);
  return links ? toolkit : nullptr;
}

// A type the front end can host, unless it refuses it just now.
UiVerdict fitting(Host* host, UiFit fit, const LilvNode* type) {
  const char* refusal = host->frontend->gui_ui_type_refusal(lilv_node_as_uri(type));
  if (refusal) {
    return {UNFIT, type, refusal};
  }
  return {fit, type, {}};
}

UiVerdict native_verdict(Host* host, const LilvUI* ui) {
  const LilvNodePtr native{lilv_new_uri(host->world, host->frontend->gui_native_ui_type())};
  const LilvNode* type = nullptr;
  if (!lilv_ui_is_supported(ui, suil_ui_supported, native.get(), &type)) {
    return {};
  }
  return fitting(host, NATIVE, type);
}

// Of the types the front end embeds itself, the first the UI is of.
UiVerdict embedded_verdict(Host* host, const LilvUI* ui) {
  const char* const* types = host->frontend->gui_embedded_ui_types();
  for (; types && *types; ++types) {
    const LilvNodePtr embedded{lilv_new_uri(host->world, *types)};
    const LilvNode* type = nullptr;
    if (!lilv_ui_is_supported(ui, same_type, embedded.get(), &type)) {
      continue;
    }
    if (const char* toolkit = linked_toolkit(host, ui)) {
      return {UNFIT, type,
              std::string("its binary links ") + toolkit +
                  "*, a toolkit that this program runs already"};
    }
    return fitting(host, EMBEDDED, type);
  }
  return {};
}

// The first host feature that a UI in a process of its own cannot have and
// `ui` requires, or null.
const char* apart_missing_feature(Host* host, const LilvUI* ui) {
  const LilvNodePtr required{lilv_new_uri(host->world, LV2_CORE__requiredFeature)};
  for (const char* feature : {LV2_INSTANCE_ACCESS_URI, LV2_DATA_ACCESS_URI}) {
    const LilvNodePtr node{lilv_new_uri(host->world, feature)};
    if (lilv_world_ask(host->world, lilv_ui_get_uri(ui), required.get(), node.get())) {
      return feature;
    }
  }
  return nullptr;
}

// Whether a helper program runs `ui` in a process of its own.  No type
// when none runs UIs of its types, or the front end shows no window of
// another process.
UiVerdict apart_verdict(Host* host, const LilvUI* ui) {
  if (host->frontend->gui_ui_process_refusal()) {
    return {};
  }
  LILV_FOREACH(nodes, i, lilv_ui_get_classes(ui)) {
    const LilvNode* type = lilv_nodes_get(lilv_ui_get_classes(ui), i);
    const char* helper = ui_process_helper(lilv_node_as_uri(type));
    if (!helper) {
      continue;
    }
    if (!toolkit_helper_exists(helper)) {
      return {UNFIT, type, std::string("its helper program ") + helper + " is not installed"};
    }
    if (const char* feature = apart_missing_feature(host, ui)) {
      return {UNFIT, type,
              std::string("it requires <") + feature +
                  ">, which a UI in a process of its own cannot have"};
    }
    return {APART, type, {}};
  }
  return {};
}

// Whether the front end hosts `ui` in its own process.
UiVerdict in_process_verdict(Host* host, const LilvUI* ui) {
  const UiVerdict verdict = native_verdict(host, ui);
  return verdict.fit != UNFIT || verdict.type ? verdict : embedded_verdict(host, ui);
}

UiVerdict judge_ui(Host* host, const LilvUI* ui) {
  UiVerdict verdict = in_process_verdict(host, ui);
  if (verdict.fit != UNFIT) {
    return verdict;
  }
  const UiVerdict apart = apart_verdict(host, ui);
  if (apart.fit != UNFIT) {
    return apart;
  }
  if (verdict.type) {
    if (apart.type) {
      verdict.why += ", and " + apart.why;
    }
    return verdict;
  }
  if (apart.type) {
    // Why the front end would not take it in its own process either.
    const char* refusal = host->frontend->gui_ui_type_refusal(lilv_node_as_uri(apart.type));
    return {UNFIT, apart.type, refusal ? refusal + (", and " + apart.why) : apart.why};
  }
  const LilvNode* type = nullptr;
  if (ui_is_external(ui, &type)) {
    return fitting(host, EXTERNAL, type);
  }
  // The front end may know better why it shows none of this type.
  const LilvNodes* classes = lilv_ui_get_classes(ui);
  const LilvNode* first = lilv_nodes_size(classes) ? lilv_nodes_get_first(classes) : nullptr;
  const char* type_uri = first ? lilv_node_as_uri(first) : "";
  const char* refusal = host->frontend->gui_ui_type_refusal(type_uri);
  return {UNFIT, first,
          refusal ? refusal : std::string("this program shows no UI of type <") + type_uri + ">"};
}

const char* uri_of(const LilvUI* ui) {
  return lilv_node_as_uri(lilv_ui_get_uri(ui));
}

void take_ui(Host* host, const LilvUI* ui, const UiVerdict& verdict) {
  host->ui = ui;
  host->ui_type = verdict.type;
  host->ui_runs_apart = verdict.fit == APART;
  host_log(&host->log, LOG_LEVEL_INFO, "UI: %s", uri_of(ui));
}

// The UI named by the options, which may be of any kind the front end
// hosts.
int take_named_ui(Host* host, const char* uri) {
  const LilvNodePtr node{lilv_new_uri(host->world, uri)};
  const LilvUI* ui = lilv_uis_get_by_uri(host->uis, node.get());
  const UiVerdict verdict = ui ? judge_ui(host, ui) : UiVerdict{};
  if (verdict.fit == UNFIT) {
    host_log(&host->log, LOG_LEVEL_ERROR, "Failed to find UI <%s>", uri);
    if (ui) {
      host_log(&host->log, LOG_LEVEL_INFO, "UI <%s> cannot be shown: %s", uri, verdict.why.c_str());
    }
    return HOST_OPEN_NO_UI;
  }
  take_ui(host, ui, verdict);
  return 0;
}

struct SeenUi {
  const LilvUI* ui;
  UiVerdict verdict;
};

void log_passed_over(Host* host, const SeenUi& seen, const LilvUI* chosen) {
  if (seen.verdict.fit == UNFIT) {
    host_log(&host->log, LOG_LEVEL_INFO, "Ignoring incompatible UI <%s>: %s", uri_of(seen.ui),
             seen.verdict.why.c_str());
  } else {
    host_log(&host->log, LOG_LEVEL_INFO, "Passing over UI <%s>: <%s> fits this program better",
             uri_of(seen.ui), uri_of(chosen));
  }
}

} // namespace

// The UIs in lilv's order, the best kind first: one that goes into the
// window through suil, one the front end embeds itself, one in a UI
// process, one with a window of its own.  The first native UI ends the search; every UI seen and
// not taken is logged once, with why.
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
  std::vector<SeenUi> seen;
  const SeenUi* best = nullptr;
  LILV_FOREACH(uis, u, host->uis) {
    seen.push_back({lilv_uis_get(host->uis, u), judge_ui(host, lilv_uis_get(host->uis, u))});
    if (seen.back().verdict.fit == NATIVE) {
      break;
    }
  }
  for (const SeenUi& candidate : seen) {
    if (candidate.verdict.fit != UNFIT && (!best || candidate.verdict.fit < best->verdict.fit)) {
      best = &candidate;
    }
  }
  for (const SeenUi& candidate : seen) {
    if (&candidate != best) {
      log_passed_over(host, candidate, best ? best->ui : nullptr);
    }
  }
  if (best) {
    take_ui(host, best->ui, best->verdict);
  }
  return 0;
}
