/*
 * Builds the outside world of the backend tests: a private server launcher, a numbered sample
 * stream with its inverse, and the JACK clients that feed and record the plugin. TestClient owns
 * the JACK client and its ports and routes each process callback through process_entry, which
 * counts missed periods before the subclass's process and late cycles after it. Source writes the
 * stream, and it drains MIDI that the test thread queued through a single-reader, single-writer
 * JACK ring buffer. Sink checks the stream on each port and, while armed, records audio, MIDI and
 * the transport into storage allocated up front. Both publish their counters with release stores
 * that the test thread's acquire loads pair with.
 */
#include "harness/jack_world.hpp"

#include "harness/server_kind.hpp"
#include "harness/wait_for.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <jack/midiport.h>
#include <sys/prctl.h>
#include <unistd.h>

pid_t start_jack_server(const std::string& name) {
  // Taken before the fork so that the child can tell whether the parent died before
  // PR_SET_PDEATHSIG took hold. In that case getppid differs and the child quits without starting
  // a server.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
      _exit(127);
    }
    // Only the child's descriptors are redirected; the parent's output is untouched.
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    if (on_pipewire()) {
      // A second daemon beside the launcher's, in its runtime directory and
      // with its configuration, serving at the socket `name`.
      setenv("PIPEWIRE_CORE", name.c_str(), 1);
      execlp("pipewire", "pipewire", static_cast<char*>(nullptr));
    } else {
      execlp("jackd", "jackd", "--no-realtime", "--name", name.c_str(), "-d", "dummy", "-r",
             "48000", "-p", "256", static_cast<char*>(nullptr));
    }
    // Reached only when exec failed. _exit skips the atexit handlers and the stdio buffers copied
    // from the parent.
    _exit(127);
  }
  return pid;
}

float stream_sample(uint64_t n, uint32_t channel) {
  // n is taken modulo 2^20 and shifted by one, so 0 never appears: n = 0 gives 2^-20, n = 0xFFFFF
  // gives exactly 1.0, and n = 2^20 gives the same value as n = 0.
  const auto v = std::ldexp(static_cast<float>((n & 0xFFFFF) + 1), -20);
  return channel % 2 ? -v : v;
}

int64_t stream_frame(float sample, uint32_t channel, float gain) {
  // Undoes the sign and the gain, then scales by 2^20. Example: gain 0.5 on frame 3 gives sample
  // 4·2^-20·0.5; dividing gives 4·2^-20, scaled to 4, so n = 3.
  const float v = (channel % 2 ? -sample : sample) / gain;
  const float scaled = std::ldexp(v, 20);
  // Only whole numbers from 1 to 2^20 pass; the negated comparison also rejects NaN.
  if (!(scaled >= 1.0f && scaled <= 1048576.0f) || scaled != std::floor(scaled)) {
    return -1;
  }
  // The product must be exactly what the plugin made from this frame.
  const auto n = static_cast<int64_t>(scaled) - 1;
  // The round trip rejects a sample that divides back to a whole number but is not what
  // multiplying that frame's value by the gain yields.
  return stream_sample(static_cast<uint64_t>(n), channel) * gain == sample ? n : -1;
}

bool connect_ports(jack_client_t* client, const std::string& from, const std::string& to) {
  // PipeWire tells a client of another's new ports a little later.
  wait_for([&] {
    return jack_port_by_name(client, from.c_str()) && jack_port_by_name(client, to.c_str());
  });
  // The result of the wait is not checked; if a port is still unknown, jack_connect fails and
  // false comes back.
  return jack_connect(client, from.c_str(), to.c_str()) == 0;
}

