/*
 * Turns the current preset's URI into a local path. That path is what makes a preset savable, when
 * any file: URI parses, and deletable, when the bundle's manifest.ttl is writable.
 */
#include "gtk/preset_file.hpp"

#include "host/host.hpp"

#include <cstring>
#include <lilv/lilv.h>
#include <unistd.h>

std::string current_preset_file(const Host* host) {
  const LilvNode* uri = host->preset ? lilv_state_get_uri(host->preset) : nullptr;
  if (!uri || std::strncmp(lilv_node_as_string(uri), "file:", 5) != 0) {
    return {};
  }
  char* path = lilv_file_uri_parse(lilv_node_as_string(uri), nullptr);
  std::string result = path ? path : "";
  lilv_free(path);
  return result;
}

bool preset_is_file(const Host* host) {
  return !current_preset_file(host).empty();
}

bool preset_is_deletable(const Host* host) {
  const std::string path = current_preset_file(host);
  if (path.empty()) {
    return false;
  }
  const std::string manifest = path.substr(0, path.find_last_of('/') + 1) + "manifest.ttl";
  // The manifest is the one in the preset file's own directory, checked for write access.
  return access(manifest.c_str(), W_OK) == 0;
}
