// The host's MIDI control input on a real JACK server: a controller sent by
// a client of the tests' own sets a mapped control from the cycle it
// arrives in, to the frame, and the UI side hears of it; controllers on the
// plugin's own MIDI input are the plugin's; a plugin without a control
// that a controller can drive gets no such input.

#include "fixtures/controls/controls_ports.hpp"
#include "fixtures/io/io_ports.hpp"
#include "harness/wait_for.hpp"
#include "jack_suite.hpp"
#include "state/control.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <jack/metadata.h>
#include <thread>

namespace {

std::string midi_control_name(const HostRig& rig) {
  return jack_port_name(rig.backend.midi_control);
}

TEST(MidiControl, AControllerSetsTheGainFromTheCycleItArrivesIn) {
  Source source(2, 1);
  Sink sink(2, 0);
  HostRig rig;
  rig.set_midi_maps({"gain=7"});
  ASSERT_TRUE(open_controls(rig, "bexo-cc", false));
  ASSERT_NE(rig.backend.midi_control, nullptr);
  rig.host.process.control_values[controls::Gain] = 0.75f;
  ASSERT_TRUE(start_rig(rig));
  ASSERT_TRUE(source.activate() && sink.activate());
  ASSERT_TRUE(connect_ports(source.client, source.audio_name(0), rig.port_name(controls::InL)));
  ASSERT_TRUE(connect_ports(source.client, source.audio_name(1), rig.port_name(controls::InR)));
  ASSERT_TRUE(connect_ports(source.client, source.midi_name(0), midi_control_name(rig)));
  ASSERT_TRUE(connect_ports(sink.client, rig.port_name(controls::OutL), sink.audio_name(0)));
  ASSERT_TRUE(connect_ports(sink.client, rig.port_name(controls::OutR), sink.audio_name(1)));
  ASSERT_TRUE(wait_for([&] { return source.stream_frames.load() > 4096; }));

  sink.arm();
  ASSERT_TRUE(wait_for([&] { return sink.recorded_frames() >= 4096; }));
  constexpr uint32_t offset = 100;
  ASSERT_TRUE(source.queue_midi(0, offset, {0xB0, 7, 127})); // the gain's maximum, 2
  ASSERT_TRUE(wait_for([&] { return source.sent_midi().size() == 1; }));
  ASSERT_TRUE(wait_for([&] { return sink.recorded_frames() >= 16384; }));
  sink.disarm();

  // The plugin's control is a port: the value holds for the whole cycle in
  // which the controller arrived, from the first frame of the stream the
  // source wrote in that cycle.  The stream's own frame numbers are the
  // clock, so that a period a loaded server dropped or repeated moves
  // nothing, while a switch a frame early or late still shows.
  const uint64_t cycle_first = source.sent_midi()[0].stream_frame - offset;
  const std::vector<float> left = sink.recorded_audio(0);
  size_t before = 0;
  size_t after = 0;
  const auto from_switch = [&](int64_t frame) {
    return frame >= 0 && ((static_cast<uint64_t>(frame) - cycle_first) & 0xFFFFF) < 0x80000;
  };
  for (size_t i = 0; i < left.size(); ++i) {
    // A sample may read as a frame of the stream at either gain; only one
    // reading puts its frame on the side of the switch its gain belongs to.
    const int64_t at_start = stream_frame(left[i], 0, 0.75f);
    const int64_t at_max = stream_frame(left[i], 0, 2.0f);
    const bool early = at_start >= 0 && !from_switch(at_start);
    const bool late = from_switch(at_max);
    ASSERT_TRUE(early || late) << "sample " << i << " (" << left[i]
                               << ") is no frame of the stream at the gain of its side of the "
                                  "switch, which the controller's cycle starts at frame "
                               << cycle_first;
    ++(late ? after : before);
  }
  EXPECT_GT(before, 0u);
  EXPECT_GT(after, 0u);
  EXPECT_TRUE(rig.update_until([&] {
    return control_value_to_double(&rig.control("gain")->value, &rig.host.forge) == 2.0;
  })) << "the UI side never heard of it";
}

TEST(MidiControl, ControllersOnThePluginsOwnInputAreThePlugins) {
  IoWorld w;
  Source controller(0, 1, "bexo-test-controller");
  w.rig.set_midi_maps({"latency_set=7"});
  ASSERT_TRUE(w.open("bexo-cc-own"));
  ASSERT_TRUE(controller.activate());
  ASSERT_TRUE(connect_ports(controller.client, controller.midi_name(0), midi_control_name(w.rig)));
  ASSERT_TRUE(w.wait_cycles(4));
  w.sink.arm();
  const float* latency_set = &w.rig.host.process.control_values[io::LatencySet];
  ASSERT_EQ(*latency_set, 0.0f);

  ASSERT_TRUE(w.source.queue_midi(0, 0, {0xB0, 7, 0}));
  ASSERT_TRUE(wait_for([&] { return !w.sink.recorded_midi().empty(); }))
      << "the plugin echoes what reaches its own input";
  EXPECT_EQ(*latency_set, 0.0f);

  ASSERT_TRUE(controller.queue_midi(0, 0, {0xB0, 7, 0}));
  EXPECT_TRUE(wait_for([&] { return *latency_set == -10.0f; })) << "the same on midi-control";
}

// A thousand controllers a second for ten seconds, with the UI side
// updating meanwhile as the program's periodic update does: the plugin ends
// at the last value sent, and so does the UI side.
TEST(MidiControl, AThousandControllersASecondEndAtTheLastValue) {
  Source source(0, 1);
  HostRig rig;
  rig.set_midi_maps({"echo_in=7/1"});
  ASSERT_TRUE(open_controls(rig, "bexo-cc-load", false));
  ASSERT_TRUE(start_rig(rig));
  ASSERT_TRUE(source.activate());
  ASSERT_TRUE(connect_ports(source.client, source.midi_name(0), midi_control_name(rig)));

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
  uint32_t queued = 0;
  while (elapsed() < std::chrono::seconds(10)) {
    const auto due = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()).count());
    for (; queued < due; ++queued) {
      const auto value = static_cast<uint8_t>(queued * 37 % 128);
      if (!source.queue_midi(0, 0, {0xB0, 7, value})) {
        break; // the queue is full: the rest of the second follows later
      }
    }
    rig.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(wait_for([&] { return source.sent_midi().size() == queued; }));
  const std::vector<MidiRecord> sent = source.sent_midi();
  EXPECT_GE(sent.size(), 9000u) << "about a thousand a second";
  const float last = -100.0f + 200.0f * static_cast<float>(sent.back().bytes[2]) / 127.0f;
  EXPECT_TRUE(wait_for([&] { return rig.host.process.control_values[controls::EchoIn] == last; }));
  EXPECT_TRUE(rig.update_until([&] {
    return static_cast<float>(
               control_value_to_double(&rig.control("echo_in")->value, &rig.host.forge)) == last;
  }));
}

TEST(MidiControl, OnlyAPluginWithAControlToDriveGetsTheInputWithItsPrettyName) {
  HostRig atoms;
  ASSERT_TRUE(open_running(atoms, "urn:bexo:test:atoms", "bexo-cc-none"));
  EXPECT_EQ(atoms.backend.midi_control, nullptr);

  HostRig controls;
  ASSERT_TRUE(open_running(controls, "urn:bexo:test:controls", "bexo-cc-some"));
  ASSERT_NE(controls.backend.midi_control, nullptr);
  EXPECT_STREQ(jack_port_short_name(controls.backend.midi_control), "midi-control");
  char* value = nullptr;
  char* type = nullptr;
  ASSERT_EQ(jack_get_property(jack_port_uuid(controls.backend.midi_control),
                              JACK_METADATA_PRETTY_NAME, &value, &type),
            0);
  EXPECT_STREQ(value, "MIDI Control (Bexo)");
  jack_free(value);
  jack_free(type);
}

} // namespace
