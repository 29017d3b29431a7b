#pragma once

// The patch messages (patch:Set and patch:Put objects) that pass between
// the plugin and its UI, read for the property values they carry.  Main
// thread only.

#include "state/property.hpp"

#include <lv2/atom/atom.h>

struct UiHost;

/// Call `callback` with `data` for each property that a patch:Set or
/// patch:Put sets; warn about malformed ones.
void inspect_patch_message(UiHost* host, const LV2_Atom_Object* object, PropertyValueSink callback,
                           void* data);
