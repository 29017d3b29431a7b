#pragma once

// Which MIDI controller drives which target: a table of the 120
// continuous controllers (0 to 119; the rest are channel mode messages) on
// each of the 16 channels.  A binding ties one controller, on one channel
// or on any, to one target (an index into the targets of midi_target.hpp).
// A target has at most one binding, and a controller on a channel drives at
// most one target: a new binding replaces every binding it overlaps (the
// same controller on the same channel, or on any channel where either is
// "any") and the target's own earlier one.
//
// The UI side and the audio thread each keep a map; the same changes,
// applied to both in the same order, keep them equal.  After midi_map_init,
// nothing here allocates.

#include "engine/realtime.hpp"

#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t midi_controllers = 120;
constexpr uint32_t midi_channels = 16;
/// The channel of a binding that takes a controller on every channel.
constexpr uint32_t midi_any_channel = 0;
/// No target, and no controller.
constexpr uint32_t midi_none = UINT32_MAX;

/// A target's binding: its controller (midi_none: unbound) and its channel,
/// 1 to 16, or midi_any_channel.
struct MidiBinding {
  uint32_t controller;
  uint32_t channel;
};

struct MidiMap {
  /// The target of each controller on each channel, at (channel - 1) *
  /// midi_controllers + controller; midi_none where there is none.
  std::array<uint32_t, midi_channels * midi_controllers> slot_targets;
  std::vector<MidiBinding> bindings; ///< By target.
  uint32_t bound;                    ///< Targets with a binding.
};

/// Make an empty map for `n_targets` targets.
void midi_map_init(MidiMap* map, uint32_t n_targets);

/// Whether a controller and a channel can be bound: controller 0 to 119,
/// channel 1 to 16 or midi_any_channel.
BEXO_REALTIME bool midi_binding_valid(uint32_t controller, uint32_t channel);

/// The target of `controller` on `channel` (1 to 16), or midi_none.
BEXO_REALTIME uint32_t midi_map_target(const MidiMap* map, uint32_t channel, uint32_t controller);

/// The binding of `target`; unbound (controller midi_none) for a target
/// the map does not have.
BEXO_REALTIME MidiBinding midi_map_binding(const MidiMap* map, uint32_t target);

/// Bind `controller` on `channel` to `target`, replacing what it overlaps;
/// with `target` midi_none, only remove what it overlaps.  Returns 0, or 1
/// (nothing changed) for an invalid controller or channel, or a target the
/// map does not have.
BEXO_REALTIME int midi_map_bind(MidiMap* map, uint32_t controller, uint32_t channel,
                                uint32_t target);

/// Remove the binding of `target`, if it has one.
BEXO_REALTIME void midi_map_unbind(MidiMap* map, uint32_t target);
