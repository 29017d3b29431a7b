/*
 * Keeps the UI side's MIDI map and learning state for the controls of a StateHost, and carries
 * each change to the audio thread through the process's UI ring. midi_mappings_init turns every
 * control into a target at its list position, so target numbers and list positions coincide. Bind,
 * forget and learn write to the ring first and touch the local map only after the write succeeded.
 * midi_mapping_learned takes back what the audio thread learned. Text mappings are read by
 * midi_mapping_parse and applied by midi_mapping_take to the local map alone, and
 * midi_mappings_share then assigns that map to the audio side before it runs.
 */
#include "state/midi_mappings.hpp"

#include "engine/message.hpp"
#include "state/state_host.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// A number of decimal digits alone, no sign or space, that ends at `end`.
bool read_number(const char* start, const char* end, uint32_t* number) {
  // Refusing more than three digits before any arithmetic bounds the value at 999, so the sum
  // cannot overflow. The range checks come later, in midi_mapping_parse.
  if (start == end || end - start > 3) {
    return false;
  }
  uint32_t value = 0;
  for (const char* c = start; c != end; ++c) {
    // The cast keeps isdigit defined for chars whose high bit is set.
    if (!std::isdigit(static_cast<unsigned char>(*c))) {
      return false;
    }
    value = value * 10 + static_cast<uint32_t>(*c - '0');
  }
  *number = value;
  return true;
}

// Only these atom types can take a controller's value, so strings and paths are refused.
bool numeric_type(const LV2_Atom_Forge& forge, uint32_t type) {
  return type == forge.Float || type == forge.Double || type == forge.Int || type == forge.Long ||
         type == forge.Bool;
}

// A control counts as a toggle by its own flag or by a boolean value type.
bool is_toggle(const StateHost* host, const Control* control) {
  return control->is_toggle || control->value_type == host->forge.Bool;
}

// Scale points count only for an enumeration, so a control with points that is not an enumeration
// is scaled like any other.
bool has_points(const Control* control) {
  return control->is_enumeration && !control->points.empty();
}

// Every control yields a target, so target positions match the controls' list; a refused control
// keeps the zeroed MidiTarget. Point values go into one vector shared by all targets, and each
// target remembers its slice. For example, if a first enumeration has 3 points and a second has 4,
// the second gets first_point 3 and n_points 4.
MidiTarget make_target(const StateHost* host, const Control* control, std::vector<float>* points) {
  MidiTarget target{};
  if (midi_target_refusal(host, control)) {
    return target; // MIDI_TARGET_NONE
  }
  const LV2_Atom_Forge& forge = host->forge;
  target.kind = control->type == PORT ? MIDI_TARGET_PORT : MIDI_TARGET_PROPERTY;
  target.index = control->index;
  target.value_type = control->value_type;
  target.min = control->min;
  target.max = control->max;
  // A control is integer by its own flag or by an Int or Long value type.
  target.integer =
      control->is_integer || control->value_type == forge.Int || control->value_type == forge.Long;
  // The cases are tried in this order, so a boolean that also has scale points still scales as a
  // toggle.
  if (is_toggle(host, control)) {
    target.scale = MIDI_SCALE_TOGGLE;
    if (control->value_type == forge.Bool) {
      target.max = 1.0f; // "on" is true whatever range a boolean claims
    }
  } else if (has_points(control)) {
    // In the order a panel's list shows them: by value.
    target.scale = MIDI_SCALE_POINTS;
    target.first_point = static_cast<uint32_t>(points->size());
    target.n_points = static_cast<uint32_t>(control->points.size());
    for (const ScalePoint& point : control->points) {
      points->push_back(point.value);
    }
  } else {
    target.scale = control->is_logarithmic ? MIDI_SCALE_LOGARITHMIC : MIDI_SCALE_LINEAR;
  }
  return target;
}

const char* symbol_of(const Control* control) {
  return control->symbol ? lilv_node_as_string(control->symbol.get()) : "";
}

// Sends a change to the audio thread.  Returns 0, or 1 after logging that
// the ring had no room.
int send_binding(StateHost* host, const Control* control, const MidiBindingChange& change) {
  // A nonzero result from the ring write means there was no room, and callers then leave their own
  // map untouched.
  if (ring_write_midi_binding(host->process.ui_ring, change)) {
    host_log(&host->log, LOG_LEVEL_ERROR, "No room to send the MIDI mapping of `%s' to the plugin",
             symbol_of(control));
    return 1;
  }
  return 0;
}

int refuse(StateHost* host, const Control* control, const char* why) {
  host_log(&host->log, LOG_LEVEL_ERROR, "`%s' cannot be mapped to a MIDI controller: %s",
           symbol_of(control), why);
  return 1;
}

} // namespace

