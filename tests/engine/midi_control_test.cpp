// MIDI control on the audio thread: the value each controller position
// gives a control of every kind, the rules by which bindings replace each
// other, and the pass over the MIDI control input in a real cycle of the
// controls and params fixtures, with what reaches the UI side.

#include "engine/midi_control.hpp"
#include "fixtures/controls/controls_ports.hpp"
#include "fixtures/params/params_ports.hpp"
#include "process_fixture.hpp"
#include "state/midi_mappings.hpp"

#include <cmath>
#include <lv2/atom/util.h>

namespace {

// A port target over min to max with every other field zeroed; min may be larger than max, which
// inverts the direction of the control.
MidiTarget continuous(float min, float max, uint32_t scale = MIDI_SCALE_LINEAR,
                      bool integer = false) {
  MidiTarget target{};
  target.kind = MIDI_TARGET_PORT;
  target.scale = scale;
  target.integer = integer;
  target.min = min;
  target.max = max;
  return target;
}

// Positions below 64 give 0 and positions from 64 give max; a NaN max gives 1.
MidiTarget toggle(float max) {
  MidiTarget target = continuous(0.0f, max);
  target.scale = MIDI_SCALE_TOGGLE;
  return target;
}

// The value comes from n_points entries of the scale point table starting at first_point, so min
// and max are left at 0.
MidiTarget points(uint32_t first, uint32_t count) {
  MidiTarget target = continuous(0.0f, 0.0f);
  target.scale = MIDI_SCALE_POINTS;
  target.first_point = first;
  target.n_points = count;
  return target;
}

// One row: a description printed on failure, the target, the controller position and the value it
// must give.
struct ValueCase {
  const char* what;
  MidiTarget target;
  uint32_t position;
  float expected;
};

TEST(MidiTargetValue, EachKindOfControlCoversItsRange) {
  // Indices 0 to 5: points(1, 3) uses 1, 2 and 5, points(4, 2) uses -3 and 3, points(0, 1) uses 9.
  const float scale_points[] = {9.0f, 1.0f, 2.0f, 5.0f, -3.0f, 3.0f};
  const uint32_t log = MIDI_SCALE_LOGARITHMIC;
  // Log targets follow min * (max / min)^(position / 127), e.g. 20 * 1000^(64/127) at 64, and fall
  // back to linear when min is 0. Integer targets round to the nearest whole number: -5 + 10 *
  // 64/127 ≈ 0.04 gives 0, and 70 gives ≈ 0.51, so 1. A rounded value outside the range moves to
  // the nearest whole number inside it (0.5 gives 1), and a range with no whole number keeps the
  // unrounded value. Three points split the 128 positions into shares of 0 to 42, then 43 up, then
  // 86 to 127.
  const ValueCase cases[] = {
      {"linear, bottom", continuous(0.0f, 2.0f), 0, 0.0f},
      {"linear, top", continuous(0.0f, 2.0f), 127, 2.0f},
      {"linear, middle", continuous(0.0f, 2.0f), 64, 2.0f * 64.0f / 127.0f},
      {"beyond 127 counts as 127", continuous(0.0f, 2.0f), 200, 2.0f},
      {"inverted, bottom", continuous(10.0f, -10.0f), 0, 10.0f},
      {"inverted, top", continuous(10.0f, -10.0f), 127, -10.0f},
      {"inverted, quarter", continuous(10.0f, -10.0f), 32, 10.0f - 20.0f * 32.0f / 127.0f},
      {"min = max", continuous(3.0f, 3.0f), 90, 3.0f},
      {"log, bottom", continuous(20.0f, 20000.0f, log), 0, 20.0f},
      {"log, top", continuous(20.0f, 20000.0f, log), 127, 20000.0f},
      {"log, middle", continuous(20.0f, 20000.0f, log), 64,
       static_cast<float>(20.0 * std::pow(1000.0, 64.0 / 127.0))},
      {"log, negative", continuous(-1.0f, -100.0f, log), 127, -100.0f},
      {"log, negative middle", continuous(-1.0f, -100.0f, log), 64,
       static_cast<float>(-std::pow(100.0, 64.0 / 127.0))},
      {"log from zero is linear", continuous(0.0f, 10.0f, log), 64, 10.0f * 64.0f / 127.0f},
      {"integer rounds down", continuous(-5.0f, 5.0f, MIDI_SCALE_LINEAR, true), 64, 0.0f},
      {"integer rounds up", continuous(-5.0f, 5.0f, MIDI_SCALE_LINEAR, true), 70, 1.0f},
      {"integer ends", continuous(-5.0f, 5.0f, MIDI_SCALE_LINEAR, true), 127, 5.0f},
      {"integer stays inside", continuous(0.5f, 3.5f, MIDI_SCALE_LINEAR, true), 0, 1.0f},
      {"integer without a whole number", continuous(0.2f, 0.8f, MIDI_SCALE_LINEAR, true), 127,
       0.8f},
      {"integer log", continuous(1.0f, 1000.0f, log, true), 64,
       std::nearbyint(static_cast<float>(std::pow(1000.0, 64.0 / 127.0)))},
      {"toggle, below 64", toggle(1.0f), 63, 0.0f},
      {"toggle, from 64", toggle(1.0f), 64, 1.0f},
      {"toggle with a larger on", toggle(4.0f), 127, 4.0f},
      {"toggle without a maximum", toggle(NAN), 127, 1.0f},
      {"points, first", points(1, 3), 0, 1.0f},
      {"points, first share", points(1, 3), 42, 1.0f},
      {"points, second share", points(1, 3), 43, 2.0f},
      {"points, last share", points(1, 3), 86, 5.0f},
      {"points, top", points(1, 3), 127, 5.0f},
      {"two points split at 64", points(4, 2), 63, -3.0f},
      {"two points, from 64", points(4, 2), 64, 3.0f},
      {"one point", points(0, 1), 127, 9.0f},
  };
  // EXPECT_FLOAT_EQ allows a few units in the last place, so expected values computed in double
  // and cast to float still match.
  for (const ValueCase& c : cases) {
    EXPECT_FLOAT_EQ(midi_target_value(c.target, scale_points, c.position), c.expected) << c.what;
  }
}

TEST(MidiMap, ANewBindingReplacesWhatItOverlapsAndTheTargetsOwn) {
  MidiMap map;
  // A map with 4 targets, numbered 0 to 3; target 4 or above would be refused, as the next test
  // shows for a map of 2.
  midi_map_init(&map, 4);
  // Controller 7 on any channel goes to target 0; the loop shows channels 1 to 16 all resolve to
  // it.
  ASSERT_EQ(midi_map_bind(&map, 7, midi_any_channel, 0), 0);
  for (uint32_t channel = 1; channel <= 16; ++channel) {
    EXPECT_EQ(midi_map_target(&map, channel, 7), 0u) << channel;
  }
  EXPECT_EQ(map.bound, 1u);

  // One channel of an "any" binding takes the whole of it away.
  ASSERT_EQ(midi_map_bind(&map, 7, 2, 1), 0);
  EXPECT_EQ(midi_map_binding(&map, 0).controller, midi_none);
  EXPECT_EQ(midi_map_target(&map, 1, 7), midi_none);
  EXPECT_EQ(midi_map_target(&map, 2, 7), 1u);

  // Other channels of the same controller live side by side.
  ASSERT_EQ(midi_map_bind(&map, 7, 3, 2), 0);
  EXPECT_EQ(midi_map_target(&map, 2, 7), 1u);
  EXPECT_EQ(midi_map_target(&map, 3, 7), 2u);

  // "Any" takes every channel back, from both.
  ASSERT_EQ(midi_map_bind(&map, 7, midi_any_channel, 3), 0);
  EXPECT_EQ(midi_map_binding(&map, 1).controller, midi_none);
  EXPECT_EQ(midi_map_binding(&map, 2).controller, midi_none);
  EXPECT_EQ(midi_map_target(&map, 16, 7), 3u);
  EXPECT_EQ(map.bound, 1u) << "one binding took the place of two";

  // A target bound again leaves its old controller free.
  ASSERT_EQ(midi_map_bind(&map, 8, 1, 3), 0);
  EXPECT_EQ(midi_map_target(&map, 5, 7), midi_none);
  EXPECT_EQ(midi_map_target(&map, 1, 8), 3u);
  EXPECT_EQ(midi_map_target(&map, 2, 8), midi_none);
  EXPECT_EQ(midi_map_binding(&map, 3).controller, 8u);
  EXPECT_EQ(midi_map_binding(&map, 3).channel, 1u);

  // No target frees the controller; unbinding frees the target.
  ASSERT_EQ(midi_map_bind(&map, 8, midi_any_channel, midi_none), 0);
  EXPECT_EQ(midi_map_binding(&map, 3).controller, midi_none);
  ASSERT_EQ(midi_map_bind(&map, 0, 16, 2), 0);
  midi_map_unbind(&map, 2);
  EXPECT_EQ(midi_map_target(&map, 16, 0), midi_none);
  EXPECT_EQ(map.bound, 0u);
}

TEST(MidiMap, InvalidBindingsChangeNothing) {
  MidiMap map;
  midi_map_init(&map, 2);
  ASSERT_EQ(midi_map_bind(&map, 119, 16, 1), 0);
  const MidiMap before = map;
  // Controllers from 120 up are refused; so are channel 17 and target 2 in a map of two targets.
  // Each returns 1 and leaves slot_targets unchanged.
  EXPECT_EQ(midi_map_bind(&map, 120, 1, 0), 1);
  EXPECT_EQ(midi_map_bind(&map, 119, 17, 0), 1);
  EXPECT_EQ(midi_map_bind(&map, 119, 16, 2), 1);
  EXPECT_EQ(map.slot_targets, before.slot_targets);
  // Lookups with channel 0 or 17 find nothing, and asking for the binding of target 5 gives a
  // controller of midi_none.
  EXPECT_EQ(midi_map_target(&map, 0, 119), midi_none);
  EXPECT_EQ(midi_map_target(&map, 17, 119), midi_none);
  EXPECT_EQ(midi_map_binding(&map, 5).controller, midi_none);
}

// A three-byte message on `channel` (1 to 16).
struct Midi {
  // Frame offset within the cycle.
  uint32_t frame;
  // Status, then the two data bytes.
  uint8_t bytes[3];
};

Midi cc(uint32_t frame, uint32_t channel, uint8_t controller, uint8_t value) {
  // Channel 1 gives status 0xB0 and channel 16 gives 0xBF.
  return {frame, {static_cast<uint8_t>(0xB0 + channel - 1), controller, value}};
}

// The controls fixture, whose echo output copies the echo input in the
// same run, with the MIDI control input fed by the rig's backend.
class MidiControlCycle : public ProcessTest {
protected:
  void SetUp() override { open_fed("urn:bexo:test:controls"); }

