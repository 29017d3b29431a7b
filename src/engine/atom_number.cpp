#include "engine/atom_number.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

template <typename Value>
BEXO_REALTIME uint32_t write_body(Value value, void* body) {
  std::memcpy(body, &value, sizeof(value));
  return sizeof(value);
}

// A whole number into an integer type: NaN gives 0, and what lies beyond
// the type's range its nearest end, as a cast of such a number is
// undefined (a plugin may send any bits as a value).
template <typename Int>
BEXO_REALTIME Int to_integer(double whole) {
  if (std::isnan(whole)) {
    return 0;
  }
  if (whole <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (whole >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(whole);
}

} // namespace

uint32_t atom_number_body(const LV2_Atom_Forge* forge, uint32_t type, double number, void* body) {
  if (type == forge->Float) {
    return write_body(static_cast<float>(number), body);
  }
  if (type == forge->Double) {
    return write_body(number, body);
  }
  if (type == forge->Int) {
    return write_body(to_integer<int32_t>(std::nearbyint(number)), body);
  }
  if (type == forge->Bool) {
    return write_body(to_integer<int32_t>(std::trunc(number)), body);
  }
  if (type == forge->Long) {
    return write_body(to_integer<int64_t>(std::nearbyint(number)), body);
  }
  return 0;
}