TestClient::TestClient(const char* name, int audio_ports, int midi_ports, bool outputs) {
  // JackUseExactName makes the open fail when the name is taken, rather than renaming the client.
  // The client then stays null, no ports are made, and ok() reports false.
  client = jack_client_open(name, JackUseExactName, nullptr);
  if (!client) {
    return;
  }
  // All of the client's ports share one direction. They are named audio_0, audio_1, … and midi_0,
  // midi_1, ….
  const unsigned long flags = outputs ? JackPortIsOutput : JackPortIsInput;
  for (int i = 0; i < audio_ports; ++i) {
    audio.push_back(jack_port_register(client, ("audio_" + std::to_string(i)).c_str(),
                                       JACK_DEFAULT_AUDIO_TYPE, flags, 0));
  }
  for (int i = 0; i < midi_ports; ++i) {
    midi.push_back(jack_port_register(client, ("midi_" + std::to_string(i)).c_str(),
                                      JACK_DEFAULT_MIDI_TYPE, flags, 0));
  }
  // `this` is the callback data and process_entry calls the virtual process. The object must
  // therefore be fully constructed before activate() lets cycles run.
  jack_set_process_callback(client, process_entry, this);
  jack_set_xrun_callback(client, xrun_entry, this);
}

int TestClient::xrun_entry(void* data) {
  static_cast<TestClient*>(data)->xruns.fetch_add(1);
  return 0;
}

TestClient::~TestClient() {
  // Subclasses deactivate first, so no cycle reaches a half-destroyed object.
  if (client) {
    jack_client_close(client);
  }
}

bool TestClient::activate() {
  // False without a client, without calling into JACK.
  return client && jack_activate(client) == 0;
}

std::string TestClient::audio_name(int i) const {
  return jack_port_name(audio[i]);
}

std::string TestClient::midi_name(int i) const {
  return jack_port_name(midi[i]);
}

bool cycle_was_late(jack_client_t* client) {
  jack_nframes_t frames = 0;
  jack_time_t now = 0;
  jack_time_t next = 0;
  float period = 0.0f;
  // Compares the current time with the start of the next period. When the cycle times cannot be
  // read, the cycle counts as on time.
  return jack_get_cycle_times(client, &frames, &now, &next, &period) == 0 && jack_get_time() > next;
}

uint64_t MissedPeriods::since_last(jack_client_t* client, jack_nframes_t nframes) {
  // Example with nframes 256: the previous cycle started at 1000, so next_ is 1256. A start at
  // 1256 gives gap 0 and nothing missed; a start at 1768 gives gap 512, which is 2 periods.
  const jack_nframes_t start = jack_last_frame_time(client);
  const jack_nframes_t gap = start - next_; // frame times wrap around
  uint64_t missed = 0;
  if (started_ && gap != 0) {
    // A gap that is not a whole number of periods, or that reads as negative after the unsigned
    // wrap (2^31 or more), counts as a single missed period.
    missed = gap % nframes == 0 && gap < (1u << 31) ? gap / nframes : 1;
  }
  // The first call only primes next_; nothing before it can be counted.
  started_ = true;
  next_ = start + nframes;
  return missed;
}

int TestClient::process_entry(jack_nframes_t nframes, void* data) {
  auto* self = static_cast<TestClient*>(data);
  // Missed periods are counted before process and lateness after it, so one cycle may add both.
  self->late.fetch_add(self->missed.since_last(self->client, nframes), std::memory_order_relaxed);
  self->process(nframes);
  if (cycle_was_late(self->client)) {
    self->late.fetch_add(1, std::memory_order_relaxed);
  }
  // The release store lets a test that reads `cycles` with acquire see everything this cycle
  // wrote.
  self->cycles.fetch_add(1, std::memory_order_release);
  return 0;
}

// ---------------------------------------------------------------------------

Source::Source(int audio_ports, int midi_ports, const char* name)
    : TestClient(name, audio_ports, midi_ports, true) {
  // Each entry is 16 bytes. A JACK ring buffer keeps one byte free, so at most 63 whole entries
  // fit at a time.
  queue = jack_ringbuffer_create(64 * sizeof(Queued));
  // Allocated up front so that process never allocates. Once all 65536 records are used, events
  // still go out but are no longer recorded.
  sent.resize(1 << 16);
  capture_latency.resize(audio_ports, jack_latency_range_t{0, 0});
  if (client) {
    jack_set_latency_callback(client, latency, this);
  }
}

