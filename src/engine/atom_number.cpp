#include "engine/atom_number.hpp"

#include <cmath>
#include <cstring>

namespace {

template <typename Value>
BEXO_REALTIME uint32_t write_body(Value value, void* body) {
  std::memcpy(body, &value, sizeof(value));
  return sizeof(value);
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
    return write_body(static_cast<int32_t>(std::lrint(number)), body);
  }
  if (type == forge->Bool) {
    return write_body(static_cast<int32_t>(number), body);
  }
  if (type == forge->Long) {
    return write_body(static_cast<int64_t>(std::llrint(number)), body);
  }
  return 0;
}
