/*
 * Shared machinery of the fuzz targets: a rig is opened once per target after the environment is
 * set, and its control values right after opening are kept so that fuzz_reset can put them back
 * before every input. fuzz_reset also empties both rings, the recorded UI pass failures and the
 * pause semaphore. check_process_ring and check_event_buffer walk what the audio side wrote and
 * abort through fuzz_check on anything malformed. FuzzInput reads an input as bytes, words and
 * floats, and FuzzWorkDir makes the folder that HOME and every save must stay in.
 */
#include "fuzz_host.hpp"

#include "engine/event_buffer.hpp"
#include "engine/message.hpp"
#include "engine/process.hpp"
#include "frontend/test_frontend.hpp"
#include "fuzz_targets.hpp"
#include "state/control.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <zix/ring.h>
#include <zix/sem.h>

namespace {

// The control values each rig had after its open, put back before every
// input, since messages of one input may set any of them.
std::map<HostRig*, std::vector<float>>& opened_values() {
  // A function-local static, so the map exists on first use whichever target's static rig is
  // opened first.
  static std::map<HostRig*, std::vector<float>> values;
  return values;
}

// As the test main does: the fixtures of this build and the system's
// bundles, and never a JACK server (the rigs run without one).
void set_environment() {
  // The lambda runs once per process, on the first call; later rigs find the variables already
  // set.
  static const bool done = [] {
    const std::string lv2_path = std::string(BEXO_FIXTURE_LV2_DIR) + ":" + BEXO_SYSTEM_LV2_DIR;
    setenv("LV2_PATH", lv2_path.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", "bexo-no-server", 1);
    return true;
  }();
  (void)done;
}

} // namespace

void fuzz_check(bool condition, const char* what, const char* file, int line) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
  }
}

void fuzz_quiet_stdout() {
  if (!std::freopen("/dev/null", "w", stdout)) {
    std::fprintf(stderr, "fuzz: cannot send standard output to /dev/null\n");
  }
}

HostRig* fuzz_open_rig(const char* uri, bool dump) {
  set_environment();
  auto* rig = new HostRig({"bexo"});
  rig->host.options.dump = dump ? 1 : 0;
  // Either call returning nonzero is a failure; activate is not tried when the open already
  // failed.
  if (rig->open_manual(uri) || rig->activate()) {
    std::fprintf(stderr, "fuzz: cannot open %s\n", uri);
    for (const LogLine& line : rig->lines) {
      std::fprintf(stderr, "  %d %s\n", line.level, line.text.c_str());
    }
    std::abort();
  }
  FUZZ_CHECK(!dump || rig->host.atom_dumper, "the dump option makes an atom dumper");
  // Stored before fuzz_reset, which copies opened_values()[rig] into control_values; for a rig not
  // yet in the map, operator[] would insert an empty vector and empty them.
  opened_values()[rig] = rig->host.process.control_values;
  fuzz_reset(rig);
  return rig;
}

void fuzz_reset(HostRig* rig) {
  ProcessState& process = rig->host.process;
  rig->discard_ui_messages();
  // Skipping the whole read space drops every message still waiting in process_ring.
  zix_ring_skip(process.process_ring, zix_ring_read_space(process.process_ring));
  int last_error = 0;
  // Called only to clear the recorded failures; its count and last_error are dropped, and
  // ui_pass_error is zeroed next.
  take_ui_pass_failures(&process, &last_error);
  process.ui_pass_error.store(0);
  // Takes every pending post of paused, so a later wait sees only posts made during the new input.
  while (zix_sem_try_wait(&process.paused) == ZIX_STATUS_SUCCESS) {
  }
  process.run_state.store(RUNNING);
  process.control_values = opened_values()[rig];
  rig->lines.clear();
  test_frontend().shown.clear();
}

void check_process_ring(HostRig* rig) {
  ZixRing* ring = rig->host.process.process_ring;
  std::vector<uint8_t> body;
  while (const uint32_t space = zix_ring_read_space(ring)) {
    MessageHeader header{};
    FUZZ_CHECK(zix_ring_read(ring, &header, sizeof(header)) == sizeof(header),
               "process_ring holds whole headers");
    // The header read succeeded, so space is at least sizeof(header) and the subtraction cannot
    // wrap; with 24 bytes and an 8-byte header, a body of up to 16 bytes passes.
    FUZZ_CHECK(space - sizeof(header) >= header.size, "process_ring holds whole bodies");
    body.assign(header.size, 0);
    if (header.size) {
      zix_ring_read(ring, body.data(), header.size);
    }
    switch (header.type) {
    case CONTROL_CHANGE:
      FUZZ_CHECK(header.size == sizeof(ControlChange), "a control message has its size");
      FUZZ_CHECK(read_message_body<ControlChange>(body.data()).port_index < rig->host.num_ports,
                 "a control message names a port");
      break;
    case LATENCY_CHANGE:
      FUZZ_CHECK(header.size == sizeof(LatencyChange), "a latency message has its size");
      break;
    case EVENT_TRANSFER: {
      FUZZ_CHECK(header.size >= sizeof(EventTransfer), "an event message has its prefix");
      const auto transfer = read_message_body<EventTransfer>(body.data());
      FUZZ_CHECK(event_body_size(transfer.atom.size) == header.size,
                 "an event message's atom fills its body");
      FUZZ_CHECK(transfer.port_index < rig->host.num_ports, "an event message names a port");
      break;
    }
    case MIDI_BINDING: {
      FUZZ_CHECK(header.size == sizeof(MidiBindingChange), "a binding message has its size");
      const auto change = read_message_body<MidiBindingChange>(body.data());
      FUZZ_CHECK(midi_binding_valid(change.controller, change.channel) &&
                     change.target < rig->host.process.midi.targets.size(),
                 "a learned binding is a valid one");
      break;
    }
    case MAPPED_VALUE:
      FUZZ_CHECK(header.size == sizeof(MappedValue), "a mapped value has its size");
      FUZZ_CHECK(read_message_body<MappedValue>(body.data()).target <
                     rig->host.process.midi.targets.size(),
                 "a mapped value names a target");
      break;
    default:
      FUZZ_CHECK(false, "the audio thread sends only control, latency, event and MIDI mapping "
                        "messages");
    }
  }
}