Source::~Source() {
  if (client) {
    // Deactivated before the ring buffer is freed, so no cycle can read it afterwards.
    jack_deactivate(client);
  }
  jack_ringbuffer_free(queue);
}

bool Source::queue_midi(uint32_t port, uint32_t offset, const std::vector<uint8_t>& bytes) {
  // Only the first four bytes of an event are kept.
  Queued q{port, offset, static_cast<uint32_t>(bytes.size()), {}};
  std::memcpy(q.bytes, bytes.data(), std::min<size_t>(bytes.size(), sizeof(q.bytes)));
  // A whole entry or nothing: a full ring returns false and nothing is queued. Only one thread may
  // call this, since the ring has a single writer.
  if (jack_ringbuffer_write_space(queue) < sizeof(q)) {
    return false;
  }
  jack_ringbuffer_write(queue, reinterpret_cast<const char*>(&q), sizeof(q));
  return true;
}

std::vector<MidiRecord> Source::sent_midi() const {
  // The acquire pairs with the release in process, so every record below n is complete.
  const size_t n = sent_count.load(std::memory_order_acquire);
  return {sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(n)};
}

bool Source::become_master() {
  // The 0 asks for the master role unconditionally, taking it over from any other master.
  return jack_set_timebase_callback(client, 0, timebase, this) == 0;
}

void Source::process(jack_nframes_t nframes) {
  const uint64_t first = stream_frames.load(std::memory_order_relaxed);
  // Silence still advances stream_frames, so a sink sees the stream resume past the skipped
  // frames, as a break.
  const bool quiet = silent.load();
  for (size_t c = 0; c < audio.size(); ++c) {
    auto* out = static_cast<float*>(jack_port_get_buffer(audio[c], nframes));
    for (jack_nframes_t i = 0; i < nframes; ++i) {
      out[i] = quiet ? 0.0f : stream_sample(first + i, static_cast<uint32_t>(c));
    }
  }
  stream_frames.store(first + nframes, std::memory_order_relaxed);

  std::vector<void*>::size_type count = midi.size();
  void* buffers[4] = {};
  // Only the first four MIDI ports get buffers; further ports are never written or cleared.
  for (size_t m = 0; m < count && m < 4; ++m) {
    buffers[m] = jack_port_get_buffer(midi[m], nframes);
    jack_midi_clear_buffer(buffers[m]);
  }
  const jack_nframes_t now = jack_last_frame_time(client);
  if (midi_every_cycle.load() && count > 0) {
    // notes_sent is raised only when the write succeeded, so a refused note leaves the next note
    // with the same key.
    const uint32_t n = notes_sent.load(std::memory_order_relaxed);
    const uint8_t note[3] = {0x90, static_cast<uint8_t>(n % 128), 100};
    if (jack_midi_event_write(buffers[0], 0, note, sizeof(note)) == 0) {
      notes_sent.store(n + 1, std::memory_order_release);
    }
  }
  if (burst_ready.load(std::memory_order_acquire) && count > 0) {
    // The results are not checked, and the flag falls even if the buffer refused some events.
    for (const std::vector<uint8_t>& event : burst) {
      jack_midi_event_write(buffers[0], 0, event.data(), event.size());
    }
    burst_ready.store(false, std::memory_order_release);
  }
  Queued q{};
  // Every whole entry waiting is drained in this cycle. Example: offset 300 in a 256-frame cycle
  // is written at 255. Entries for a port past the fourth or past the client's count are dropped
  // unrecorded.
  while (jack_ringbuffer_read_space(queue) >= sizeof(q)) {
    jack_ringbuffer_read(queue, reinterpret_cast<char*>(&q), sizeof(q));
    const uint32_t offset = std::min(q.offset, nframes - 1);
    if (q.port < count && q.port < 4 &&
        jack_midi_event_write(buffers[q.port], offset, q.bytes, q.size) == 0) {
      const size_t n = sent_count.load(std::memory_order_relaxed);
      if (n < sent.size()) {
        MidiRecord& r = sent[n];
        r.time = now + offset;
        // Links the event to the audio frame written at the same offset, so a test can match MIDI
        // to audio.
        r.stream_frame = first + offset;
        r.size = q.size;
        std::memcpy(r.bytes, q.bytes, sizeof(r.bytes));
        sent_count.store(n + 1, std::memory_order_release);
      }
    }
  }
}

