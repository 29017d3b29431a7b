/*
 * Keeps the type and body bytes last seen for each control of the host's list, by index, so a
 * later look can say which values changed. The reset takes a snapshot of every value, and each
 * change query compares against it and updates it, which relies on the list keeping its order and
 * only growing.
 */
#include "command/control_watch.hpp"

#include "command/control_text.hpp"
#include "state/control.hpp"
#include "state/state_host.hpp"

#include <cstring>

namespace {

// The sizes are compared before memcmp, so it never reads past the stored body.
bool same(const ControlWatch::Seen& seen, const ControlValue& value) {
  return seen.type == value.type && seen.body.size() == value.size &&
         std::memcmp(seen.body.data(), control_value_body(&value), value.size) == 0;
}

void remember(ControlWatch::Seen* seen, const ControlValue& value) {
  seen->type = value.type;
  seen->body.assign(static_cast<const char*>(control_value_body(&value)), value.size);
}

} // namespace

void control_watch_reset(ControlWatch* watch, const StateHost* host) {
  const auto& controls = host->controls.controls;
  watch->seen.assign(controls.size(), {});
  for (size_t i = 0; i < controls.size(); ++i) {
    remember(&watch->seen[i], controls[i]->value);
  }
}

std::vector<const Control*> control_watch_changes(ControlWatch* watch, const StateHost* host,
                                                  bool outputs_only) {
  const auto& controls = host->controls.controls;
  if (watch->seen.size() != controls.size()) {
    watch->seen.resize(controls.size()); // controls are only ever added
  }
  std::vector<const Control*> changed;
  for (size_t i = 0; i < controls.size(); ++i) {
    const Control* control = controls[i].get();
    // An input skipped under outputs_only keeps its older seen value, so a later unfiltered call
    // still reports its change.
    if ((outputs_only && !control_is_output(control)) || same(watch->seen[i], control->value)) {
      continue;
    }
    remember(&watch->seen[i], control->value);
    changed.push_back(control);
  }
  return changed;
}
