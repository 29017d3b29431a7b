// MIDI mappings as a person writes them and as they travel with a run: the
// "SYMBOL=CC[/CHANNEL]" form with its errors, the option that makes them at
// start with its refusals, the saved state that keeps them (and that lilv
// still reads), and presets that leave them alone.

#include "base/log.hpp"
#include "harness/files.hpp"
#include "harness/host_rig.hpp"
#include "host/host_open.hpp"
#include "state/midi_mappings.hpp"
#include "state/saved_state.hpp"
#include "state/state.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace {

struct ParseCase {
  const char* text;
  // Controller and channel are unused when `symbol` is null.
  const char* symbol; ///< Null: refused with `why`.
  uint32_t controller;
  uint32_t channel;
  const char* why;
};

TEST(MidiMappingText, ReadsSymbolControllerAndChannelAndSaysWhatIsWrong) {
  constexpr char form[] = "expected SYMBOL=CC or SYMBOL=CC/CHANNEL";
  // Without a channel the mapping takes midi_any_channel. Controllers run 0 to 119 and channels 1
  // to 16; values outside those ranges get their own message. Signs, hex, spaces, an empty part or
  // an extra slash get the form message. 1000 gets the form message, not the range message that
  // 120 gets.
  const ParseCase cases[] = {
      {"gain=7", "gain", 7, midi_any_channel, nullptr},
      {"gain=0/1", "gain", 0, 1, nullptr},
      {"cutoff=119/16", "cutoff", 119, 16, nullptr},
      {"gain=120", nullptr, 0, 0, "the controller must be 0 to 119"},
      {"gain=7/0", nullptr, 0, 0, "the channel must be 1 to 16"},
      {"gain=7/17", nullptr, 0, 0, "the channel must be 1 to 16"},
      {"gain", nullptr, 0, 0, form},
      {"=7", nullptr, 0, 0, form},
      {"gain=", nullptr, 0, 0, form},
      {"gain=-1", nullptr, 0, 0, form},
      {"gain=+7", nullptr, 0, 0, form},
      {"gain=7/", nullptr, 0, 0, form},
      {"gain=7/1/2", nullptr, 0, 0, form},
      {"gain=0x10", nullptr, 0, 0, form},
      {"gain=1000", nullptr, 0, 0, form},
      {"gain= 7", nullptr, 0, 0, form},
  };
  for (const ParseCase& c : cases) {
    // Filled beforehand so a refusal can be seen to leave the mapping unchanged.
    MidiMappingText mapping{"unchanged", 99, 99};
    std::string why;
    const int status = midi_mapping_parse(c.text, &mapping, &why);
    if (c.symbol) {
      EXPECT_EQ(status, 0) << c.text << ": " << why;
      EXPECT_EQ(mapping.symbol, c.symbol) << c.text;
      EXPECT_EQ(mapping.controller, c.controller) << c.text;
      EXPECT_EQ(mapping.channel, c.channel) << c.text;
      // Formatting the parsed fields gives back the input text, so an any-channel mapping prints
      // without a slash.
      EXPECT_EQ(midi_mapping_format(c.symbol, {c.controller, c.channel}), c.text);
    } else {
      EXPECT_EQ(status, 1) << c.text;
      EXPECT_EQ(why, c.why) << c.text;
      EXPECT_EQ(mapping.symbol, "unchanged") << c.text;
    }
  }
}

struct OptionCase {
  const char* option;
  const char* error; ///< The error logged; null when the open succeeds.
};

TEST(MidiMapOption, RefusesWhatNoControllerCanDriveAndTakesTheRest) {
  const OptionCase cases[] = {
      {"gain=7", nullptr},
      {"shape=1/3", nullptr},
      {"gain=120", "Invalid MIDI mapping `gain=120': the controller must be 0 to 119"},
      {"gain=1/17", "Invalid MIDI mapping `gain=1/17': the channel must be 1 to 16"},
      {"nope=7", "Invalid MIDI mapping `nope=7': the plugin has no control `nope'"},
      {"echo_out=7", "Invalid MIDI mapping `echo_out=7': `echo_out' cannot be mapped: it is an "
                     "output"},
  };
  for (const OptionCase& c : cases) {
    HostRig rig;
    // Mappings are set before the open, which applies them and fails when one is invalid.
    rig.set_midi_maps({c.option});
    const int status = rig.open_manual("urn:bexo:test:controls");
    if (!c.error) {
      EXPECT_EQ(status, 0) << c.option;
      // With one mapping, the host's text of its mappings is that option exactly.
      EXPECT_EQ(midi_mappings_text(&rig.host), c.option);
    } else {
      EXPECT_EQ(status, HOST_OPEN_BAD_OPTION) << c.option;
      EXPECT_TRUE(rig.logged(LOG_LEVEL_ERROR, c.error)) << c.option;
    }
  }
}

