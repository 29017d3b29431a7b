/*
 * Opens host rigs on the JACK server for the suite. name_rig sets the open options, open_running
 * chains name_rig, the rig's open and start_rig, and IoWorld::open wires the io fixture between a
 * source and a sink. Options must be set before the open, and a replacement process callback must
 * be installed before activation.
 */
#include "jack_suite.hpp"

#include "fixtures/io/io_ports.hpp"
#include "harness/wait_for.hpp"

#include <cstdlib>
#include <cstring>

void name_rig(HostRig& rig, const std::string& name, bool exact) {
  HostOptions& options = rig.host.options;
  // The old name is freed before its copy replaces it, so naming a rig twice keeps only one
  // allocation.
  std::free(options.jack_name);
  options.jack_name = strdup(name.c_str());
  options.exact_jack_name = exact ? 1 : 0;
  // Room for a whole cycle of MIDI echoed back, and the update rate the
  // tests' numbers were worked out for.
  options.ring_size = 1U << 20;
  options.update_rate = 25.0;
}

bool start_rig(HostRig& rig, JackProcessCallback callback) {
  if (callback) {
    // JACK accepts a process callback only while the client is inactive, so this must come before
    // the activation.
    jack_set_process_callback(rig.backend.client, callback, &rig.backend);
  }
  return rig.activate() == 0;
}

bool open_running(HostRig& rig, const char* uri, const std::string& name,
                  JackProcessCallback callback) {
  name_rig(rig, name);
  return rig.open(uri) == 0 && start_rig(rig, callback);
}

bool open_controls(HostRig& rig, const std::string& name, bool refuse_ports) {
  constexpr const char* uri = "urn:bexo:test:controls";
  name_rig(rig, name);
  if (refuse_ports) {
    // Both names are registered first on the same client, so the backend's own registrations of
    // those names fail; the hook returns false if either registration here fails.
    rig.on_client = [&rig] {
      jack_client_t* client = rig.backend.client;
      return jack_port_register(client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0) &&
             jack_port_register(client, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    };
  }
  return rig.open(uri) == 0;
}

bool wait_cycles(const TestClient& client, uint64_t n) {
  // The target counts from now: with 100 cycles run and n 4, this waits until 104.
  const uint64_t until = client.cycles.load() + n;
  return wait_for([&] { return client.cycles.load() >= until; });
}

bool IoWorld::open(const std::string& name, JackProcessCallback callback) {
  rig.host.process.ui_reads_midi.store(true);
  if (!source.ok() || !sink.ok() || !open_running(rig, "urn:bexo:test:io", name, callback) ||
      !source.activate() || !sink.activate()) {
    return false;
  }
  // Every connection is made only after the rig, source and sink are all active; the first failure
  // ends the chain.
  return connect_ports(source.client, source.audio_name(0), rig.port_name(io::AudioIn)) &&
         connect_ports(source.client, source.audio_name(1), rig.port_name(io::CvIn)) &&
         connect_ports(source.client, source.midi_name(0), rig.port_name(io::EventsIn)) &&
         connect_ports(sink.client, rig.port_name(io::AudioOut), sink.audio_name(0)) &&
         connect_ports(sink.client, rig.port_name(io::CvOut), sink.audio_name(1)) &&
         connect_ports(sink.client, rig.port_name(io::EventsOut), sink.midi_name(0));
}
