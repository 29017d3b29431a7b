#include "state/atom_check.hpp"

#include <cstring>
#include <serd/serd.h>

namespace {

// A record of the atom at `bytes`, which may lie at any alignment.
template <typename Record>
Record record_at(const uint8_t* bytes) {
  Record record;
  std::memcpy(&record, bytes, sizeof(record));
  return record;
}

// serd writes an integer through its absolute value, which the smallest
// one has none of: it frees a pointer it never allocated.
bool writable_integer(const uint8_t* bytes) {
  return record_at<int64_t>(bytes) != INT64_MIN;
}

// serd takes a lead byte's length on trust and would read on past the end.
bool whole_utf8(const uint8_t* text, const uint8_t* end) {
  while (text < end) {
    const uint8_t lead = *text++;
    const int continuations = lead < 0x80       ? 0
                              : lead >> 5 == 6  ? 1
                              : lead >> 4 == 14 ? 2
                              : lead >> 3 == 30 ? 3
                                                : -1;
    if (continuations < 0 || end - text < continuations) {
      return false;
    }
    for (int i = 0; i < continuations; ++i) {
      if (*text++ >> 6 != 2) {
        return false;
      }
    }
  }
  return true;
}

// A text up to its NUL, which must lie inside `size`, of whole UTF-8.
bool terminated(const uint8_t* text, uint32_t size) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(text, 0, size));
  return end && whole_utf8(text, end);
}

// serd writes a URI without a scheme relative to the base, and reads past
// the end of one that does not parse as a relative reference either.
bool absolute(const char* uri) {
  const auto* text = reinterpret_cast<const uint8_t*>(uri);
  return uri && whole_utf8(text, text + std::strlen(uri)) && serd_uri_string_has_scheme(text);
}

// One walk for both checks: `unmap` null checks the structure alone.
struct Walk {
  const AtomTypes& types;
  LV2_URID_Unmap* unmap;

  bool printing() const { return unmap != nullptr; }

  // Anything may be mapped, so what a URID stands for is checked too.
  bool mapped(LV2_URID urid) const { return urid && absolute(unmap->unmap(unmap->handle, urid)); }

  // Atoms one after another, each padded to 8 bytes, filling `size` bytes;
  // `prefix` bytes lead each: a property's key (`keyed`) and context, or an
  // event's time.
  bool series(const uint8_t* body, uint32_t size, uint32_t prefix, bool keyed,
              uint32_t depth) const {
    for (uint64_t offset = 0; offset < size;) {
      const uint64_t left = size - offset;
      if (left < prefix + sizeof(LV2_Atom)) {
        return false;
      }
      const uint8_t* atom = body + offset + prefix;
      const auto head = record_at<LV2_Atom>(atom);
      if (head.size > left - prefix - sizeof(LV2_Atom) ||
          (prefix && !prefix_sound(body + offset, keyed)) ||
          !sound(head.type, head.size, atom + sizeof(LV2_Atom), depth + 1)) {
        return false;
      }
      offset += (uint64_t{prefix} + sizeof(LV2_Atom) + head.size + 7U) & ~uint64_t{7};
    }
    return true;
  }

  // A property's key, or an event's time.
  bool prefix_sound(const uint8_t* prefix, bool keyed) const {
    if (!printing()) {
      return true;
    }
    return keyed ? mapped(record_at<uint32_t>(prefix)) : writable_integer(prefix);
  }

  bool object(const uint8_t* body, uint32_t size, bool resource, uint32_t depth) const {
    if (size < sizeof(LV2_Atom_Object_Body)) {
      return false;
    }
    const auto head = record_at<LV2_Atom_Object_Body>(body);
    if (printing() &&
        (((head.id || resource) && !mapped(head.id)) || (head.otype && !mapped(head.otype)))) {
      return false;
    }
    return series(body + sizeof(LV2_Atom_Object_Body),
                  size - static_cast<uint32_t>(sizeof(LV2_Atom_Object_Body)), 8, true, depth);
  }