void check_event_buffer(EventBuffer* buffer) {
  const LV2_Atom_Sequence* sequence = event_buffer_atom(buffer);
  // A buffer whose atom is not a sequence is not checked further.
  if (sequence->atom.type != buffer->atom_Sequence) {
    return;
  }
  FUZZ_CHECK(sequence->atom.size >= sizeof(LV2_Atom_Sequence_Body) &&
                 sequence->atom.size <= event_buffer_capacity(buffer),
             "a host-written sequence fits its buffer");
  // Cannot wrap: the check above aborts unless the size covers the sequence body header.
  const uint32_t events = sequence->atom.size - sizeof(LV2_Atom_Sequence_Body);
  const auto* space = reinterpret_cast<const uint8_t*>(sequence + 1);
  for (uint32_t offset = 0; offset < events;) {
    FUZZ_CHECK(events - offset >= sizeof(LV2_Atom_Event), "an event header ends in its sequence");
    const auto* event = reinterpret_cast<const LV2_Atom_Event*>(space + offset);
    FUZZ_CHECK(event->body.size <= events - offset - sizeof(LV2_Atom_Event),
               "an event body ends in its sequence");
    // Each event is padded to 8 bytes: a 16-byte event header plus a 3-byte body is 19, plus 7 is
    // 26, masked down to 24.
    offset += (sizeof(LV2_Atom_Event) + event->body.size + 7U) & ~7U;
  }
}

uint8_t FuzzInput::byte() {
  // Past the end it returns 0 without moving the offset.
  return offset_ < size_ ? data_[offset_++] : 0;
}

uint32_t FuzzInput::u32() {
  uint32_t value = 0;
  // With fewer than four bytes left, those bytes fill the first bytes of value and the rest stay
  // zero.
  const std::vector<uint8_t> bytes = take(sizeof(value));
  if (!bytes.empty()) {
    std::memcpy(&value, bytes.data(), bytes.size());
  }
  return value;
}

float FuzzInput::f32() {
  // Any bit pattern is kept, so infinities and NaNs come out too.
  const uint32_t bits = u32();
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

std::vector<uint8_t> FuzzInput::take(size_t count) {
  // Clamped to what remains, so a huge count such as the atom target's takes the rest.
  const size_t n = count < remaining() ? count : remaining();
  std::vector<uint8_t> bytes(data_ + offset_, data_ + offset_ + n);
  offset_ += n;
  return bytes;
}

FuzzWorkDir::FuzzWorkDir(const char* name) {
  namespace fs = std::filesystem;
  std::string pattern =
      (fs::temp_directory_path() / (std::string("bexo-fuzz-") + name + "-XXXXXX")).string();
  // mkdtemp rewrites the trailing XXXXXX in place, so pattern then names the folder it made.
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "a folder of the target's own can be made");
  dir = pattern;
  std::error_code error;
  fs::create_directory(home(), error);
  FUZZ_CHECK(!error && setenv("HOME", home().c_str(), 1) == 0, "HOME is in the target's folder");
}

FuzzWorkDir::~FuzzWorkDir() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(dir, error);
}

void FuzzWorkDir::empty_saves() const {
  std::error_code error;
  std::filesystem::remove_all(saves(), error);
  std::filesystem::create_directory(saves(), error);
  FUZZ_CHECK(!error, "the saves folder can be made");
}

ControlValues fuzz_control_values(const Host& host) {
  ControlValues values;
  for (const ControlPtr& control : host.controls.controls) {
    const ControlValue& value = control->value;
    // Each body is copied as value.size bytes into a string, so bodies holding null bytes survive.
    values.emplace_back(
        value.type, std::string(static_cast<const char*>(control_value_body(&value)), value.size));
  }
  return values;
}

void fuzz_restore_control_values(Host& host, const ControlValues& values) {
  // Index i pairs with the i-th control, so values must come from this host's list in the same
  // order and count.
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& [type, body] = values[i];
    Control* control = host.controls.controls[i].get();
    // A type of 0 stands for a cleared value.
    if (type) {
      control_value_set(&control->value, static_cast<uint32_t>(body.size()), type, body.data());
    } else {
      control_value_clear(&control->value);
    }
  }
}
