/*
 * Turns control changes from the host's MIDI control input into new values of their bound targets
 * during the audio cycle, and reports them back to the UI side. midi_control_event checks for a
 * three-byte control change, may first complete a pending learn, looks the target up in the map,
 * then either writes a port value or inserts a patch:Set into the plugin's control input. Each
 * target set this way is queued once in `unsent` with its latest value. midi_control_send later
 * moves the learned binding and those values into process_ring, keeping what does not fit for the
 * next call. midi_control_init sizes the map, values, is_unsent and unsent together and must run
 * before any other call.
 */
#include "engine/midi_control.hpp"

#include "engine/atom_number.hpp"
#include "engine/event_buffer.hpp"
#include "engine/process.hpp"

#include <cmath>
#include <lv2/atom/forge.h>
#include <utility>

namespace {

// Status nibble of a control change; the low nibble carries the channel, 0 to 15.
constexpr uint8_t control_change_status = 0xB0;

// Used to refuse bindings and learning for targets that do not exist or that no controller can
// drive.
BEXO_REALTIME bool drivable(const MidiControl* midi, uint32_t target) {
  return target < midi->targets.size() && midi->targets[target].kind != MIDI_TARGET_NONE;
}

// The patch:Set of a property target goes into the control input at the
// event's frame, among what the backend and paused cycles put there.
BEXO_REALTIME void set_property(ProcessState* state, const MidiTarget& target, uint32_t frame,
                                float value) {
  // Without a control input the property is not set, though the caller still reports the value to
  // the UI side.
  if (state->control_input_index >= state->num_ports) {
    return;
  }
  EventBuffer* input = state->ports[state->control_input_index].event_buffer;
  if (!input) {
    return;
  }
  const Urids* urids = state->urids;
  LV2_Atom_Forge* forge = &state->forge;
  // The number body is at most the 8 bytes of `number`, so the whole object stays small enough for
  // this stack buffer.
  alignas(8) uint8_t buffer[128];
  lv2_atom_forge_set_buffer(forge, buffer, sizeof(buffer));
  LV2_Atom_Forge_Frame object;
  lv2_atom_forge_object(forge, &object, 0, urids->patch_Set);
  lv2_atom_forge_key(forge, urids->patch_property);
  lv2_atom_forge_urid(forge, target.index);
  lv2_atom_forge_key(forge, urids->patch_value);
  alignas(8) uint8_t number[8];
  const uint32_t size = atom_number_body(forge, target.value_type, value, number);
  lv2_atom_forge_atom(forge, size, target.value_type);
  lv2_atom_forge_write(forge, number, size);
  lv2_atom_forge_pop(forge, &object);
  // The forged object starts at the buffer's start; its body follows its header. If the input has
  // no room, event_buffer_insert refuses and the change is dropped.
  const auto* set = reinterpret_cast<const LV2_Atom*>(buffer);
  event_buffer_insert(input, frame, set->type, set->size, set + 1);
}

// is_unsent keeps each target in `unsent` at most once, so `unsent` never holds more than the
// number of targets.
BEXO_REALTIME void mark_unsent(MidiControl* midi, uint32_t target, float value) {
  midi->values[target] = value;
  if (!midi->is_unsent[target]) {
    midi->is_unsent[target] = 1;
    midi->unsent.push_back(target); // reserved for every target at init
  }
}

// Learning ends with this control change either way; `learned` is set only when midi_map_bind
// accepts the binding.
BEXO_REALTIME void learn(MidiControl* midi, uint32_t controller, uint32_t channel) {
  if (midi_map_bind(&midi->map, controller, channel, midi->learning) == 0) {
    midi->learned = {controller, channel, midi->learning};
  }
  midi->learning = midi_none;
}

} // namespace

void midi_control_init(MidiControl* midi, std::vector<MidiTarget> targets,
                       std::vector<float> points) {
  const auto n = static_cast<uint32_t>(targets.size());
  midi->targets = std::move(targets);
  midi->points = std::move(points);
  midi_map_init(&midi->map, n);
  midi->values.assign(n, 0.0f);
  midi->is_unsent.assign(n, 0);
  midi->unsent.clear();
  // Reserving room for every target here keeps push_back in mark_unsent from allocating on the
  // audio thread.
  midi->unsent.reserve(n);
  midi->learning = midi_none;
  midi->learned = {midi_none, midi_any_channel, midi_none};
}

bool midi_control_has_targets(const MidiControl* midi) {
  for (const MidiTarget& target : midi->targets) {
    if (target.kind != MIDI_TARGET_NONE) {
      return true;
    }
  }
  return false;
}

bool midi_control_listens(const MidiControl* midi) {
  return midi->map.bound != 0 || midi->learning != midi_none;
}

void midi_control_event(ProcessState* state, uint32_t frame, uint32_t size, const uint8_t* data) {
  if (size != 3 || (data[0] & 0xF0) != control_change_status || data[2] > midi_controller_max) {
    return;
  }
  MidiControl* midi = &state->midi;
  // Status 0xB3, for example, gives channel 4.
  const uint32_t channel = (data[0] & 0x0F) + 1U;
  const uint32_t controller = data[1];
  // Controllers 120 and up are channel mode messages and cannot be bound, so they leave learning
  // pending. Because learning binds first, the same event then drives the new target.
  if (midi->learning != midi_none && controller < midi_controllers) {
    learn(midi, controller, channel);
  }
  const uint32_t index = midi_map_target(&midi->map, channel, controller);
  if (index == midi_none) {
    return;
  }
  const MidiTarget& target = midi->targets[index];
  const float value = midi_target_value(target, midi->points.data(), data[2]);
  if (target.kind == MIDI_TARGET_PORT) {
    state->control_values[target.index] = value;
  } else {
    set_property(state, target, frame, value);
  }
  mark_unsent(midi, index, value);
}

int midi_control_bind(MidiControl* midi, const MidiBindingChange& change) {
  // A midi_none controller removes the target's binding; a target without one is accepted and left
  // as it is.
  if (change.controller == midi_none) {
    if (change.target >= midi->targets.size()) {
      return 1;
    }
    midi_map_unbind(&midi->map, change.target);
    return 0;
  }
  if (change.target != midi_none && !drivable(midi, change.target)) {
    return 1;
  }
  return midi_map_bind(&midi->map, change.controller, change.channel, change.target);
}

void midi_control_learn(MidiControl* midi, uint32_t target) {
  midi->learning = drivable(midi, target) ? target : midi_none;
}

void midi_control_send(ProcessState* state) {
  MidiControl* midi = &state->midi;
  if (midi->learned.controller != midi_none) {
    // A nonzero status means no room; the values stay queued behind the binding.
    if (ring_write_midi_binding(state->process_ring, midi->learned)) {
      return; // the values wait with it, so that the UI side gets them in order
    }
    midi->learned.controller = midi_none;
  }
  // Stops at the first refusal so that later targets do not overtake it: with unsent {3, 7, 2} and
  // room only for 3, unsent becomes {7, 2}.
  uint32_t sent = 0;
  for (; sent < midi->unsent.size(); ++sent) {
    const uint32_t target = midi->unsent[sent];
    if (ring_write_mapped_value(state->process_ring, target, midi->values[target])) {
      break;
    }
    midi->is_unsent[target] = 0;
  }
  // What found no room moves to the front, in the order it came.
  midi->unsent.erase(midi->unsent.begin(), midi->unsent.begin() + sent);
}