// Splits at the last '=', so the number part contains no '='. Any space, tab or newline refuses
// the whole text, as does an empty symbol. "cutoff=74/2" gives symbol cutoff, controller 74 and
// channel 2; "gain=7" gives midi_any_channel; "gain=7/" and "gain=1000" fail while the numbers are
// read.
int midi_mapping_parse(const char* text, MidiMappingText* mapping, std::string* why) {
  const char* equals = std::strrchr(text, '=');
  if (!equals || equals == text || std::strpbrk(text, " \t\n")) {
    *why = "expected SYMBOL=CC or SYMBOL=CC/CHANNEL";
    return 1;
  }
  // The slash is looked for only after the '=', so a slash inside the symbol is not taken for the
  // channel's.
  const char* slash = std::strchr(equals, '/');
  const char* number_end = slash ? slash : equals + std::strlen(equals);
  uint32_t controller = 0;
  uint32_t channel = midi_any_channel;
  if (!read_number(equals + 1, number_end, &controller) ||
      (slash && !read_number(slash + 1, slash + std::strlen(slash), &channel))) {
    *why = "expected SYMBOL=CC or SYMBOL=CC/CHANNEL";
    return 1;
  }
  if (controller >= midi_controllers) {
    *why = "the controller must be 0 to 119";
    return 1;
  }
  // The channel is checked only when one was written; without a slash it stays midi_any_channel.
  if (slash && (channel < 1 || channel > midi_channels)) {
    *why = "the channel must be 1 to 16";
    return 1;
  }
  *mapping = {std::string(text, equals), controller, channel};
  return 0;
}

std::string midi_mapping_format(const char* symbol, const MidiBinding& binding) {
  std::string text = symbol;
  text += '=';
  text += std::to_string(binding.controller);
  // midi_any_channel writes no channel part, so midi_mapping_parse reads the text back to the same
  // binding.
  if (binding.channel != midi_any_channel) {
    text += '/';
    text += std::to_string(binding.channel);
  }
  return text;
}

std::string midi_binding_label(const MidiBinding& binding) {
  std::string label = "CC " + std::to_string(binding.controller);
  if (binding.channel != midi_any_channel) {
    label += " (channel " + std::to_string(binding.channel) + ")";
  }
  return label;
}

// The reasons are tried in a fixed order and the first that applies is returned, so a string
// control that cannot be written is refused for not being writable.
const char* midi_target_refusal(const StateHost* host, const Control* control) {
  if (!control->is_writable) {
    return control->type == PORT ? "it is an output" : "the plugin does not let it be set";
  }
  if (!numeric_type(host->forge, control->value_type)) {
    return "its values are not numbers";
  }
  // A property can only be reached through the plugin's control input, and UINT32_MAX there means
  // the plugin has none.
  if (control->type == PROPERTY && host->process.control_input_index == UINT32_MAX) {
    return "the plugin has no control input to set it through";
  }
  // Only a control scaled between min and max needs both bounds finite; toggles and point lists
  // are exempt.
  if (!is_toggle(host, control) && !has_points(control) &&
      !(std::isfinite(control->min) && std::isfinite(control->max))) {
    return "it has no range";
  }
  return nullptr;
}

void midi_mappings_init(StateHost* host) {
  std::vector<MidiTarget> targets;
  std::vector<float> points;
  // Each control adds exactly one target, so the reservation covers them all.
  targets.reserve(host->controls.controls.size());
  for (const ControlPtr& control : host->controls.controls) {
    targets.push_back(make_target(host, control.get(), &points));
  }
  midi_map_init(&host->midi_map, static_cast<uint32_t>(targets.size()));
  host->midi_learning = midi_none;
  // The targets and points move to the audio side, and nothing here reads the local vectors
  // afterwards.
  midi_control_init(&host->process.midi, std::move(targets), std::move(points));
}

// A linear search by pointer identity, so a control that is not in this host's list yields
// midi_none.
uint32_t midi_target_of(const StateHost* host, const Control* control) {
  const std::vector<ControlPtr>& controls = host->controls.controls;
  for (size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].get() == control) {
      return static_cast<uint32_t>(i);
    }
  }
  return midi_none;
}

Control* midi_target_control(const StateHost* host, uint32_t target) {
  const std::vector<ControlPtr>& controls = host->controls.controls;
  return target < controls.size() ? controls[target].get() : nullptr;
}

MidiBinding midi_mapping_of(const StateHost* host, const Control* control) {
  return midi_map_binding(&host->midi_map, midi_target_of(host, control));
}

// The audio thread hears of the binding first. The local map and the change counter move only
// after the ring accepted it, so a full ring leaves both sides as they were.
int midi_mapping_bind(StateHost* host, Control* control, uint32_t controller, uint32_t channel) {
  const uint32_t target = midi_target_of(host, control);
  if (const char* why = midi_target_refusal(host, control)) {
    return refuse(host, control, why);
  }
  if (target == midi_none || !midi_binding_valid(controller, channel)) {
    return refuse(host, control, "no such controller or channel");
  }
  if (send_binding(host, control, {controller, channel, target})) {
    return 1;
  }
  midi_map_bind(&host->midi_map, controller, channel, target);
  ++host->midi_map_changes;
  return 0;
}

