/*
 * Checks that map_urids gives the fixed part of the Urids table the ids 1, 2, 3… in field order
 * from a fresh mapper, gives every field a distinct nonzero id that unmaps to its URI, and adds
 * nothing when run again. It also checks that a term mapped beforehand keeps its id. The Nodes
 * tests check that make_nodes fills every entry with a URI node and that free_nodes nulls them,
 * stopping at the first empty entry. Both structs are copied into flat arrays with memcpy, which
 * holds only while they contain nothing but LV2_URID or LilvNode* fields.
 */
#include "base/nodes.hpp"
#include "base/urid_mapper.hpp"
#include "base/urids.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// The fields before bufsz_nominalBlockLength are the fixed table, whose ids
// a fresh map gives in order; the terms added after it follow with ids of
// their own, whatever their number.
constexpr LV2_URID fixed_terms = offsetof(Urids, bufsz_nominalBlockLength) / sizeof(LV2_URID);

TEST(Urids, FreshMapGivesTheTableItsIdsInOrder) {
  UridMapper* mapper = urid_mapper_new();
  ASSERT_NE(mapper, nullptr);
  Urids urids{};
  map_urids(mapper, &urids);

  EXPECT_EQ(urids.atom_Chunk, 1u);
  EXPECT_EQ(urids.log_Error, 12u);
  EXPECT_EQ(urids.ui_updateRate, 32u);

  // The count assumes Urids has only LV2_URID fields and no padding.
  constexpr size_t field_count = sizeof(Urids) / sizeof(LV2_URID);
  std::array<LV2_URID, field_count> fields{};
  std::memcpy(fields.data(), &urids, sizeof(urids));
  // Field i of the fixed part must get id i + 1, so field 0 gets 1 and field 11 gets 12.
  for (LV2_URID i = 0; i < fixed_terms; ++i) {
    EXPECT_EQ(fields[i], i + 1) << "field " << i;
  }
  // One map entry per field shows that no term took two ids and nothing else was mapped.
  EXPECT_EQ(mapper->symbol_map.size, field_count);
  const std::set<LV2_URID> distinct(fields.begin(), fields.end());
  EXPECT_EQ(distinct.size(), field_count) << "every term has an id of its own";
  // No field may be left at 0.
  EXPECT_EQ(distinct.count(0), 0u);

  struct Case {
    LV2_URID id;
    const char* uri;
  };
  for (const Case& c : {
           Case{urids.atom_Chunk, "http://lv2plug.in/ns/ext/atom#Chunk"},
           Case{urids.atom_eventTransfer, "http://lv2plug.in/ns/ext/atom#eventTransfer"},
           Case{urids.bufsz_sequenceSize, "http://lv2plug.in/ns/ext/buf-size#sequenceSize"},
           Case{urids.log_Warning, "http://lv2plug.in/ns/ext/log#Warning"},
           Case{urids.midi_MidiEvent, "http://lv2plug.in/ns/ext/midi#MidiEvent"},
           Case{urids.param_sampleRate, "http://lv2plug.in/ns/ext/parameters#sampleRate"},
           Case{urids.patch_value, "http://lv2plug.in/ns/ext/patch#value"},
           Case{urids.time_speed, "http://lv2plug.in/ns/ext/time#speed"},
           Case{urids.ui_scaleFactor, "http://lv2plug.in/ns/extensions/ui#scaleFactor"},
           Case{urids.ui_updateRate, "http://lv2plug.in/ns/extensions/ui#updateRate"},
           Case{urids.bufsz_nominalBlockLength,
                "http://lv2plug.in/ns/ext/buf-size#nominalBlockLength"},
           Case{urids.state_StateChanged, "http://lv2plug.in/ns/ext/state#StateChanged"},
       }) {
    EXPECT_STREQ(urid_mapper_unmap_urid(mapper, c.id), c.uri);
  }

  // Mapping the table again changes nothing.
  Urids again{};
  // A second pass finds every URI already in the map, so it returns the same ids and the map does
  // not grow.
  map_urids(mapper, &again);
  EXPECT_EQ(again.time_frame, urids.time_frame);
  EXPECT_EQ(mapper->symbol_map.size, field_count);
  urid_mapper_free(mapper);
}