TEST(MidiMapOption, PropertiesOfNumbersCanBeMappedAndOthersNot) {
  HostRig rig;
  rig.set_midi_maps({"float=1", "bool=2/2", "int=3", "string=4"});
  // One mapping of a string property refuses the whole open, even though the other three are
  // valid.
  EXPECT_EQ(rig.open_manual("urn:bexo:test:params"), HOST_OPEN_BAD_OPTION);
  EXPECT_TRUE(rig.logged(LOG_LEVEL_ERROR, "`string' cannot be mapped: its values are not numbers"));

  HostRig numbers;
  numbers.set_midi_maps({"float=1", "bool=2/2", "int=3", "gain=4"});
  ASSERT_EQ(numbers.open_manual("urn:bexo:test:params"), 0);
  // "bool=2/2" sets channel 2, and "gain=4" below sets controller 4.
  EXPECT_EQ(midi_mapping_of(&numbers.host, numbers.control("bool")).channel, 2u);
  EXPECT_EQ(midi_mapping_of(&numbers.host, numbers.control("gain")).controller, 4u);
  EXPECT_EQ(numbers.host.process.midi.map.slot_targets, numbers.host.midi_map.slot_targets)
      << "the audio thread starts with the same map";
}

TEST(MidiMappingsSaved, ComeBackWithTheStateWhichLilvStillReads) {
  const TempDir dir;
  const std::string saved = dir.file("saved");
  {
    HostRig rig;
    rig.set_midi_maps({"gain=7", "cutoff=74/2"});
    ASSERT_EQ(rig.open_manual("urn:bexo:test:controls"), 0);
    // The rig is destroyed at the end of this scope, so the next opens read only what was saved.
    ASSERT_EQ(save_state(&rig.host, saved.c_str()), 0);
  }
  std::string text;
  ASSERT_EQ(saved_state_text((saved + "/state.ttl").c_str(), saved_state_midi_map_uri, &text), 0);
  // The saved text joins the mappings with spaces, in the order they were given.
  EXPECT_EQ(text, "gain=7 cutoff=74/2");
  {
    HostRig rig;
    // open_manual also accepts the saved state's directory in place of a plugin URI.
    ASSERT_EQ(rig.open_manual(saved.c_str()), 0);
    EXPECT_EQ(midi_mappings_text(&rig.host), "gain=7 cutoff=74/2");
    EXPECT_EQ(rig.host.process.midi.map.slot_targets, rig.host.midi_map.slot_targets);
  }
  {
    // The command line's replace what they overlap, here gain's controller.
    HostRig rig;
    rig.set_midi_maps({"shape=7"});
    ASSERT_EQ(rig.open_manual(saved.c_str()), 0);
    // gain=7 is dropped because shape took controller 7; cutoff from the saved state stays.
    EXPECT_EQ(midi_mappings_text(&rig.host), "shape=7 cutoff=74/2");
  }
  // Any host's lilv reads it and gives the plugin its values.
  HostRig plain;
  ASSERT_EQ(plain.open_manual("urn:bexo:test:controls"), 0);
  // Loading the saved state with plain lilv must succeed despite the added MIDI map entry.
  LilvState* state =
      lilv_state_new_from_file(plain.host.world, urid_mapper_get_map(plain.host.urid_mapper),
                               nullptr, (saved + "/state.ttl").c_str());
  ASSERT_NE(state, nullptr);
  lilv_state_free(state);
}

TEST(MidiMappingsSaved, AMappingThatNoLongerFitsIsLeftOutWithAWarning) {
  const TempDir dir;
  const std::string saved = dir.file("saved");
  {
    HostRig rig;
    rig.set_midi_maps({"gain=7"});
    ASSERT_EQ(rig.open_manual("urn:bexo:test:controls"), 0);
    ASSERT_EQ(save_state(&rig.host, saved.c_str()), 0);
  }
  std::string file = read_text(saved + "/state.ttl");
  const size_t at = file.find("gain=7");
  ASSERT_NE(at, std::string::npos);
  // The 6 characters "gain=7" become three mappings. `gone' names no control and echo_out is an
  // output, so only gain=7 survives the next open.
  file.replace(at, 6, "gone=5 gain=7 echo_out=9");
  std::ofstream(saved + "/state.ttl") << file;

  HostRig rig;
  ASSERT_EQ(rig.open_manual(saved.c_str()), 0);
  EXPECT_EQ(midi_mappings_text(&rig.host), "gain=7");
  EXPECT_TRUE(rig.logged(LOG_LEVEL_WARNING, "Ignoring MIDI mapping `gone=5' of the saved state: "
                                            "the plugin has no control `gone'"));
  EXPECT_TRUE(rig.logged(LOG_LEVEL_WARNING, "Ignoring MIDI mapping `echo_out=9'"));
}

TEST(MidiMappingsSaved, APresetLeavesTheMappingsAlone) {
  HostRig rig;
  rig.set_midi_maps({"gain=7", "mute=8/3"});
  ASSERT_EQ(rig.open_manual("urn:bexo:test:controls"), 0);
  LilvNode* preset = lilv_new_uri(rig.host.world, "urn:bexo:test:controls#preset-loud");
  // Restoring a preset changes no mappings; the host's text and the audio thread's map stay as
  // they were.
  EXPECT_EQ(restore_preset(&rig.host, preset), 0);
  lilv_node_free(preset);
  EXPECT_EQ(midi_mappings_text(&rig.host), "gain=7 mute=8/3");
  EXPECT_EQ(rig.host.process.midi.map.slot_targets, rig.host.midi_map.slot_targets);
}

} // namespace