int midi_mapping_forget(StateHost* host, Control* control) {
  const uint32_t target = midi_target_of(host, control);
  // The binding is read before the unbind so the log can still name the mapping that goes away.
  const MidiBinding binding = midi_map_binding(&host->midi_map, target);
  // An unbinding travels as a change whose controller is midi_none, and it is sent even when the
  // control had no binding.
  if (target == midi_none || send_binding(host, control, {midi_none, midi_any_channel, target})) {
    return 1;
  }
  if (binding.controller != midi_none) {
    host_log(&host->log, LOG_LEVEL_INFO, "Forgot MIDI mapping %s",
             midi_mapping_format(symbol_of(control), binding).c_str());
  }
  midi_map_unbind(&host->midi_map, target);
  ++host->midi_map_changes;
  return 0;
}

int midi_mapping_learn(StateHost* host, Control* control) {
  // A null control sends midi_none as the target and skips the refusal check, since there is no
  // control to refuse.
  const uint32_t target = control ? midi_target_of(host, control) : midi_none;
  if (control) {
    if (const char* why = midi_target_refusal(host, control)) {
      return refuse(host, control, why);
    }
  }
  if (ring_write_midi_learn(host->process.ui_ring, target)) {
    host_log(&host->log, LOG_LEVEL_ERROR, "%s", "No room to ask the plugin to learn a controller");
    return 1;
  }
  // The learning target is recorded only after the request was sent, so midi_mapping_learning
  // names a control only when the audio thread was asked about it.
  host->midi_learning = target;
  ++host->midi_map_changes;
  return 0;
}

Control* midi_mapping_learning(const StateHost* host) {
  return midi_target_control(host, host->midi_learning);
}

Control* midi_mapping_learned(StateHost* host, const MidiBindingChange& change) {
  Control* control = midi_target_control(host, change.target);
  // A target beyond the controls' list, or a binding the local map does not take, is dropped with
  // no log and no change to the counter.
  if (!control ||
      midi_map_bind(&host->midi_map, change.controller, change.channel, change.target)) {
    return nullptr;
  }
  // Learning is cleared only when this binding is for the control that waits, so a newer learn
  // request for another control keeps waiting.
  if (host->midi_learning == change.target) {
    host->midi_learning = midi_none;
  }
  ++host->midi_map_changes;
  host_log(&host->log, LOG_LEVEL_INFO, "Learned MIDI mapping %s",
           midi_mapping_format(symbol_of(control), {change.controller, change.channel}).c_str());
  // Sent back: a change this side made after the audio thread learned,
  // which that thread applied after the learning and this side before,
  // would otherwise leave the two maps apart.
  send_binding(host, control, change);
  return control;
}

std::string midi_mappings_text(const StateHost* host) {
  std::string text;
  const std::vector<ControlPtr>& controls = host->controls.controls;
  for (size_t i = 0; i < controls.size(); ++i) {
    const MidiBinding binding = midi_map_binding(&host->midi_map, static_cast<uint32_t>(i));
    if (binding.controller != midi_none) {
      // A space goes before every mapping but the first, as in "gain=7 cutoff=74/2".
      text += text.empty() ? "" : " ";
      text += midi_mapping_format(symbol_of(controls[i].get()), binding);
    }
  }
  return text;
}

// Unlike midi_mapping_bind, nothing goes through the ring here; the audio side sees these bindings
// only once midi_mappings_share passes the map along.
int midi_mapping_take(StateHost* host, const char* text, std::string* why) {
  MidiMappingText mapping;
  if (midi_mapping_parse(text, &mapping, why)) {
    return 1;
  }
  const Control* control = find_control_by_symbol(&host->controls, mapping.symbol.c_str());
  if (!control) {
    *why = "the plugin has no control `" + mapping.symbol + "'";
    return 1;
  }
  if (const char* refusal = midi_target_refusal(host, control)) {
    *why = "`" + mapping.symbol + "' cannot be mapped: " + refusal;
    return 1;
  }
  midi_map_bind(&host->midi_map, mapping.controller, mapping.channel,
                midi_target_of(host, control));
  ++host->midi_map_changes;
  return 0;
}

int midi_mappings_take_all(StateHost* host, const std::string& text, const char* what) {
  std::istringstream words(text);
  std::string word;
  int status = 0;
  // Words are split on whitespace, which is why midi_mapping_parse refuses any whitespace inside a
  // mapping.
  while (words >> word) {
    std::string why;
    if (midi_mapping_take(host, word.c_str(), &why)) {
      host_log(&host->log, LOG_LEVEL_WARNING, "Ignoring MIDI mapping `%s' of %s: %s", word.c_str(),
               what, why.c_str());
      // A failed word does not stop the rest; the status only records that at least one failed.
      status = 1;
    }
  }
  return status;
}

void midi_mappings_share(StateHost* host) {
  // A plain assignment, with no ring in between, so it belongs before the audio thread starts;
  // mappings taken from text reach that thread only this way.
  host->process.midi.map = host->midi_map;
}