TEST(Urids, TermsMappedEarlierKeepTheirIds) {
  UridMapper* mapper = urid_mapper_new();
  ASSERT_NE(mapper, nullptr);
  // An empty mapper gives the first URI it sees the id 1.
  ASSERT_EQ(urid_mapper_map_uri(mapper, "http://lv2plug.in/ns/ext/patch#Set"), 1u);
  Urids urids{};
  map_urids(mapper, &urids);
  EXPECT_EQ(urids.patch_Set, 1u);
  // patch_Set reuses its earlier id, so atom_Chunk moves to 2. ui_updateRate staying at 32 shows
  // that the table still uses no more ids than before.
  EXPECT_EQ(urids.atom_Chunk, 2u);
  EXPECT_EQ(urids.ui_updateRate, 32u);
  urid_mapper_free(mapper);
}

class NodesTest : public testing::Test {
protected:
  // Each test gets its own world, freed after it.
  void SetUp() override { world = lilv_world_new(); }
  void TearDown() override { lilv_world_free(world); }
  LilvWorld* world = nullptr;
};

TEST_F(NodesTest, MakesEveryTermAsAUriNodeAndFreesThemAll) {
  Nodes nodes{};
  make_nodes(world, &nodes);

  // The struct is read as an array of node pointers, one for each entry.
  std::array<LilvNode*, sizeof(Nodes) / sizeof(LilvNode*)> entries{};
  std::memcpy(entries.data(), &nodes, sizeof(nodes));
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_NE(entries[i], nullptr) << "entry " << i;
    EXPECT_TRUE(lilv_node_is_uri(entries[i])) << "entry " << i;
  }

  struct Case {
    const LilvNode* node;
    const char* uri;
  };
  for (const Case& c : {
           Case{nodes.atom_AtomPort, "http://lv2plug.in/ns/ext/atom#AtomPort"},
           Case{nodes.lv2_ControlPort, "http://lv2plug.in/ns/lv2core#ControlPort"},
           Case{nodes.lv2_connectionOptional, "http://lv2plug.in/ns/lv2core#connectionOptional"},
           Case{nodes.pg_group, "http://lv2plug.in/ns/ext/port-groups#group"},
           Case{nodes.pprops_notOnGUI, "http://lv2plug.in/ns/ext/port-props#notOnGUI"},
           Case{nodes.pset_bank, "http://lv2plug.in/ns/ext/presets#bank"},
           Case{nodes.rdfs_comment, "http://www.w3.org/2000/01/rdf-schema#comment"},
           Case{nodes.rdfs_range, "http://www.w3.org/2000/01/rdf-schema#range"},
           Case{nodes.rsz_minimumSize, "http://lv2plug.in/ns/ext/resize-port#minimumSize"},
           Case{nodes.state_threadSafeRestore, "http://lv2plug.in/ns/ext/state#threadSafeRestore"},
           Case{nodes.time_beatsPerMinute, "http://lv2plug.in/ns/ext/time#beatsPerMinute"},
           Case{nodes.worker_interface, "http://lv2plug.in/ns/ext/worker#interface"},
       }) {
    EXPECT_STREQ(lilv_node_as_uri(c.node), c.uri);
  }

  // free_nodes sets each entry it frees back to null, which the copy below checks.
  free_nodes(&nodes);
  std::memcpy(entries.data(), &nodes, sizeof(nodes));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i], nullptr) << "entry " << i;
  }
}

// The table ends at its first empty entry: nothing after it is touched.
TEST_F(NodesTest, FreeStopsAtTheFirstEmptyEntry) {
  // An all-null table must leave free_nodes with nothing to free.
  Nodes never_made{};
  free_nodes(&never_made);

  Nodes nodes{};
  LilvNode* after_gap = lilv_new_uri(world, "urn:bexo:test:after-gap");
  // Only atom_Chunk is set, so free_nodes must leave it alive and unchanged, and the test frees it
  // itself.
  nodes.atom_Chunk = after_gap;
  free_nodes(&nodes);
  EXPECT_EQ(nodes.atom_Chunk, after_gap);
  EXPECT_STREQ(lilv_node_as_uri(nodes.atom_Chunk), "urn:bexo:test:after-gap");
  lilv_node_free(after_gap);
}

} // namespace