  void open_fed(const char* uri) {
    open(uri, 16384);
    // Runs in each rig cycle at the point where the backend writes inputs. It hands every queued
    // message to midi_control_event, then clears the queue so that a message is delivered in one
    // cycle only.
    rig.backend_input = [this] {
      for (const Midi& m : input) {
        midi_control_event(&state, m.frame, 3, m.bytes);
      }
      input.clear();
    };
  }

  // One cycle with `events` on the MIDI control input.
  void cycle(std::vector<Midi> events = {}) {
    // Replaces the queue, so nothing from an earlier call is carried over.
    input = std::move(events);
    rig.cycle();
  }

  // Cycles until an update is due, then what they sent of `type`.
  std::vector<RingMessage> sent(uint32_t type) {
    for (int i = 0; i < 10; ++i) {
      rig.cycle();
    }
    std::vector<RingMessage> found;
    // Drains everything those cycles sent and keeps only messages of the requested type.
    for (RingMessage& message : rig.drain()) {
      if (message.type == type) {
        found.push_back(std::move(message));
      }
    }
    return found;
  }

  // Cycles until an update is due, and the update that delivers it.
  void deliver() {
    for (int i = 0; i < 10; ++i) {
      rig.cycle();
    }
    // Lets the host side handle what the cycles sent, so host-side control values and mapping
    // state can then be checked.
    rig.update();
  }