  bool sequence(const uint8_t* body, uint32_t size, uint32_t depth) const {
    constexpr auto head = static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body));
    return size >= head && series(body + head, size - head, 8, false, depth);
  }

  bool vector(const uint8_t* body, uint32_t size, uint32_t depth) const {
    if (size < sizeof(LV2_Atom_Vector_Body)) {
      return false;
    }
    const auto head = record_at<LV2_Atom_Vector_Body>(body);
    const uint32_t length = size - static_cast<uint32_t>(sizeof(LV2_Atom_Vector_Body));
    if (!head.child_size || length % head.child_size) {
      return false;
    }
    for (uint32_t offset = 0; offset < length; offset += head.child_size) {
      const uint8_t* child = body + sizeof(LV2_Atom_Vector_Body) + offset;
      if (!sound(head.child_type, head.child_size, child, depth + 1)) {
        return false;
      }
    }
    return true;
  }

  // A time, then one atom.
  bool event(const uint8_t* body, uint32_t size, uint32_t depth) const {
    if (size < sizeof(LV2_Atom_Event)) {
      return false;
    }
    const LV2_Atom inner = record_at<LV2_Atom_Event>(body).body;
    return inner.size <= size - sizeof(LV2_Atom_Event) && prefix_sound(body, false) &&
           sound(inner.type, inner.size, body + sizeof(LV2_Atom_Event), depth + 1);
  }

  bool literal(const uint8_t* body, uint32_t size) const {
    constexpr uint32_t head = sizeof(LV2_Atom_Literal_Body);
    if (size < head) {
      return false;
    }
    const auto tags = record_at<LV2_Atom_Literal_Body>(body);
    return !printing() ||
           (size > head && terminated(body + head, size - head) &&
            (!tags.datatype || mapped(tags.datatype)) && (!tags.lang || mapped(tags.lang)));
  }

  // What only the Turtle writer needs of a type without atoms inside.
  bool scalar(LV2_URID type, uint32_t size, const uint8_t* body) const {
    const AtomTypes& t = types;
    if (type == t.String || type == t.Path) {
      return terminated(body, size);
    }
    if (type == t.URI) {
      return terminated(body, size) && serd_uri_string_has_scheme(body);
    }
    if (type == t.URID) {
      return size >= sizeof(uint32_t) && mapped(record_at<uint32_t>(body));
    }
    if (type == t.Int || type == t.Float || type == t.Bool) {
      return size >= sizeof(int32_t);
    }
    if (type == t.Long) {
      return size >= sizeof(int64_t) && writable_integer(body);
    }
    if (type == t.Double) {
      return size >= sizeof(double);
    }
    // Anything else is written as base64, which serd cannot do for no bytes.
    return size > 0;
  }

  bool sound(LV2_URID type, uint32_t size, const uint8_t* body, uint32_t depth) const {
    const AtomTypes& t = types;
    if (depth > atom_max_depth) {
      return false;
    }
    if (!type) { // nil; serd loops on two of them in one list
      return !printing() || (size == 0 && depth == 0);
    }
    if (printing() && !mapped(type)) {
      return false;
    }
    if (is_object_type(&t, type)) {
      return object(body, size, type == t.Resource, depth);
    }
    if (type == t.Tuple) {
      return series(body, size, 0, false, depth);
    }
    if (type == t.Sequence) {
      return sequence(body, size, depth);
    }
    if (type == t.Vector) {
      return vector(body, size, depth);
    }
    if (type == t.Event) {
      return event(body, size, depth);
    }
    if (type == t.Literal) {
      return literal(body, size);
    }
    return !printing() || scalar(type, size, body);
  }
};

} // namespace

void map_atom_types(LV2_URID_Map* map, AtomTypes* types) {
  const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
  *types = {m(LV2_ATOM__Object), m(LV2_ATOM__Blank),    m(LV2_ATOM__Resource), m(LV2_ATOM__Tuple),
            m(LV2_ATOM__Vector), m(LV2_ATOM__Sequence), m(LV2_ATOM__Event),    m(LV2_ATOM__Literal),
            m(LV2_ATOM__String), m(LV2_ATOM__Path),     m(LV2_ATOM__URI),      m(LV2_ATOM__URID),
            m(LV2_ATOM__Int),    m(LV2_ATOM__Float),    m(LV2_ATOM__Bool),     m(LV2_ATOM__Long),
            m(LV2_ATOM__Double)};
}

bool is_object_type(const AtomTypes* types, LV2_URID type) {
  return type == types->Object || type == types->Blank || type == types->Resource;
}

bool atom_is_whole(const AtomTypes* types, const LV2_Atom* atom) {
  const Walk walk{*types, nullptr};
  return walk.sound(atom->type, atom->size, reinterpret_cast<const uint8_t*>(atom + 1), 0);
}

bool atom_is_printable(const AtomTypes* types, LV2_URID_Unmap* unmap, const LV2_Atom* atom) {
  const Walk walk{*types, unmap};
  return walk.sound(atom->type, atom->size, reinterpret_cast<const uint8_t*>(atom + 1), 0);
}
