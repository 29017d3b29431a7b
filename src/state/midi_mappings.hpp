#pragma once

// MIDI mappings on the UI side: which controller of the host's MIDI control
// input drives which control, as a person names them ("gain=7", "cutoff=74/
// 2"), kept equal to the audio thread's map (engine/midi_control.hpp).
// Every control of the host is a MIDI target, at its position in the
// controls' list; those a controller cannot drive are targets of no kind.
// Each change counts in the StateHost's midi_map_changes.  Main thread
// only.

#include "engine/midi_map.hpp"
#include "engine/midi_target.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct Control;
struct MidiBindingChange;
struct StateHost;

/// One mapping as a person writes it: "SYMBOL=CC", or "SYMBOL=CC/CHANNEL"
/// for one channel only.
struct MidiMappingText {
  std::string symbol;
  uint32_t controller;
  uint32_t channel; ///< 1 to 16, or midi_any_channel.
};

/// Read one mapping.  Returns 0, or 1 with `why` saying what is wrong: the
/// form, a controller beyond 0 to 119 or a channel beyond 1 to 16.
int midi_mapping_parse(const char* text, MidiMappingText* mapping, std::string* why);

/// The text of a binding of the control with `symbol`, as
/// midi_mapping_parse reads it.
std::string midi_mapping_format(const char* symbol, const MidiBinding& binding);

/// What a window says of a binding: "CC 7", or "CC 7 (channel 2)".
std::string midi_binding_label(const MidiBinding& binding);

/// What a window says of a control that waits for a controller: in full,
/// and as the short mark a panel shows beside the control (with the full
/// text as its tooltip), which must not move the panel's widgets about.
inline constexpr char midi_learning_label[] = "Waiting for a controller (Esc cancels)";
inline constexpr char midi_learning_mark[] = "Learning... (Esc)";

/// Why a controller cannot drive `control`, as a phrase ("it is an
/// output"), or null when one can.
const char* midi_target_refusal(const StateHost* host, const Control* control);

/// Make the targets of every control, for the UI side and the audio
/// thread, with empty maps on both.  Once the controls are made, before the
/// audio thread runs.
void midi_mappings_init(StateHost* host);

/// The target of `control`: its position in the controls' list, or
/// midi_none for a control that is not the host's.
uint32_t midi_target_of(const StateHost* host, const Control* control);

/// The control of `target`, or null.
Control* midi_target_control(const StateHost* host, uint32_t target);

/// The binding of `control`; unbound (controller midi_none) when it has
/// none.
MidiBinding midi_mapping_of(const StateHost* host, const Control* control);

/// Bind `controller` on `channel` to `control` on both sides, replacing
/// what the binding overlaps (midi_map.hpp).  Returns 0, or 1 after logging
/// why: a control no controller can drive, an invalid controller or
/// channel, or a full ring to the audio thread (nothing changed then).
int midi_mapping_bind(StateHost* host, Control* control, uint32_t controller, uint32_t channel);

/// Remove the binding of `control` on both sides.  Returns 0, or 1 as
/// midi_mapping_bind does.
int midi_mapping_forget(StateHost* host, Control* control);

/// Have `control` wait for the next controller that arrives (null: stop
/// waiting).  Returns 0, or 1 as midi_mapping_bind does.
int midi_mapping_learn(StateHost* host, Control* control);

/// The control waiting for a controller, or null.
Control* midi_mapping_learning(const StateHost* host);

/// Take a binding that the audio thread learned into the UI side's map.
/// Returns the control it bound, or null for a binding that names none.
Control* midi_mapping_learned(StateHost* host, const MidiBindingChange& change);

/// Every binding as text, in the controls' order, separated by spaces;
/// "" when there is none.
std::string midi_mappings_text(const StateHost* host);

/// Bind one mapping written as midi_mapping_parse reads it, on the UI side
/// only, before the audio thread runs.  Returns 0, or 1 with `why` saying
/// what is wrong: the text, a control the plugin lacks, or one that no
/// controller can drive.
int midi_mapping_take(StateHost* host, const char* text, std::string* why);

/// Take every mapping of `text` (as midi_mappings_text writes it) as
/// midi_mapping_take does, warning of each that cannot be made, with `what`
/// naming where the text came from.  Returns 0, or 1 when one could not be
/// made (the others are).
int midi_mappings_take_all(StateHost* host, const std::string& text, const char* what);

/// Give the audio thread the UI side's map, before it runs.
void midi_mappings_share(StateHost* host);