  float control_value(const char* symbol) {
    // The host-side value of the control, read through the host's forge.
    return static_cast<float>(
        control_value_to_double(&rig.control(symbol)->value, &rig.host.forge));
  }

  // Filled by cycle() and emptied by backend_input.
  std::vector<Midi> input;
};

TEST_F(MidiControlCycle, ControllersSetTheirPortInTheCycleTheyArriveTheLastOneWinning) {
  ASSERT_EQ(midi_mapping_bind(&rig.host, rig.control("echo_in"), 7, midi_any_channel), 0);
  cycle(); // takes the binding
  // The change count before any controller moves, so the later rise can be shown to come from a
  // controller.
  const uint64_t changes = rig.host.changes;

  // Any channel matches, so all three apply; the one at frame 200 with position 32 is applied last
  // and wins.
  cycle({cc(10, 1, 7, 0), cc(100, 5, 7, 127), cc(200, 16, 7, 32)});
  // With echo_in running from -100 to 100: -100 + 200 * 32/127 ≈ -49.61.
  const float expected = -100.0f + 200.0f * 32.0f / 127.0f;
  EXPECT_FLOAT_EQ(state.control_values[controls::EchoIn], expected);
  EXPECT_FLOAT_EQ(state.control_values[controls::EchoOut], expected) << "the plugin ran with it";
  // Three values arrived but one MAPPED_VALUE message is sent, carrying the last.
  const std::vector<RingMessage> values = sent(MAPPED_VALUE);
  ASSERT_EQ(values.size(), 1u) << "one message, with the last value";
  const auto mapped = read_message_body<MappedValue>(values[0].body.data());
  EXPECT_EQ(mapped.target, midi_target_of(&rig.host, rig.control("echo_in")));
  EXPECT_FLOAT_EQ(mapped.value, expected);

  cycle({cc(0, 3, 7, 127)});
  deliver();
  EXPECT_FLOAT_EQ(control_value("echo_in"), 100.0f);
  EXPECT_GT(rig.host.changes, changes) << "a controller's change is unsaved";
}

TEST_F(MidiControlCycle, OtherChannelsControllersAndMessagesChangeNothing) {
  ASSERT_EQ(midi_mapping_bind(&rig.host, rig.control("echo_in"), 7, 2), 0);
  cycle();
  const float before = state.control_values[controls::EchoIn];
  // Each message misses on exactly one point; 0xB1 is a control change on channel 2.
  cycle({cc(0, 1, 7, 127),        // another channel
         cc(1, 2, 8, 127),        // another controller
         {2, {0x91, 7, 127}},     // a note on the channel
         {3, {0xB1, 7, 200}},     // not a controller value
         {4, {0xB1, 120, 127}}}); // a channel mode message
  EXPECT_EQ(state.control_values[controls::EchoIn], before);
  EXPECT_TRUE(sent(MAPPED_VALUE).empty());

  // Only a matching controller on channel 2 sets the port, here to its top value, 100.
  cycle({cc(5, 2, 7, 127)});
  EXPECT_EQ(state.control_values[controls::EchoIn], 100.0f);
}

TEST_F(MidiControlCycle, LearningBindsTheNextControllerAndForgettingFreesIt) {
  Control* gain = rig.control("gain");
  ASSERT_EQ(midi_mapping_learn(&rig.host, gain), 0);
  EXPECT_EQ(midi_mapping_learning(&rig.host), gain);
  // The learn request set on the host side reaches the audio thread in this cycle.
  cycle(); // takes the request

  // The first message binds controller 74 on channel 5 and sets 127; the second, now bound, sets
  // 0.
  cycle({cc(30, 5, 74, 127), cc(40, 5, 74, 0)});
  EXPECT_EQ(state.control_values[controls::Gain], 0.0f) << "bound by the first, set by both";
  deliver();
  const MidiBinding binding = midi_mapping_of(&rig.host, gain);
  EXPECT_EQ(binding.controller, 74u);
  EXPECT_EQ(binding.channel, 5u);
  EXPECT_EQ(midi_mapping_learning(&rig.host), nullptr);
  // The text gives the symbol, then controller/channel.
  EXPECT_EQ(midi_mappings_text(&rig.host), "gain=74/5");
  EXPECT_EQ(control_value("gain"), 0.0f);

  ASSERT_EQ(midi_mapping_forget(&rig.host, gain), 0);
  // Takes the forget request, so the next controller has no effect.
  cycle();
  cycle({cc(0, 5, 74, 127)});
  EXPECT_EQ(state.control_values[controls::Gain], 0.0f);
  EXPECT_EQ(midi_mappings_text(&rig.host), "");
}

TEST_F(MidiControlCycle, LearningStopsWhenCancelledAndOutputsCannotLearn) {
  ASSERT_EQ(midi_mapping_learn(&rig.host, rig.control("gain")), 0);
  // Passing nullptr cancels the pending learn before any cycle takes it, so controller 74 binds
  // nothing.
  ASSERT_EQ(midi_mapping_learn(&rig.host, nullptr), 0);
  cycle();
  cycle({cc(0, 1, 74, 127)});
  deliver();
  EXPECT_EQ(midi_mappings_text(&rig.host), "");
  EXPECT_EQ(midi_mapping_learn(&rig.host, rig.control("echo_out")), 1);
  EXPECT_TRUE(rig.logged(LOG_LEVEL_ERROR, "`echo_out' cannot be mapped to a MIDI controller: it "
                                          "is an output"));
}

// The params fixture: properties set through its control input.
class MidiControlProperty : public MidiControlCycle {
protected:
  void SetUp() override { open_fed("urn:bexo:test:params"); }

