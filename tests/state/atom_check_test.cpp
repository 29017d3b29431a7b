/*
 * Checks two atom validators against atoms built by hand. atom_is_whole judges only structure.
 * atom_is_printable also rejects atoms that the cases show the Turtle writer cannot take: an
 * unmapped key, a string without its NUL, a nil, or an int body shorter than 4 bytes. The fixture
 * maps the atom types once through a URID mapper. set_of and nested then build patch:Set objects
 * word by word, so a size field can be made to disagree with what follows it. is_object_type is
 * checked against Object, its older spellings and non-object URIDs.
 */
#include "base/urid_mapper.hpp"
#include "state/atom_check.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>
#include <string>
#include <vector>

namespace {

// Atoms written word by word, so that a size can lie.
class AtomCheckTest : public testing::Test {
protected:
  void SetUp() override {
    mapper = urid_mapper_new();
    ASSERT_NE(mapper, nullptr);
    // Filling `types` from this mapper's map means every type URID in the cases unmaps through the
    // same mapper that `printable` hands to the validator.
    map_atom_types(urid_mapper_get_map(mapper), &types);
  }
  void TearDown() override { urid_mapper_free(mapper); }

  uint32_t map(const char* uri) { return urid_mapper_map_uri(mapper, uri); }

  bool whole(const std::vector<uint32_t>& words) {
    return atom_is_whole(&types, reinterpret_cast<const LV2_Atom*>(words.data()));
  }
  bool printable(const std::vector<uint32_t>& words) {
    return atom_is_printable(&types, urid_mapper_get_unmap(mapper),
                             reinterpret_cast<const LV2_Atom*>(words.data()));
  }

  // An object of type patch:Set holding one property with `value` (its
  // words, header first), the object's size taken from what it holds.
  std::vector<uint32_t> set_of(const std::vector<uint32_t>& value) {
    // Layout is size, type, id 0, otype patch:Set, key patch:value, context 0, then the value's
    // words. The header's two words are excluded from the size: a value {4, Float, x, 0} gives 10
    // words and a size of (10 - 2) * 4 = 32.
    std::vector<uint32_t> words{0, types.Object, 0, map(LV2_PATCH__Set), map(LV2_PATCH__value), 0};
    words.insert(words.end(), value.begin(), value.end());
    words[0] = static_cast<uint32_t>((words.size() - 2) * sizeof(uint32_t));
    return words;
  }

  // `depth` objects each holding the next as its one property's value.
  std::vector<uint32_t> nested(uint32_t depth) {
    // The padding word makes the int 16 bytes in all. Each nesting level wraps it in 6 more words,
    // so depth 1 is 10 words and depth 2 is 16.
    std::vector<uint32_t> words{4, types.Int, 7, 0}; // an int, padded
    for (uint32_t i = 0; i < depth; ++i) {
      words = set_of(words);
    }
    return words;
  }

  UridMapper* mapper = nullptr;
  AtomTypes types{};
};

TEST_F(AtomCheckTest, StructureForTheHostAndMoreForTheTurtleWriter) {
  uint32_t text = 0;
  // Copying 4 bytes of "abc" takes its terminating NUL, while "abcd" below fills all 4 bytes with
  // no NUL.
  std::memcpy(&text, "abc", 4); // with its NUL
  uint32_t no_nul = 0;
  std::memcpy(&no_nul, "abcd", 4);
  struct Case {
    const char* what;
    std::vector<uint32_t> atom;
    bool whole;
    bool printable;
  };
  // The size lies in several cases. A value claims 64 bytes in a 32-byte object. A 16-byte tuple
  // holds an element claiming 64. A vector has child size 0. An object's size of 4 is below the 8
  // bytes its id and otype need. In "a key that maps to nothing", 28 counts id, otype, key,
  // context, the int header and body, but not the padding word.
  const Case cases[] = {
      {"a float value", set_of({4, types.Float, 0x3f000000, 0}), true, true},
      {"a string value", set_of({4, types.String, text, 0}), true, true},
      {"a value that claims more than the object holds", set_of({64, types.Float, 0, 0}), false,
       false},
      {"a tuple whose element runs past it", set_of({16, types.Tuple, 64, types.Int, 1, 0}), false,
       false},
      {"a vector of children without size", set_of({8, types.Vector, 0, types.Int}), false, false},
      {"an empty object", {8, types.Object, 0, map(LV2_PATCH__Get)}, true, true},
      {"an object too short for its body", {4, types.Object, 0, 0}, false, false},
      {"a string without its NUL", set_of({4, types.String, no_nul, 0}), true, false},
      {"a key that maps to nothing",
       {28, types.Object, 0, 0, 9999, 0, 4, types.Int, 7, 0},
       true,
       false},
      {"a nil inside", set_of({0, 0}), true, false},
      {"an int too short", set_of({2, types.Int, 0, 0}), true, false},
      {"objects nested as deep as allowed", nested(atom_max_depth), true, true},
      {"objects nested deeper", nested(atom_max_depth + 1), false, false},
  };
  // Each case checks both validators, named by `what` on failure.
  for (const Case& c : cases) {
    EXPECT_EQ(whole(c.atom), c.whole) << c.what;
    EXPECT_EQ(printable(c.atom), c.printable) << c.what;
  }
}

TEST_F(AtomCheckTest, ObjectTypesAreObjectAndItsOldSpellings) {
  EXPECT_TRUE(is_object_type(&types, map(LV2_ATOM__Object)));
  EXPECT_TRUE(is_object_type(&types, map(LV2_ATOM__Blank)));
  EXPECT_TRUE(is_object_type(&types, map(LV2_ATOM__Resource)));
  EXPECT_FALSE(is_object_type(&types, map(LV2_ATOM__Tuple)));
  // URID 0 is never an object type.
  EXPECT_FALSE(is_object_type(&types, 0));
}

} // namespace
