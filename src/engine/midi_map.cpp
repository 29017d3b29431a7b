/*
 * Keeps two views of the same bindings in step: slot_targets gives the target of each channel and
 * controller for lookups, bindings gives each target its controller and channel, and bound counts
 * bound targets. midi_map_bind first removes every binding whose slots overlap the new one, then
 * the target's own, and only then writes the new slots. This keeps at most one target per slot and
 * at most one binding per target. midi_map_init sizes bindings, and nothing later allocates.
 */
#include "engine/midi_map.hpp"

namespace {

// Channel 2, controller 7 gives slot 127.
BEXO_REALTIME uint32_t slot_of(uint32_t channel, uint32_t controller) {
  return (channel - 1) * midi_controllers + controller;
}

// The channels a binding covers: one, or all sixteen.
BEXO_REALTIME uint32_t first_channel(uint32_t channel) {
  return channel == midi_any_channel ? 1 : channel;
}

BEXO_REALTIME uint32_t last_channel(uint32_t channel) {
  return channel == midi_any_channel ? midi_channels : channel;
}

BEXO_REALTIME void set_slots(MidiMap* map, const MidiBinding& binding, uint32_t target) {
  // A binding on any channel writes all 16 slots of its controller.
  for (uint32_t c = first_channel(binding.channel); c <= last_channel(binding.channel); ++c) {
    map->slot_targets[slot_of(c, binding.controller)] = target;
  }
}

} // namespace

void midi_map_init(MidiMap* map, uint32_t n_targets) {
  map->slot_targets.fill(midi_none);
  map->bindings.assign(n_targets, MidiBinding{midi_none, midi_any_channel});
  map->bound = 0;
}

bool midi_binding_valid(uint32_t controller, uint32_t channel) {
  return controller < midi_controllers && channel <= midi_channels;
}

uint32_t midi_map_target(const MidiMap* map, uint32_t channel, uint32_t controller) {
  // Channel 0, the any-channel value, has no slot of its own, so lookups need a concrete channel.
  if (channel < 1 || channel > midi_channels || controller >= midi_controllers) {
    return midi_none;
  }
  return map->slot_targets[slot_of(channel, controller)];
}

MidiBinding midi_map_binding(const MidiMap* map, uint32_t target) {
  return target < map->bindings.size() ? map->bindings[target]
                                       : MidiBinding{midi_none, midi_any_channel};
}

void midi_map_unbind(MidiMap* map, uint32_t target) {
  // The early return keeps `bound` from dropping for a target that had no binding.
  if (target >= map->bindings.size() || map->bindings[target].controller == midi_none) {
    return;
  }
  MidiBinding& binding = map->bindings[target];
  set_slots(map, binding, midi_none);
  binding = {midi_none, midi_any_channel};
  --map->bound;
}

int midi_map_bind(MidiMap* map, uint32_t controller, uint32_t channel, uint32_t target) {
  if (!midi_binding_valid(controller, channel) ||
      (target != midi_none && target >= map->bindings.size())) {
    return 1;
  }
  // Whatever drives a slot of the new binding loses its whole binding: a
  // target bound on any channel does not keep the fifteen others.
  for (uint32_t c = first_channel(channel); c <= last_channel(channel); ++c) {
    // If target 5 holds controller 7 on any channel, binding controller 7 on channel 3 finds 5
    // here and clears all 16 of its slots.
    const uint32_t old = map->slot_targets[slot_of(c, controller)];
    if (old != midi_none) {
      midi_map_unbind(map, old);
    }
  }
  if (target != midi_none) {
    // Clears the target's earlier slots first; otherwise they would still point at it and `bound`
    // would count it twice.
    midi_map_unbind(map, target);
    map->bindings[target] = {controller, channel};
    set_slots(map, map->bindings[target], target);
    ++map->bound;
  }
  return 0;
}
