#pragma once

// The checks an atom from a plugin or its UI passes before anything walks
// it.  Every size inside an atom comes from its sender, and the readers
// trust them: the property walk of a patch message would take what lies
// past the message for a value, and sratom's Turtle writer reads past the
// atom, loops or allocates without bound on a nested size that runs past
// its container, a text without its NUL, a vector of zero-sized children or
// a URID that maps to nothing.  One walk serves both: atom_is_whole for
// what the host reads, atom_is_printable for what it hands to sratom.
// Neither allocates or logs; only atom_is_printable unmaps URIDs, through
// the unmap it is given.

#include <cstdint>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

/// The atom types the checks tell apart, mapped once (map_atom_types), so
/// that no check maps a type, which would take the mapper's lock.  Fields are named after the
/// types' local names.
struct AtomTypes {
  LV2_URID Object;
  LV2_URID Blank; ///< The old spellings of Object, still sent by some
  LV2_URID Resource;
  LV2_URID Tuple;
  LV2_URID Vector;
  LV2_URID Sequence;
  LV2_URID Event;
  LV2_URID Literal;
  LV2_URID String;
  LV2_URID Path;
  LV2_URID URI;
  LV2_URID URID;
  LV2_URID Int;
  LV2_URID Float;
  LV2_URID Bool;
  LV2_URID Long;
  LV2_URID Double;
};

/// Containers nested deeper than this are refused; a patch message nests
/// two deep, and the walk recurses once per level.
inline constexpr uint32_t atom_max_depth = 32;

/// Map every type of the table through `map`.
void map_atom_types(LV2_URID_Map* map, AtomTypes* types);

/// Whether `type` is atom:Object or one of its old spellings.
bool is_object_type(const AtomTypes* types, LV2_URID type);

/// Whether everything inside `atom` lies whole inside it: each property,
/// element, event and child of its objects, tuples, sequences, vectors and
/// events, followed down to atom_max_depth.  The atom's own header and
/// `atom->size` body bytes must be readable; the caller checks that.
bool atom_is_whole(const AtomTypes* types, const LV2_Atom* atom);

/// Whether `atom` is whole and can also be written as Turtle: every URID in
/// it (types, keys, object ids and types, URID values, datatypes and
/// languages) maps through `unmap` to an absolute URI of whole UTF-8, every
/// text ends in a NUL inside its atom and is whole UTF-8, every scalar has
/// its size, no 64-bit integer is the smallest one (serd cannot write it),
/// and no atom but the outermost is nil.
bool atom_is_printable(const AtomTypes* types, LV2_URID_Unmap* unmap, const LV2_Atom* atom);
