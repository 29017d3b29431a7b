// bexo-gtk's MIDI control, driven through its window as a musician drives
// it: the command line's mapping turns eg-amp down from the cycle in which a
// client of the test sends the controller, and the panel's scale follows;
// the scale's context menu learns another controller and forgets it; Ctrl+M
// shows the list.  Screenshots of the mapped panel, the learning state and
// the list go to the build's artifacts directory.

#include "gtk_run.hpp"
#include "harness/jack_world.hpp"
#include "harness/wait_for.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <thread>

namespace {

constexpr char client[] = "bexo-gtk-midi";

std::string port(const char* name) {
  return std::string(client) + ":" + name;
}

// The fill of eg-amp's scale.  The spin button left of it starts with its
// text selected, in the same blue, so the search starts right of it.
PixelRun gain_fill(const std::string& window) {
  Picture picture = capture(window);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width / 3; ++x) {
      auto* rgb = const_cast<uint8_t*>(picture.at(x, y));
      rgb[0] = rgb[1] = rgb[2] = 255;
    }
  }
  return scale_fill(picture);
}

// Sends a controller once two cycles have passed: the audio thread reads
// its MIDI before what the UI side sent in the same cycle, such as a learn.
bool send(Source& source, std::vector<uint8_t> bytes, uint32_t offset = 0) {
  const uint64_t until = source.cycles.load() + 2;
  return wait_for([&] { return source.cycles.load() >= until; }) &&
         source.queue_midi(0, offset, bytes);
}

// eg-amp in bexo-gtk with controller 7 mapped to its gain, between a source
// of the stream and of controllers and a sink.
class BexoGtkMidi : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(source.ok() && sink.ok() && source.activate() && sink.activate());
    ASSERT_GT(run.pid, 0);
    window = plugin_window("Simple Amplifier");
    ASSERT_FALSE(window.empty()) << run.output();
    ASSERT_TRUE(wait_for(
        [&] { return jack_port_by_name(source.client, port("midi-control").c_str()) != nullptr; },
        10s));
    ASSERT_TRUE(connect_ports(source.client, source.audio_name(0), port("in")));
    ASSERT_TRUE(connect_ports(source.client, source.midi_name(0), port("midi-control")));
    ASSERT_TRUE(connect_ports(sink.client, port("out"), sink.audio_name(0)));
    sink.check_stream(0, 0, 1.0f); // 0 dB, eg-amp's default
    ASSERT_TRUE(wait_for([&] { return sink.checked_frames(0) > 4800; }));
  }

  // Records while controller 7 goes to 0 at frame 100 of a cycle; the
  // stream frame that the source wrote first in that cycle.
  uint64_t record_controller_to_zero() {
    sink.arm();
    EXPECT_TRUE(wait_for([&] { return sink.recorded_frames() >= 4096; }));
    EXPECT_TRUE(send(source, {0xB0, 7, 0}, 100));
    EXPECT_TRUE(wait_for([&] { return source.sent_midi().size() == 1; }));
    EXPECT_TRUE(wait_for([&] { return sink.recorded_frames() >= 16384; }));
    sink.disarm();
    return source.sent_midi().at(0).stream_frame - 100;
  }

  // Right-clicks the scale and chooses the context menu's entry `n`.
  void choose_from_menu(const PixelRun& scale, int n) {
    click(window, scale.x + scale.length / 2, scale.y, 1, 3);
    std::this_thread::sleep_for(300ms);
    std::string keys;
    for (int i = 0; i < n; ++i) {
      keys += "Down ";
    }
    press_keys(keys + "Return");
    std::this_thread::sleep_for(300ms);
  }

  bool said(const std::string& text) {
    return soon([&] { return run.output().find(text) != std::string::npos; });
  }

  Source source{1, 1};
  Sink sink{1, 0};
  GtkRun run{{"-n", client, "--midi-map=gain=7", "http://lv2plug.in/plugins/eg-amp"}, {}, true};
  std::string window;
};

TEST_F(BexoGtkMidi, AControllerTurnsEgAmpDownFromTheCycleItArrivesInAndTheScaleFollows) {
  std::this_thread::sleep_for(300ms);
  screenshot(window, "bexo-gtk-midi-mapped", BEXO_ARTIFACTS_DIR);
  const PixelRun fill = gain_fill(window);
  ASSERT_GT(fill.length, 0) << "no scale found in the panel";

  // Controller 7 at 0 is -90 dB, which eg-amp plays as silence: from the
  // first frame of the cycle in which it arrived, not a frame earlier or
  // later.  The stream frames are the clock, so that a period a loaded
  // server dropped (silence, in whole periods) or repeated moves nothing.
  const uint64_t cycle_first = record_controller_to_zero();
  const std::vector<float> out = sink.recorded_audio(0);
  const auto sounding = std::find_if(out.rbegin(), out.rend(), [](float v) { return v != 0.0f; });
  ASSERT_NE(sounding, out.rend()) << "no stream recorded";
  const size_t last = static_cast<size_t>(out.rend() - sounding) - 1;
  ASSERT_LT(last + 4096, out.size()) << "still sounding at the end of the recording";
  EXPECT_EQ(stream_frame(out[last], 0, 1.0f), static_cast<int64_t>((cycle_first - 1) & 0xFFFFF))
      << "the last frame played before the switch";
  const size_t period = jack_get_buffer_size(sink.client);
  for (size_t i = 0; i < last; ++i) {
    if (out[i] != 0.0f) {
      ASSERT_GE(stream_frame(out[i], 0, 1.0f), 0) << "frame " << i << " is not the stream";
      continue;
    }
    const size_t end =
        std::find_if(out.begin() + i, out.end(), [](float v) { return v != 0.0f; }) - out.begin();
    ASSERT_TRUE(i % period == 0 && (end - i) % period == 0)
        << "silence at frames " << i << " to " << end << " is not a dropped period";
    i = end - 1;
  }
  EXPECT_TRUE(soon([&] { return gain_fill(window).length < fill.length / 4; }))
      << "the scale does not show the new gain";
  EXPECT_EQ(run.terminate(), 0);
}

TEST_F(BexoGtkMidi, TheScalesMenuLearnsAndForgetsAndCtrlMLists) {
  std::this_thread::sleep_for(300ms);
  const PixelRun fill = gain_fill(window);
  ASSERT_GT(fill.length, 0) << "no scale found in the panel";

  choose_from_menu(fill, 1); // "Learn MIDI Control"
  screenshot(window, "bexo-gtk-midi-learning", BEXO_ARTIFACTS_DIR);
  ASSERT_TRUE(send(source, {0xB1, 10, 127}));
  EXPECT_TRUE(said("Learned MIDI mapping gain=10/2")) << run.output();
  EXPECT_TRUE(soon([&] { return gain_fill(window).length > fill.length; }))
      << "the learned controller sets the gain too";

  focus(window);
  press_keys("ctrl+m");
  const std::string list = window_of("MIDI Controls");
  ASSERT_FALSE(list.empty());
  std::this_thread::sleep_for(300ms);
  screenshot(list, "bexo-gtk-midi-controls", BEXO_ARTIFACTS_DIR);
  focus(list);
  press_keys("Escape");
  EXPECT_TRUE(window_closes("MIDI Controls"));

  choose_from_menu(fill, 2); // "Forget MIDI Control (CC 10)"
  EXPECT_TRUE(said("Forgot MIDI mapping gain=10/2")) << run.output();
  EXPECT_EQ(run.terminate(), 0);
}

} // namespace
