#include "host/midi_mapping_setup.hpp"

#include "host/host.hpp"
#include "host/host_open.hpp"
#include "state/midi_mappings.hpp"
#include "state/saved_state.hpp"

#include <cstring>
#include <string>

namespace {

// The file a state was read from, or "" for one of another origin (a
// preset of the world's, a plugin's default state).
std::string state_file_of(const LilvState* state) {
  const LilvNode* uri = state ? lilv_state_get_uri(state) : nullptr;
  // lilv hands back any other URI as it is, as if it were a path.
  if (!uri || !lilv_node_is_uri(uri) || std::strncmp(lilv_node_as_uri(uri), "file:", 5) != 0) {
    return {};
  }
  char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
  std::string file = path ? path : "";
  lilv_free(path);
  return file;
}

int log_bad_option(Host* host, const char* option, const std::string& why) {
  host_log(&host->log, LOG_LEVEL_ERROR, "Invalid MIDI mapping `%s': %s", option, why.c_str());
  return HOST_OPEN_BAD_OPTION;
}

} // namespace

int check_midi_map_options(Host* host) {
  for (char** option = host->options.midi_maps; option && *option; ++option) {
    MidiMappingText mapping;
    std::string why;
    if (midi_mapping_parse(*option, &mapping, &why)) {
      return log_bad_option(host, *option, why);
    }
  }
  return 0;
}

int take_start_mappings(Host* host, const LilvState* initial_state) {
  midi_mappings_init(host);
  const std::string file = state_file_of(initial_state);
  std::string saved;
  if (!file.empty() && saved_state_text(file.c_str(), saved_state_midi_map_uri, &saved) == 0) {
    midi_mappings_take_all(host, saved, "the saved state");
  }
  for (char** option = host->options.midi_maps; option && *option; ++option) {
    std::string why;
    if (midi_mapping_take(host, *option, &why)) {
      return log_bad_option(host, *option, why);
    }
  }
  const std::string mappings = midi_mappings_text(host);
  if (!mappings.empty()) {
    host_log(&host->log, LOG_LEVEL_INFO, "MIDI mappings: %s", mappings.c_str());
  }
  midi_mappings_share(host);
  return 0;
}
