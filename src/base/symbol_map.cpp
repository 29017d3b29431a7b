/*
 * Turns strings into ids from 1 upward. symbols owns a copy of each string, kept in id order, so
 * symbols[id - 1] is the string of id; index holds the same ids sorted by their strings. A binary
 * search over index either finds a string or finds where it belongs. A new string is added to both
 * arrays at once and size goes up by one; 0 is never an id and signals failure.
 */
#include "base/symbol_map.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// index holds ids counted from 1, so one is taken off to reach the owned copy; position must be
// below size.
const char* string_at(const SymbolMap* map, uint32_t position) {
  return map->symbols[map->index[position] - 1U].get();
}

// Makes room for one more id in both arrays without giving any out, so that
// the insertion that follows cannot fail halfway.  Returns 0, or 1 when
// memory ran out.
int reserve_one_more(SymbolMap* map) {
  const size_t needed = size_t{map->size} + 1U;
  try {
    if (map->symbols.capacity() < needed) {
      map->symbols.reserve(std::max(needed, map->symbols.capacity() * 2U));
    }
    if (map->index.capacity() < needed) {
      map->index.reserve(std::max(needed, map->index.capacity() * 2U));
    }
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

} // namespace

SymbolMap* symbol_map_new() {
  return new (std::nothrow) SymbolMap{};
}

void symbol_map_free(SymbolMap* map) {
  delete map;
}

uint32_t symbol_map_search(const SymbolMap* map, const char* str, bool* exact) {
  *exact = false;
  if (map->size == 0) {
    return 0;
  }
  // A string after every stored one is settled here without a search: it goes at position size.
  if (std::strcmp(string_at(map, map->size - 1U), str) < 0) {
    return map->size;
  }

  uint32_t lo = 0;
  uint32_t hi = map->size - 1U;
  // Example: with "a" and "c" stored, searching "b" moves lo to 1 at mid 0, then "c" > "b" at mid
  // 1 drops hi to 0, and 1 is returned as the place to insert.
  for (;;) {
    const uint32_t mid = lo + (hi - lo) / 2U;
    const int cmp = std::strcmp(string_at(map, mid), str);
    if (cmp == 0) {
      *exact = true;
      return mid;
    }
    if (cmp > 0) {
      // hi is unsigned, so mid - 1 at mid 0 would wrap to UINT32_MAX; position 0 is the answer
      // then.
      if (mid == 0) {
        return 0;
      }
      hi = mid - 1U;
      if (hi < lo) {
        return mid;
      }
    } else {
      lo = mid + 1U;
      if (hi < lo) {
        return lo;
      }
    }
  }
}

uint32_t symbol_map_map(SymbolMap* map, const char* str) {
  bool exact = false;
  const uint32_t position = symbol_map_search(map, str, &exact);
  if (exact) {
    return map->index[position];
  }

  const size_t length = std::strlen(str);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1U]);
  // The copy is freed by its unique_ptr if reserving fails, and 0 tells the caller nothing was
  // mapped.
  if (!copy || reserve_one_more(map)) {
    return 0;
  }
  std::memcpy(copy.get(), str, length + 1U);

  // Both arrays already have room, so push_back and insert cannot throw here. The new id goes at
  // the end of symbols, and at the searched position of index so that index stays sorted.
  const uint32_t id = map->size + 1U;
  map->symbols.push_back(std::move(copy));
  map->index.insert(map->index.begin() + position, id);
  map->size = id;
  return id;
}

const char* symbol_map_unmap(const SymbolMap* map, uint32_t id) {
  // Id 0 and any id past size name nothing and give null.
  if (id == 0 || id > map->size) {
    return nullptr;
  }
  return map->symbols[id - 1U].get();
}
