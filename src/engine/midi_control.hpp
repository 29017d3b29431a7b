#pragma once

// MIDI control of the plugin's input controls, on the audio thread.  The
// backend hands over the events of the host's own MIDI control input; a
// control change of a bound controller (midi_map.hpp) sets its target
// (midi_target.hpp) in the cycle it arrives: a control port's value for
// that cycle, or a property through a patch:Set at the event's frame in the
// plugin's control input.  The UI side hears of each target's latest value,
// and of bindings learned here, with the next update.  Events of the
// plugin's own MIDI inputs never come here: they belong to the plugin.

#include "engine/message.hpp"
#include "engine/midi_map.hpp"
#include "engine/midi_target.hpp"
#include "engine/realtime.hpp"

#include <cstdint>
#include <vector>

struct ProcessState;

struct MidiControl {
  std::vector<MidiTarget> targets; ///< One per control of the host, in the controls' order.
  std::vector<float> points;       ///< The values of every MIDI_SCALE_POINTS target.
  MidiMap map;                     ///< The audio thread's own.
  std::vector<float> values;       ///< By target: the latest value a controller gave it.
  std::vector<uint32_t> unsent;    ///< Targets whose latest value the UI side lacks.
  std::vector<uint8_t> is_unsent;  ///< By target: 1 while it is in `unsent`.
  uint32_t learning;               ///< The target waiting for a controller, or midi_none.
  /// A binding learned here that the UI side has not had; its controller
  /// is midi_none when there is none.
  MidiBindingChange learned;
};

/// Take `targets` with the `points` they refer to, and make every binding
/// and value record empty.  Main thread, before the audio thread runs.
void midi_control_init(MidiControl* midi, std::vector<MidiTarget> targets,
                       std::vector<float> points);

/// Whether some target is a control that a controller can drive: only then
/// does the host need a MIDI control input.
bool midi_control_has_targets(const MidiControl* midi);

/// Whether the MIDI control input has anything to do: some controller is
/// bound, or a target waits for one.  Otherwise a backend need not even
/// read it.
BEXO_REALTIME bool midi_control_listens(const MidiControl* midi);

/// One event of the MIDI control input, at `frame` of a running cycle.
/// While a target waits for a controller, the first control change binds
/// its controller and channel to it first.  A control change of a bound
/// controller then sets the target; every other event is ignored.
BEXO_REALTIME void midi_control_event(ProcessState* state, uint32_t frame, uint32_t size,
                                      const uint8_t* data);

/// Apply a binding message's body from ui_ring.  Returns 0, or 1 (nothing
/// changed) when it names no valid binding.
BEXO_REALTIME int midi_control_bind(MidiControl* midi, const MidiBindingChange& change);

/// Apply a learn message's body: `target` waits for the next controller
/// (midi_none, or a target no controller can drive: none waits).
BEXO_REALTIME void midi_control_learn(MidiControl* midi, uint32_t target);

/// Send the UI side a learned binding, then the latest value of each target
/// a controller set since the last call, as far as process_ring has room;
/// what finds none waits for the next call.  For an update cycle.
BEXO_REALTIME void midi_control_send(ProcessState* state);
