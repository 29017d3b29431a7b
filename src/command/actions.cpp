/*
 * Carries out the checked operations behind the text commands and OSC: finding and setting a
 * control from text, listing and loading presets, and saving the state into a folder. Setting
 * parses the text with control_text_parse before anything reaches the plugin, then applies the
 * value and shows it to the window and the plugin's UI. Loading settles the name against the
 * sorted preset list before restore_preset runs, and saving makes the folder absolute and checks
 * its kind before save_state runs. Each refusal goes into `*why` with a status of 1.
 */
#include "command/actions.hpp"

#include "command/control_text.hpp"
#include "host/host.hpp"
#include "state/control.hpp"
#include "state/saved_state.hpp"
#include "state/state.hpp"
#include "ui/ui_update.hpp"
#include "ui/ui_write.hpp"

#include <algorithm>
#include <filesystem>
#include <strings.h>
#include <system_error>

namespace {

// Appends each preset that scan_presets reports to the vector passed as `data`, its URI and label
// as text.
int collect_preset(StateHost*, const LilvNode* preset, const LilvNode* label, void* data) {
  static_cast<std::vector<PresetEntry>*>(data)->push_back(
      {lilv_node_as_uri(preset), lilv_node_as_string(label)});
  return 0;
}

// A preset of the plugin's without a label still loads by its URI.
bool is_related_preset(Host* host, const std::string& uri) {
  // Lists every pset:Preset related to the plugin, labelled or not; the list is the caller's to
  // free.
  LilvNodes* presets = lilv_plugin_get_related(host->plugin, host->nodes.pset_Preset);
  bool found = false;
  LILV_FOREACH(nodes, i, presets) {
    // Once found, the flag stays true, so the loop walks the whole list and the list is freed
    // after it.
    found = found || uri == lilv_node_as_uri(lilv_nodes_get(presets, i));
  }
  lilv_nodes_free(presets);
  return found;
}

// The preset `name` names: by URI, by exact label, or by the one label
// that matches in any case.  Returns 0, or 1 with the reason.
int find_preset(Host* host, const std::string& name, PresetEntry* found, std::string* why) {
  // Exact matches are tried first, in label order: a URI or a label equal to `name` wins even when
  // other labels match it in another case, so "warm" with labels "Warm" and "warm" gives "warm" at
  // once.
  const std::vector<PresetEntry> presets = action_list_presets(host);
  for (const PresetEntry& preset : presets) {
    if (preset.uri == name || preset.label == name) {
      *found = preset;
      return 0;
    }
  }
  // Case-folded matches are counted: "WARM" with labels "Warm" and "warm" finds two and is
  // refused, while "WARM" with only "Warm" loads it.
  std::vector<const PresetEntry*> folded;
  for (const PresetEntry& preset : presets) {
    if (strcasecmp(preset.label.c_str(), name.c_str()) == 0) {
      folded.push_back(&preset);
    }
  }
  if (folded.size() == 1) {
    *found = *folded.front();
    return 0;
  }
  // Only when no label matches in any case is the name tried as the URI of an unlabelled preset,
  // which then serves as its own label.
  if (folded.empty() && is_related_preset(host, name)) {
    *found = {name, name};
    return 0;
  }
  *why = folded.empty() ? "no preset " + quote_name(name)
                        : quote_name(name) + " names several presets: give its URI";
  return 1;
}

// When the path cannot be made absolute, the text is kept as given; otherwise "." and ".." parts
// are dropped, so "/tmp/a/../b" becomes "/tmp/b".
std::string absolute_path(std::string_view dir) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(std::string(dir), error);
  return error ? std::string(dir) : path.lexically_normal().string();
}

} // namespace

Control* action_find_control(Host* host, std::string_view symbol, std::string* why) {
  const std::string name(symbol);
  // An empty symbol is never looked up, and gets its own message.
  Control* control = name.empty() ? nullptr : find_control_by_symbol(&host->controls, name.c_str());
  if (!control) {
    *why = name.empty() ? "a control's symbol is missing" : "no control " + quote_name(name);
  }
  return control;
}

int action_set_control(Host* host, std::string_view symbol, std::string_view text,
                       std::string* why) {
  Control* control = action_find_control(host, symbol, why);
  ControlSetting setting;
  // Parsing refuses before anything is applied, so a bad value leaves the control and the plugin
  // as they were; `setting` then holds the atom type and body to apply.
  if (!control || control_text_parse(host, control, text, &setting, why)) {
    return 1;
  }
  if (apply_control_value(host, control, static_cast<uint32_t>(setting.body.size()), setting.type,
                          setting.body.data())) {
    *why = quote_name(symbol) + " could not take the value: " + host_last_error(&host->log);
    return 1;
  }
  show_value_set_by_host(host, control); // the window and the plugin's UI follow
  return 0;
}

std::vector<PresetEntry> action_list_presets(Host* host) {
  std::vector<PresetEntry> presets;
  scan_presets(host, collect_preset, &presets);
  // Presets with equal labels keep the order scan_presets gave them; labels compare bytewise, so
  // "Z" sorts before "a".
  std::stable_sort(presets.begin(), presets.end(),
                   [](const PresetEntry& a, const PresetEntry& b) { return a.label < b.label; });
  return presets;
}

int action_load_preset(Host* host, std::string_view name, PresetEntry* loaded, std::string* why) {
  if (name.empty()) {
    *why = "a preset's URI or label is missing";
    return 1;
  }
  if (find_preset(host, std::string(name), loaded, why)) {
    return 1;
  }
  LilvNode* uri = lilv_new_uri(host->world, loaded->uri.c_str());
  const int status = restore_preset(host, uri);
  lilv_node_free(uri);
  // A negative status means the preset could not be read; a positive one gets the host's last
  // error as its reason.
  if (status) {
    *why = status < 0 ? "the preset <" + loaded->uri + "> cannot be read"
                      : "the preset was not loaded: " + host_last_error(&host->log);
    return 1;
  }
  return 0;
}

int action_save_state(Host* host, std::string_view dir, std::string* saved, std::string* why) {
  if (dir.empty()) {
    *why = "a folder to save into is missing";
    return 1;
  }
  const std::string path = absolute_path(dir);
  // The folder is checked by the same absolute path that is saved into and reported in `*saved`.
  if (saved_state_dir_kind(path.c_str()) == STATE_DIR_OTHER) {
    *why = "the folder " + quote_name(path) +
           " holds other files; save into a new folder or one that holds a saved state";
    return 1;
  }
  if (save_state(host, path.c_str())) {
    *why = host_last_error(&host->log);
    return 1;
  }
  *saved = path;
  return 0;
}