  // The value of the patch:Set `event` carries for `property`, or NaN.
  float set_value(const Event& event, uint32_t property) {
    const auto* object = reinterpret_cast<const LV2_Atom_Object_Body*>(event.body.data());
    const uint32_t size = static_cast<uint32_t>(event.body.size());
    const LV2_Atom* key = nullptr;
    const LV2_Atom* value = nullptr;
    if (event.type != urids.atom_Object || object->otype != urids.patch_Set) {
      return NAN;
    }
    // When a key appears more than once, the last value found for it is kept.
    LV2_ATOM_OBJECT_BODY_FOREACH(object, size, p) {
      if (p->key == urids.patch_property) {
        key = &p->value;
      } else if (p->key == urids.patch_value) {
        value = &p->value;
      }
    }
    if (!key || reinterpret_cast<const LV2_Atom_URID*>(key)->body != property || !value) {
      return NAN;
    }
    if (value->type == urids.atom_Float) {
      return reinterpret_cast<const LV2_Atom_Float*>(value)->body;
    }
    return value->type == urids.atom_Int
               ? static_cast<float>(reinterpret_cast<const LV2_Atom_Int*>(value)->body)
               : NAN;
  }
};

TEST_F(MidiControlProperty, APropertyIsSetAtTheFrameOfItsController) {
  const uint32_t float_uri = rig.map("urn:bexo:test:params#float");
  const uint32_t int_uri = rig.map("urn:bexo:test:params#int");
  // The float property goes to controller 1 and the int property to controller 2, both on channel
  // 1.
  ASSERT_EQ(midi_mapping_bind(&rig.host, rig.property("urn:bexo:test:params#float"), 1, 1), 0);
  ASSERT_EQ(midi_mapping_bind(&rig.host, rig.property("urn:bexo:test:params#int"), 2, 1), 0);
  cycle();

  // What the backend put into the control input stays in time order.
  const uint32_t nframes = rig.host.settings.max_block_length;
  // The cycle is begun by hand so the test can write into the control input before the plugin
  // runs.
  process_cycle_begin(&state, nframes, nullptr);
  EventBufferIterator end = event_buffer_end(state.ports[params::Control].event_buffer);
  const uint8_t chunk[8] = {};
  // An event the backend wrote at frame 50 before any MIDI arrives.
  ASSERT_TRUE(event_iter_write(&end, 50, 0, urids.atom_Chunk, sizeof(chunk), chunk));
  // These arrive out of time order, at frames 10, 100 and 50, yet end up sorted; the set at frame
  // 50 goes after the chunk already there at that frame.
  const Midi moves[] = {cc(10, 1, 1, 127), cc(100, 1, 2, 0), cc(50, 1, 1, 0)};
  for (const Midi& m : moves) {
    midi_control_event(&state, m.frame, 3, m.bytes);
  }
  const std::vector<Event> events = this->events(params::Control);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].frames, 10u);
  // Position 127 gives the float property's top value, 10; position 0 gives the int property's
  // bottom, -100.
  EXPECT_FLOAT_EQ(set_value(events[0], float_uri), 10.0f);
  EXPECT_EQ(events[1].frames, 50u);
  EXPECT_EQ(events[1].type, urids.atom_Chunk);
  EXPECT_EQ(events[2].frames, 50u);
  EXPECT_FLOAT_EQ(set_value(events[2], float_uri), 0.0f);
  EXPECT_EQ(events[3].frames, 100u);
  EXPECT_FLOAT_EQ(set_value(events[3], int_uri), -100.0f);
  // Runs the plugin and ends the cycle with its status, as rig.cycle would.
  process_cycle_end(&state, process_run(&state, nframes));

  deliver();
  // The float property ends at 0, the value set at frame 50, which came after the one set at frame
  // 10.
  EXPECT_EQ(
      control_value_to_double(&rig.property("urn:bexo:test:params#float")->value, &rig.host.forge),
      0.0);
  const Control* int_control = rig.property("urn:bexo:test:params#int");
  // The int property keeps its Int atom type after a value from MIDI.
  EXPECT_EQ(int_control->value.type, urids.atom_Int);
  EXPECT_EQ(control_value_to_double(&int_control->value, &rig.host.forge), -100.0);
}

} // namespace
