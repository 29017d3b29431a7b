#pragma once

// A number as the body of an atom of one of LV2's numeric types: what a
// control of any such type is given, on the UI side and by a mapped MIDI
// controller on the audio thread alike.

#include "engine/realtime.hpp"

#include <cstdint>
#include <lv2/atom/forge.h>

/// Write `number` as the body of an atom of the numeric type `type` of
/// `forge` (Float, Double, Int, Long or Bool; integers rounded to the
/// nearest, booleans truncated towards zero, so true from 1) into `body`,
/// which holds 8 bytes.
/// Returns the body's size, or 0 for any other type (nothing written).
BEXO_REALTIME uint32_t atom_number_body(const LV2_Atom_Forge* forge, uint32_t type, double number,
                                        void* body);
