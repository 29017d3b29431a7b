// What reaches the MIDI mappings from outside: the events any JACK client
// may send to the MIDI control input, and the mapping texts of a saved state
// (which a person may have edited).  The params fixture has port controls
// and properties of every number type, so every kind of target is set.
//
// The first byte chooses: with its top bit, the rest is a mapping text;
// without, its low bits name the control that learns, and the rest is
// events, each a frame byte, a size byte (0 to 7) and that many bytes.

#include "engine/midi_control.hpp"

#include "engine/process.hpp"
#include "fuzz_host.hpp"
#include "fuzz_targets.hpp"
#include "state/midi_mappings.hpp"

#include <cmath>
#include <string>

namespace {

// Mappings of every kind of target, on both sides, and nothing learning.
void reset_mappings(Host& host) {
  const auto n = static_cast<uint32_t>(host.process.midi.targets.size());
  midi_map_init(&host.midi_map, n);
  host.midi_learning = midi_none;
  for (const char* text : {"gain=1", "mix=2/1", "float=3", "int=4/16", "bool=5", "double=6"}) {
    std::string why;
    FUZZ_CHECK(midi_mapping_take(&host, text, &why) == 0, "the fixture's mappings can be made");
  }
  midi_mappings_share(&host);
  MidiControl& midi = host.process.midi;
  midi.learning = midi_none;
  midi.learned.controller = midi_none;
  for (const uint32_t target : midi.unsent) {
    midi.is_unsent[target] = 0;
  }
  midi.unsent.clear();
}

// Every port that a controller drives holds a value of its range.
void check_port_values(const Host& host) {
  const MidiControl& midi = host.process.midi;
  for (const MidiTarget& target : midi.targets) {
    if (target.kind != MIDI_TARGET_PORT || target.scale == MIDI_SCALE_POINTS ||
        target.scale == MIDI_SCALE_TOGGLE) {
      continue;
    }
    const float value = host.process.control_values[target.index];
    const float low = std::fmin(target.min, target.max);
    const float high = std::fmax(target.min, target.max);
    const float slack = 1e-5f * std::fmax(std::fabs(low), std::fabs(high));
    FUZZ_CHECK(std::isfinite(value), "a mapped port holds a number");
    FUZZ_CHECK(value >= low - slack && value <= high + slack, "a mapped port stays in its range");
  }
}

void take_text(HostRig* rig, FuzzInput& input) {
  const std::vector<uint8_t> bytes = input.rest();
  const std::string text(bytes.begin(), bytes.end());
  midi_mappings_take_all(&rig->host, text.c_str(), "the input");
  // Whatever was taken is written back as texts that can be taken again.
  const std::string written = midi_mappings_text(&rig->host);
  MidiMap before = rig->host.midi_map;
  midi_map_init(&rig->host.midi_map, static_cast<uint32_t>(before.bindings.size()));
  FUZZ_CHECK(midi_mappings_take_all(&rig->host, written, "the written text") == 0,
             "what is written can be read back");
  FUZZ_CHECK(rig->host.midi_map.slot_targets == before.slot_targets, "and means the same");
}

void send_events(HostRig* rig, FuzzInput& input, uint8_t first) {
  Host& host = rig->host;
  const uint32_t nframes = host.settings.max_block_length;
  const uint32_t learning = first & 0x7FU;
  midi_control_learn(&host.process.midi, learning);
  rig->backend_input = [&] {
    while (input.remaining() >= 2) {
      const uint32_t frame = input.byte() * nframes / 256;
      const std::vector<uint8_t> bytes = input.take(input.byte() % 8);
      midi_control_event(&host.process, frame, static_cast<uint32_t>(bytes.size()), bytes.data());
    }
  };
  for (int i = 0; i < 12; ++i) { // past an update, which sends what changed
    rig->cycle();
  }
  rig->backend_input = nullptr;
  check_port_values(host);
  for (const ProcessPort& port : host.process.ports) {
    if (port.event_buffer) {
      check_event_buffer(port.event_buffer);
    }
  }
  check_process_ring(rig);
}

} // namespace

int fuzz_midi_control(const uint8_t* data, size_t size) {
  static HostRig* rig = fuzz_open_rig("urn:bexo:test:params", false);
  fuzz_reset(rig);
  reset_mappings(rig->host);
  FuzzInput input(data, size);
  const uint8_t first = input.byte();
  if (first & 0x80U) {
    take_text(rig, input);
  } else {
    send_events(rig, input, first);
  }
  return 0;
}
