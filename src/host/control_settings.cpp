#include "host/control_settings.hpp"

#include "engine/message.hpp"
#include "host/host.hpp"
#include "state/control.hpp"
#include "ui/ui_write.hpp"

#include <array>
#include <cstdio>

namespace {

// The initial state's values wait in process_ring for the UI side, which
// would take them as the controls' values after these settings were made:
// a setting made while the plugin is paused follows them there, so that
// the UI side ends at the value the plugin runs with.
void tell_ui_side_while_paused(Host* host, const Control* control, float value) {
  ProcessState* process = &host->process;
  if (control->type == PORT && process->run_state.load() == PAUSED &&
      ring_write_control(process->process_ring, control->index, value)) {
    host_log(&host->log, LOG_LEVEL_WARNING, "The window may not show `%s' as set",
             lilv_node_as_string(control->symbol.get()));
  }
}

} // namespace

void apply_control_settings(Host* host) {
  if (!host->options.controls) {
    return;
  }
  for (char** setting = host->options.controls; *setting; ++setting) {
    // Symbols are cut at 240 characters, so a longer one never finds its
    // "=" and counts as malformed.
    std::array<char, 256> symbol{};
    float value = 0.0f;
    if (std::sscanf(*setting, "%240[^=]=%f", symbol.data(), &value) != 2) {
      host_log(&host->log, LOG_LEVEL_WARNING, "Ignoring invalid value `%s'", *setting);
      continue;
    }
    Control* control = find_control_by_symbol(&host->controls, symbol.data());
    if (!control) {
      host_log(&host->log, LOG_LEVEL_WARNING, "Ignoring value for unknown control `%s'",
               symbol.data());
      continue;
    }
    apply_control_value(host, control, sizeof(value), host->urids.atom_Float, &value);
    tell_ui_side_while_paused(host, control, value);
    host_log(&host->log, LOG_LEVEL_INFO, "%s = %f", symbol.data(), value);
  }
}