void Source::timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int,
                      void* data) {
  auto* self = static_cast<Source*>(data);
  // With BBT off, no position field is marked valid.
  if (!self->bbt.load()) {
    pos->valid = static_cast<jack_position_bits_t>(0);
    return;
  }
  // 4/4 at the present tempo, counted from frame 0.
  const double bpm = self->bpm.load();
  // Example: 120 bpm at 48 kHz, frame 36000 gives 1.5 beats, so bar 1, beat 2, tick 960. Frame
  // 96000 gives 4 beats, so bar 2, beat 1, tick 0.
  const double beats = pos->frame * bpm / (60.0 * pos->frame_rate);
  pos->valid = JackPositionBBT;
  pos->beats_per_bar = 4.0f;
  pos->beat_type = 4.0f;
  pos->ticks_per_beat = 1920.0;
  pos->beats_per_minute = bpm;
  pos->bar = static_cast<int32_t>(beats / 4.0) + 1;
  pos->beat = static_cast<int32_t>(std::fmod(beats, 4.0)) + 1;
  pos->tick = static_cast<int32_t>((beats - std::floor(beats)) * 1920.0);
  pos->bar_start_tick = 0.0;
}

void Source::latency(jack_latency_callback_mode_t mode, void* data) {
  auto* self = static_cast<Source*>(data);
  // Only the capture side is set, from the per-port ranges that the constructor sized to the audio
  // ports.
  if (mode == JackCaptureLatency) {
    for (size_t i = 0; i < self->audio.size(); ++i) {
      jack_port_set_latency_range(self->audio[i], mode, &self->capture_latency[i]);
    }
  }
}

// ---------------------------------------------------------------------------

Sink::Sink(int audio_ports, int midi_ports, size_t capacity_frames)
    : TestClient("bexo-test-sink", audio_ports, midi_ports, false), capacity(capacity_frames),
      audio_data(audio_ports, std::vector<float>(capacity_frames)), midi_data(1 << 16),
      transport_data(1 << 16), checks(new StreamCheck[std::max(audio_ports, 1)]) {
  playback_latency.resize(audio_ports, jack_latency_range_t{0, 0});
  if (client) {
    jack_set_latency_callback(client, latency, this);
  }
}

Sink::~Sink() {
  if (client) {
    // Deactivated before the members go, so no cycle touches them mid-destruction.
    jack_deactivate(client);
  }
}

void Sink::arm() {
  // Lowered first so that a cycle does not record while the counters are reset. A zero frame count
  // makes the next recorded cycle set start_time.
  armed.store(false);
  frames.store(0);
  midi_count.store(0);
  transport_count.store(0);
  armed.store(true);
}

void Sink::disarm() {
  armed.store(false);
}

