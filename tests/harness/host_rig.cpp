/*
 * Runs a plugin host inside the test process so tests can open it, drive its process cycles, and
 * exchange messages with the process side. The constructor turns the argument list into argv,
 * parses it into the host, and routes the host's log into `lines`. open uses the host's own audio
 * choice or a JACK table with a test hook, and open_manual uses a backend whose cycles come only
 * from cycle() or the rig's cycle thread. close, also called by the destructor, stops cycles
 * before host_close.
 */
#include "harness/host_rig.hpp"

#include "engine/message.hpp"
#include "engine/process.hpp"
#include "host/frontend.hpp"
#include "host/host_open.hpp"
#include "host/lifecycle.hpp"
#include "host/periodic_update.hpp"
#include "host/signals.hpp"
#include "state/control.hpp"
#include "state/property.hpp"

#include <cstdlib>
#include <lv2/atom/forge.h>
#include <zix/ring.h>

HostRig::HostRig(std::initializer_list<const char*> args) : arg_strings(args.begin(), args.end()) {
  for (std::string& arg : arg_strings) {
    // argv points into arg_strings, which must not change size afterwards; the trailing nullptr is
    // not counted in argc.
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  host.frontend = &bexo_frontend;
  host.backend = &backend;
  host_init_args(&host, static_cast<int>(arg_strings.size()), argv.data());
  host.log.sink = capture_log;
  host.log.sink_data = &lines;
  set_quit_semaphore(&host.quit_sem);
}

HostRig::~HostRig() {
  close();
  // The semaphore is cleared only after close, so nothing signals it once the rig is gone.
  set_quit_semaphore(nullptr);
}

// The audio backends the rig chooses before host_open.
struct RigBackends {
  static HostRig* rig_of(void* data) { return static_cast<HostRig*>(data); }

  // One of JACK's operations, for the rig's table.
  template <auto operation, typename... Args>
  static auto to_jack(void* data, Args... args) {
    const AudioBackend& jack = rig_of(data)->jack;
    // Calls the same operation of the real JACK table with JACK's own data, so the rig only sits
    // in between.
    return (jack.*operation)(jack.data, args...);
  }

  // JACK's, with the test's on_client once the client is open: the rig's
  // table hands every operation on to JACK's.
  static AudioBackend jack_with_hook(HostRig* rig) {
    // The real table is kept inside the rig, so the returned table can carry the rig itself as its
    // data.
    rig->jack = jack_audio_backend(&rig->backend);
    return {rig,
            open_jack_with_hook,
            to_jack<&AudioBackend::setup_port, uint32_t>,
            to_jack<&AudioBackend::start>,
            to_jack<&AudioBackend::stop>,
            to_jack<&AudioBackend::update_latencies>,
            to_jack<&AudioBackend::close>,
            to_jack<&AudioBackend::setup_midi_control>};
  }

  static int open_jack_with_hook(void* data, Host* host) {
    HostRig* rig = rig_of(data);
    if (const int status = audio_backend_open(&rig->jack, host)) {
      return status;
    }
    // A false from the test's hook fails the open with status 1 after JACK has already opened.
    return rig->on_client() ? 0 : 1;
  }

  // The rig's own runs cycles only when a test asks for them, so starting
  // it does nothing, and stopping it ends the rig's cycle thread before the
  // plugin is deactivated, as stopping JACK ends its cycles.
  static AudioBackend own(HostRig* rig) {
    const auto stop = [](void* data) {
      rig_of(data)->stop_cycles();
      return 0;
    };
    // stop and close both end the cycle thread; update_latencies and setup_midi_control are left
    // null.
    return {rig, open_own, setup_own_port, [](void*) { return 0; }, stop, nullptr, stop, nullptr};
  }

  static int open_own(void* data, Host* host) {
    HostRig* rig = rig_of(data);
    HostSettings& settings = host->settings;
    settings.sample_rate = rig->manual_audio.sample_rate;
    // Minimum and maximum block length are equal because cycle() always runs max_block_length
    // frames.
    settings.min_block_length = settings.max_block_length = rig->manual_audio.block_length;
    settings.midi_buf_size = rig->manual_audio.midi_buf_size;
    // One empty buffer per port; setup_own_port fills only the audio and CV ones.
    rig->audio_buffers.assign(host->num_ports, {});
    return 0;
  }

  static void setup_own_port(void* data, uint32_t index) {
    HostRig* rig = rig_of(data);
    ProcessState& process = rig->host.process;
    const PortType type = process.ports[index].type;
    if (type == TYPE_AUDIO || type == TYPE_CV) {
      std::vector<float>& buffer = rig->audio_buffers[index];
      // A zeroed buffer of one block is connected to the instance; other port types are not
      // connected here.
      buffer.assign(rig->host.settings.max_block_length, 0.0f);
      lilv_instance_connect_port(process.instance, index, buffer.data());
    }
  }
};

void HostRig::set_midi_maps(std::initializer_list<const char*> maps) {
  // Freed by host_close, as an option array of a front end's.
  auto** array = static_cast<char**>(std::calloc(maps.size() + 1, sizeof(char*)));
  size_t i = 0;
  for (const char* map : maps) {
    array[i++] = const_cast<char*>(map);
  }
  std::free(host.options.midi_maps);
  host.options.midi_maps = array;
}

int HostRig::open(const char* arg) {
  // Set before host_open, so close() still calls host_close after a failed open.
  opened = true;
  if (on_client) {
    // Without on_client, host.audio is left as the host's setup chose it.
    host.audio = RigBackends::jack_with_hook(this);
  }
  return host_open(&host, arg);
}

int HostRig::open_manual(const char* arg, const ManualAudio& audio) {
  opened = true;
  manual_audio = audio;
  host.audio = RigBackends::own(this);
  return host_open(&host, arg);
}

int HostRig::activate() {
  return host_activate(&host);
}

void HostRig::deactivate() {
  host_deactivate(&host);
}

void HostRig::close() {
  stop_cycles();
  if (opened) {
    // Cleared first, so a second close, such as the destructor's after an explicit one, does
    // nothing.
    opened = false;
    host_close(&host);
  }
}

void HostRig::cycle() {
  ProcessState* process = &host.process;
  const uint32_t nframes = host.settings.max_block_length;
  // A paused process only handles its paused cycle; the full sequence below is skipped.
  if (process->run_state.load() == PAUSED) {
    process_paused(process, nframes);
    return;
  }
  process_cycle_begin(process, nframes, &transport);
  if (backend_input) {
    // The test's hook runs between beginning and running the cycle, so input it writes is seen by
    // this very run.
    backend_input();
  }
  const int status = process_run(process, nframes);
  process_cycle_end(process, status, output_sink);
}

void HostRig::start_cycles() {
  // exchange returns the previous flag, so at most one cycle thread is ever started.
  if (cycling.exchange(true)) {
    return;
  }
  cycles = std::thread([this] {
    while (cycling.load()) {
      cycle();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
}

void HostRig::stop_cycles() {
  // Joins only when the thread was running, so stopping twice is harmless.
  if (cycling.exchange(false)) {
    cycles.join();
  }
}

int HostRig::update() {
  return periodic_update(&host);
}

bool HostRig::update_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The update runs before the check, so even a zero limit gives one update.
    update();
    if (done()) {
      return true;
    }
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<RingMessage> HostRig::drain() {
  return read_ring_messages(host.process.process_ring);
}

void HostRig::send_run_state(RunState run_state) {
  ring_write_run_state(host.process.ui_ring, run_state);
}

bool HostRig::pause() {
  send_run_state(PAUSED);
  // Waits up to 5 seconds, which succeeds only if something is running cycles to read the message:
  // JACK, or start_cycles' thread.
  return zix_sem_timed_wait(&host.process.paused, 5, 0) == ZIX_STATUS_SUCCESS;
}

void HostRig::discard_ui_messages() {
  ZixRing* ring = host.process.ui_ring;
  zix_ring_skip(ring, zix_ring_read_space(ring));
}

ZixStatus HostRig::send_property(const char* uri, uint32_t size, uint32_t type, const void* body) {
  alignas(8) uint8_t buffer[4096];
  // The forge is copied, so building into the local 4096-byte buffer leaves host.forge untouched.
  LV2_Atom_Forge forge = host.forge;
  const LV2_Atom* set =
      forge_patch_set(&forge, &host.urids, buffer, sizeof(buffer), map(uri), size, type, body);
  if (!set) {
    return ZIX_STATUS_NO_SPACE;
  }
  // The atom's body follows its header (set + 1) and is written to the control input port's index.
  return ring_write_event(host.process.ui_ring, host.process.control_input_index, set->size,
                          set->type, set + 1);
}

Control* HostRig::control(const char* symbol) {
  return find_control_by_symbol(&host.controls, symbol);
}

Control* HostRig::property(const char* uri) {
  return find_property_control(&host.controls, map(uri));
}

uint32_t HostRig::map(const char* uri) {
  LV2_URID_Map* map = urid_mapper_get_map(host.urid_mapper);
  return map->map(map->handle, uri);
}

std::string HostRig::port_name(uint32_t index) const {
  // Uses the JACK client, so it needs a rig opened with JACK.
  return std::string(jack_get_client_name(backend.client)) + ":" + host.process.ports[index].symbol;
}

void HostRig::set_port_value(uint32_t index, float value) {
  if (Control* control = find_port_control(&host.controls, index)) {
    // Both the control model and the process side's value are set, so either side reads the new
    // value.
    control_value_set(&control->value, sizeof(value), host.urids.atom_Float, &value);
  }
  host.process.control_values[index] = value;
}
