#pragma once

// What a MIDI controller's value means for one input control of the
// plugin: the control as the audio thread knows it, and the value that each
// of a controller's 128 positions gives it.  Made on the main thread when
// the plugin is opened; read by the audio thread.

#include "engine/realtime.hpp"

#include <cstdint>

/// How a target is reached: a control port's value, or a property set
/// through the plugin's control input.
enum MidiTargetKind : uint32_t {
  MIDI_TARGET_NONE = 0, ///< A control that no controller can drive.
  MIDI_TARGET_PORT = 1,
  MIDI_TARGET_PROPERTY = 2,
};

/// How a controller's range covers the control's.
enum MidiTargetScale : uint32_t {
  MIDI_SCALE_LINEAR = 0,      ///< From min to max in equal steps.
  MIDI_SCALE_LOGARITHMIC = 1, ///< From min to max in equal ratios.
  MIDI_SCALE_TOGGLE = 2,      ///< Off below 64, on from 64.
  MIDI_SCALE_POINTS = 3,      ///< The n-th of n_points values, in equal shares.
};

struct MidiTarget {
  uint32_t kind;        ///< A MidiTargetKind.
  uint32_t index;       ///< The port index, or the URID of the property.
  uint32_t value_type;  ///< Atom type URID of a property's values.
  uint32_t scale;       ///< A MidiTargetScale.
  bool integer;         ///< Values are whole numbers.
  float min;            ///< The value at controller position 0 ...
  float max;            ///< ... and at 127; either may be the larger.
  uint32_t first_point; ///< Scale points: where the target's values start ...
  uint32_t n_points;    ///< ... in the points array, and how many there are.
};

/// The highest position of a controller.
constexpr uint32_t midi_controller_max = 127;

/// The value that controller position `position` (0 to 127; larger counts
/// as 127) gives `target`; `points` is the array its scale points are in.
/// A logarithmic scale over a range that holds zero, or whose ends differ
/// in sign, is taken as linear.  An integer target gets the nearest whole
/// number inside its range.
BEXO_REALTIME float midi_target_value(const MidiTarget& target, const float* points,
                                      uint32_t position);
