#include "engine/midi_target.hpp"

#include <algorithm>
#include <cmath>

namespace {

BEXO_REALTIME bool has_log_range(float min, float max) {
  return (min > 0.0f && max > 0.0f) || (min < 0.0f && max < 0.0f);
}

// The nearest whole number that lies between the ends; a range without
// one (0.2 to 0.8) keeps the value as it is.
BEXO_REALTIME float nearest_whole(float value, float min, float max) {
  const float low = std::ceil(std::min(min, max));
  const float high = std::floor(std::max(min, max));
  if (low > high) {
    return value;
  }
  return std::clamp(std::nearbyint(value), low, high);
}

BEXO_REALTIME float continuous_value(const MidiTarget& target, float fraction) {
  const float min = target.min;
  const float max = target.max;
  float value = 0.0f;
  if (target.scale == MIDI_SCALE_LOGARITHMIC && has_log_range(min, max)) {
    value = min * std::pow(max / min, fraction);
  } else {
    value = min + (max - min) * fraction;
  }
  // The ends exactly, whatever the rounding of the steps between.
  if (fraction == 0.0f) {
    value = min;
  } else if (fraction == 1.0f) {
    value = max;
  }
  return target.integer ? nearest_whole(value, min, max) : value;
}

} // namespace

float midi_target_value(const MidiTarget& target, const float* points, uint32_t position) {
  position = std::min(position, midi_controller_max);
  switch (target.scale) {
  case MIDI_SCALE_TOGGLE:
    // A toggle is off at zero and on above it; a declared maximum is its
    // "on" where there is one.
    return position < 64 ? 0.0f : target.max > 0.0f ? target.max : 1.0f;
  case MIDI_SCALE_POINTS:
    if (target.n_points) {
      // Equal shares of the 128 positions, so that two points split at 64
      // as a toggle does.
      const uint32_t n = std::min(position * target.n_points / 128, target.n_points - 1);
      return points[target.first_point + n];
    }
    return target.min;
  default:
    return continuous_value(target, static_cast<float>(position) / 127.0f);
  }
}