std::vector<float> Sink::recorded_audio(int port) const {
  const size_t n = frames.load(std::memory_order_acquire);
  return {audio_data[port].begin(), audio_data[port].begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<MidiRecord> Sink::recorded_midi() const {
  const size_t n = midi_count.load(std::memory_order_acquire);
  return {midi_data.begin(), midi_data.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<TransportRecord> Sink::recorded_transport() const {
  const size_t n = transport_count.load(std::memory_order_acquire);
  return {transport_data.begin(), transport_data.begin() + static_cast<std::ptrdiff_t>(n)};
}

void Sink::check_stream(int port, uint32_t channel, float gain) {
  StreamCheck& check = checks[port];
  // The check is switched off while its plain fields change, and switched on last; process skips a
  // port whose check is off.
  check.on.store(false);
  check.channel = channel;
  check.gain = gain;
  check.next = -1;
  check.silent = false;
  check.checked.store(0);
  check.bad.store(0);
  check.breaks.store(0);
  check.on.store(true);
}

void Sink::process(jack_nframes_t nframes) {
  const jack_nframes_t now = jack_last_frame_time(client);
  for (size_t c = 0; c < audio.size(); ++c) {
    StreamCheck& check = checks[c];
    // Stream checks run whether or not the sink is armed.
    if (!check.on.load()) {
      continue;
    }
    const auto* in = static_cast<const float*>(jack_port_get_buffer(audio[c], nframes));
    for (jack_nframes_t i = 0; i < nframes; ++i) {
      const int64_t n = stream_frame(in[i], check.channel, check.gain);
      // Until a frame carries the stream, nothing is counted; the first one that does seeds next.
      if (check.next < 0) {
        if (n >= 0) {
          check.next = (n + 1) & 0xFFFFF;
          check.checked.fetch_add(1);
        }
        continue;
      }
      check.checked.fetch_add(1);
      // An exact zero counts one break for the whole run of silence, on its first frame.
      if (in[i] == 0.0f) {
        if (!check.silent) {
          check.breaks.fetch_add(1);
          check.silent = true;
        }
      } else if (check.silent && n >= 0) {
        check.silent = false; // the stream is back: follow it from here
        check.next = (n + 1) & 0xFFFFF;
      } else if (n < 0) {
        check.bad.fetch_add(1); // not a product of any frame of the stream
        // A bad frame advances next as if it were the expected one, so one corrupt sample is not
        // also counted as a break.
        check.next = (check.next + 1) & 0xFFFFF;
      } else if (n != check.next) {
        // Example: next 100 and n 103 give one break and next 104. The 0xFFFFF mask matches
        // stream_frame's modulo 2^20, so frame 0 follows 1048575.
        check.breaks.fetch_add(1); // frames skipped or repeated: follow the stream again
        check.next = (n + 1) & 0xFFFFF;
      } else {
        check.next = (check.next + 1) & 0xFFFFF;
      }
    }
  }

  if (!armed.load()) {
    return;
  }
  const size_t done = frames.load(std::memory_order_relaxed);
  if (done == 0) {
    start_time.store(now);
  }
  // Capped by the remaining capacity. Once the buffer is full, the frame count stops, but MIDI and
  // transport records go on.
  const size_t take = std::min<size_t>(nframes, capacity - done);
  for (size_t c = 0; c < audio.size(); ++c) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(audio[c], nframes));
    std::copy(in, in + take, audio_data[c].begin() + static_cast<std::ptrdiff_t>(done));
  }
  frames.store(done + take, std::memory_order_release);

  // Events from every MIDI port go into one list, in port order within a cycle, with absolute
  // frame times; bytes past the fourth are not kept.
  for (jack_port_t* port : midi) {
    void* buffer = jack_port_get_buffer(port, nframes);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t e = 0; e < count; ++e) {
      jack_midi_event_t event{};
      const size_t n = midi_count.load(std::memory_order_relaxed);
      if (jack_midi_event_get(&event, buffer, e) == 0 && n < midi_data.size()) {
        MidiRecord& r = midi_data[n];
        r = {now + event.time, static_cast<uint32_t>(event.size), {}};
        std::memcpy(r.bytes, event.buffer, std::min<size_t>(event.size, sizeof(r.bytes)));
        midi_count.store(n + 1, std::memory_order_release);
      }
    }
  }

  // One transport record for each armed cycle, until 65536 are taken.
  const size_t t = transport_count.load(std::memory_order_relaxed);
  if (t < transport_data.size()) {
    TransportRecord& r = transport_data[t];
    r.pos = {};
    r.state = jack_transport_query(client, &r.pos);
    r.nframes = nframes;
    transport_count.store(t + 1, std::memory_order_release);
  }
}

void Sink::latency(jack_latency_callback_mode_t mode, void* data) {
  auto* self = static_cast<Sink*>(data);
  if (mode == JackPlaybackLatency) {
    for (size_t i = 0; i < self->audio.size(); ++i) {
      jack_port_set_latency_range(self->audio[i], mode, &self->playback_latency[i]);
    }
  }
}
