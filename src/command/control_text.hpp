#pragma once

// Control values as text: what a person or a script types to set a
// control, and what the host prints of one.  A setting is checked against
// the control as a panel would let it be set (its range, whole numbers,
// its list of choices) before anything is sent, so that a refused value
// changes nothing.  Main thread only.
//
// Statuses: 0 for success, 1 for a refusal whose reason is given.

#include <cstdint>
#include <string>
#include <string_view>

struct Control;
struct StateHost;

/// A value for a control, made from text: the body of an atom of the
/// control's value type.
struct ControlSetting {
  uint32_t type = 0; ///< Atom type URID.
  std::string body;  ///< The atom body's bytes (a text's with its null).
};

/// Why `control` cannot be set from text, as a phrase ("it is an
/// output"), or null when it can.
const char* control_text_refusal(const StateHost* host, const Control* control);

/// Read `text` as a value for `control`: a number (read the same in every
/// locale) within the bounds the plugin declared and the range of its
/// type (a whole one for integers; a boolean takes 0 or 1), for a toggle
/// or boolean also on/off, true/false or yes/no, for an enumeration also
/// one of its labels (in any case); the whole text for a string (without a
/// NUL), and for a path the name of an existing file (made absolute).
/// Returns 0 and fills `*setting`, or 1 with the reason in `*why`.
int control_text_parse(const StateHost* host, const Control* control, std::string_view text,
                       ControlSetting* setting, std::string* why);

/// The control's present value as text: numbers in their shortest exact
/// form, texts and paths as they are, "" when it has none yet.
std::string control_value_text(const StateHost* host, const Control* control);

/// What values the control takes, as text: "-90 to 24" (the bounds the
/// plugin declared), "Off=0, On=1" for an enumeration, "on/off" for a
/// toggle, "text", "URI" or "file"; "any number" without bounds.
std::string control_range_text(const StateHost* host, const Control* control);

/// The symbol of the control's declared unit ("dB"), or "".
std::string control_unit_text(const StateHost* host, const Control* control);

/// Whether the control is one of the plugin's outputs: an output port, or
/// a property it reports but takes no value for.
bool control_is_output(const Control* control);

/// A number as text, in its shortest form that reads back as the same
/// float ("0.75", "-90", "1e-05").
std::string number_text(double number);

/// `text' quoted as the messages quote names and values: "`gain'".
std::string quote_name(std::string_view text);
