#include "jack/backend.hpp"

#include "engine/message.hpp"
#include "jack/client_name.hpp"
#include "jack/process_callback.hpp"
#include "jack/quit_signals_blocked.hpp"
#include "jack/server_call.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <jack/metadata.h>
#include <string>

namespace {

constexpr const char* xsd_integer = "http://www.w3.org/2001/XMLSchema#integer";

// Audio and CV ports that got no JACK port.  Ports that are neither audio
// nor CV, or that JACK registered, never use a stand-in.
bool uses_stand_in(const ProcessPort& port) {
  return (port.type == TYPE_AUDIO || port.type == TYPE_CV) && port.flow != FLOW_UNKNOWN &&
         !port.jack_port;
}

void connect_stand_ins(Backend* backend, ProcessState* process) {
  for (uint32_t i = 0; i < process->num_ports; ++i) {
    const ProcessPort& port = process->ports[i];
    if (uses_stand_in(port)) {
      std::vector<float>& buffer = port.flow == FLOW_INPUT ? backend->silence : backend->scratch;
      lilv_instance_connect_port(process->instance, i, buffer.data());
    }
  }
}

// Makes both stand-ins `frames` long (at least one frame, so that each has
// an address of its own); the caller connects the ports.
void remake_stand_ins(Backend* backend, uint32_t frames) {
  backend->silence.assign(std::max<uint32_t>(frames, 1U), 0.0f);
  backend->scratch.assign(std::max<uint32_t>(frames, 1U), 0.0f);
}

void set_port_property(jack_client_t* client, jack_port_t* port, const char* key, const char* value,
                       const char* type) {
  jack_set_property(client, jack_port_uuid(port), key, value, type);
}

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    fds.push_back(std::atoi(entry.path().filename().c_str()));
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

// libjack opens its connections to the server without close-on-exec: a
// program started from here (a UI helper, a plugin's own helper) would hold
// the client's connection, and the server would keep the client after
// Bexo ended, for as long as that program runs.
void close_on_exec_since(const std::vector<int>& before) {
  for (const int fd : open_descriptors()) {
    if (!std::binary_search(before.begin(), before.end(), fd)) {
      fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
  }
}

} // namespace

int audio_open(Backend* backend, LogContext* log, const Urids* urids, HostSettings* settings,
               ProcessState* process, ZixSem* quit_sem, const char* name, bool exact_name) {
  std::string copy = name ? name : "";
  // jack_client_name_size() counts the terminating zero, and JACK 2 counts
  // one byte more than it accepts: the longest name it takes is two bytes
  // shorter, so that is where a longer name is cut.
  const auto limit = static_cast<size_t>(jack_client_name_size()) - 2;
  if (copy.size() >= limit) {
    copy.resize(limit);
  }

  backend->descriptors_before = open_descriptors();
  jack_status_t status{};
  jack_client_t* client = nullptr;
  {
    const QuitSignalsBlocked blocked;
    client =
        jack_client_open(copy.c_str(), exact_name ? JackUseExactName : JackNullOption, &status);
  }
  if (client && exact_name && jack_client_renamed(client, copy)) {
    jack_client_close(client);
    client = nullptr;
    status = JackNameNotUnique;
  }
  backend->name_taken =
      !client && exact_name && ((status & JackNameNotUnique) || jack_client_name_in_use(copy));
  if (backend->name_taken) {
    host_log(log, LOG_LEVEL_ERROR, "%s", jack_name_taken(copy).c_str());
  }
  if (!client) {
    return 1;
  }

  close_on_exec_since(backend->descriptors_before);
  host_log(log, LOG_LEVEL_INFO, "JACK name: %s", jack_client_registered_name(client).c_str());

  settings->sample_rate = static_cast<float>(jack_get_sample_rate(client));
  settings->min_block_length = settings->max_block_length = jack_get_buffer_size(client);
  settings->midi_buf_size = jack_port_type_get_buffer_size(client, JACK_DEFAULT_MIDI_TYPE);

  jack_set_process_callback(client, process_callback, backend);
  jack_set_buffer_size_callback(client, buffer_size_callback, backend);
  jack_on_info_shutdown(client, info_shutdown_callback, backend);
  jack_on_shutdown(client, shutdown_callback, backend);
  jack_set_latency_callback(client, latency_callback, backend);

  backend->log = log;
  backend->stopping.store(false);
  backend->urids = urids;
  backend->settings = settings;
  backend->process = process;
  backend->quit_sem = quit_sem;
  backend->client = client;
  return 0;
}

std::string jack_name_taken(const std::string& name) {
  return "The JACK client name <" + name + "> is taken";
}

void audio_setup_port(Backend* backend, ProcessState* process, uint32_t index) {
  ProcessPort& port = process->ports[index];
  LilvInstance* instance = process->instance;
  if (port.flow == FLOW_UNKNOWN) {
    return;
  }

  const unsigned long flags = port.flow == FLOW_INPUT ? JackPortIsInput : JackPortIsOutput;
  jack_client_t* client = backend->client;
  jack_port_t* jack_port = nullptr;
  switch (port.type) {
  case TYPE_AUDIO:
    jack_port = jack_port_register(client, port.symbol.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
    break;
  case TYPE_CV:
    jack_port = jack_port_register(client, port.symbol.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
    if (jack_port) {
      set_port_property(client, jack_port, JACK_METADATA_SIGNAL_TYPE, "CV", "text/plain");
    }
    break;
  case TYPE_EVENT:
    if (port.supports_midi) {
      jack_port = jack_port_register(client, port.symbol.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
    }
    break;
  case TYPE_CONTROL:
  case TYPE_UNKNOWN:
    return; // the process state connects these itself
  }

  port.jack_port = jack_port;
  if (!jack_port) {
    if (uses_stand_in(port)) {
      backend->needs_stand_ins = true;
      if (backend->silence.empty()) {
        remake_stand_ins(backend, backend->settings->max_block_length);
      }
      std::vector<float>& buffer = port.flow == FLOW_INPUT ? backend->silence : backend->scratch;
      lilv_instance_connect_port(instance, index, buffer.data());
    }
    return;
  }

  char order[16];
  std::snprintf(order, sizeof(order), "%u", index);
  set_port_property(client, jack_port, JACK_METADATA_ORDER, order, xsd_integer);
  if (!port.label.empty()) {
    set_port_property(client, jack_port, JACK_METADATA_PRETTY_NAME, port.label.c_str(),
                      "text/plain");
  }
}

int audio_setup_midi_control(Backend* backend) {
  jack_client_t* client = backend->client;
  backend->midi_control = jack_port_register(client, midi_control_port_name, JACK_DEFAULT_MIDI_TYPE,
                                             JackPortIsInput, 0);
  if (!backend->midi_control) {
    host_log(backend->log, LOG_LEVEL_WARNING,
             "JACK refused the MIDI control input; no controller can drive the plugin");
    return 1;
  }
  char order[16];
  std::snprintf(order, sizeof(order), "%u", backend->process->num_ports);
  set_port_property(client, backend->midi_control, JACK_METADATA_ORDER, order, xsd_integer);
  set_port_property(client, backend->midi_control, JACK_METADATA_PRETTY_NAME, "MIDI Control (Bexo)",
                    "text/plain");
  return 0;
}

namespace {

void index_jack_ports(Backend* backend) {
  backend->audio_ports.clear();
  backend->midi_inputs.clear();
  backend->midi_outputs.clear();
  const ProcessState* process = backend->process;
  for (uint32_t i = 0; i < process->num_ports; ++i) {
    const ProcessPort& port = process->ports[i];
    if (!port.jack_port) {
      continue;
    }
    if (port.type == TYPE_AUDIO || port.type == TYPE_CV) {
      backend->audio_ports.push_back(i);
    } else if (port.type == TYPE_EVENT && port.flow == FLOW_INPUT) {
      backend->midi_inputs.push_back(i);
    } else if (port.type == TYPE_EVENT && port.flow == FLOW_OUTPUT) {
      backend->midi_outputs.push_back(i);
    }
  }
}

} // namespace

int audio_start(Backend* backend) {
  index_jack_ports(backend);
  backend->stopping.store(false);
  const QuitSignalsBlocked blocked; // for the process thread
  const int status = jack_activate(backend->client) ? 1 : 0;
  close_on_exec_since(backend->descriptors_before); // what activation opened
  return status;
}

namespace {

// JACK cancels the process thread of a client it deactivates when the
// thread does not stop in time.  A thread cancelled inside the plugin's run
// (or inside an allocator the plugin called) leaves locks held for ever,
// and the program hangs later, in a free at exit.  So the plugin stops
// running first: the cycles that follow are silent ones, which call
// neither.  A server that runs no cycles has no thread inside the plugin
// either, so the wait need not be long.
void park_process_thread(Backend* backend) {
  ProcessState* process = backend->process;
  if (process->run_state.load() != RUNNING || backend->server_gone.load() ||
      ring_write_run_state(process->ui_ring, PAUSED)) {
    return;
  }
  constexpr uint32_t park_timeout_ns = 500'000'000;
  zix_sem_timed_wait(&process->paused, 0, park_timeout_ns);
}

} // namespace

int audio_stop(Backend* backend) {
  if (!backend->client) {
    return 0;
  }
  park_process_thread(backend);
  backend->stopping.store(true);
  if (jack_call_bounded(jack_deactivate, backend->client, backend->quit_sem, jack_server_wait)) {
    return 1;
  }
  // An acknowledgement that came after the wait would answer the next
  // pause in its stead.
  while (zix_sem_try_wait(&backend->process->paused) == ZIX_STATUS_SUCCESS) {
  }
  return 0;
}

void audio_update_latencies(Backend* backend) {
  jack_recompute_total_latencies(backend->client);
}

namespace {

// Leaves the client to the end of the process, calling nothing of ours.
// jack_client_close stops the client's reading of the server's messages
// before it asks the server to remove the client; when many clients close
// at once (a session manager ends a session with SIGTERM to all), the
// server, busy with one close, waits on the others' unread messages while
// they wait for it, for as long as libjack's timeouts last.  A client
// whose process ends is removed by the server as soon as its connection
// closes, which waits on nobody.  Callbacks may be changed only while the
// client is inactive, as it is after audio_stop.
void leave_client_to_process_end(Backend* backend) {
  jack_client_t* client = backend->client;
  jack_set_buffer_size_callback(client, nullptr, nullptr);
  jack_set_latency_callback(client, nullptr, nullptr);
  jack_on_info_shutdown(client, nullptr, nullptr);
  jack_on_shutdown(client, nullptr, nullptr);
}

} // namespace

int audio_close(Backend* backend) {
  if (backend->client) {
    backend->stopping.store(true);
    if (backend->process_ends_after_close) {
      leave_client_to_process_end(backend);
    } else if (jack_call_bounded(jack_client_close, backend->client, backend->quit_sem,
                                 jack_server_wait)) {
      return 1;
    }
    backend->client = nullptr;
    backend->midi_control = nullptr;
  }
  backend->silence = {};
  backend->scratch = {};
  backend->needs_stand_ins = false;
  backend->buffers_missing = false;
  return 0;
}

int buffer_size_callback(jack_nframes_t nframes, void* data) {
  auto* backend = static_cast<Backend*>(data);
  HostSettings* settings = backend->settings;
  ProcessState* process = backend->process;
  settings->min_block_length = settings->max_block_length = nframes;
  settings->midi_buf_size = jack_port_type_get_buffer_size(backend->client, JACK_DEFAULT_MIDI_TYPE);
  // JACK runs no cycle during this call, and this thread may allocate.
  if (backend->needs_stand_ins && backend->silence.size() != nframes) {
    remake_stand_ins(backend, nframes);
    connect_stand_ins(backend, process);
  }
  if (process->run_state.load() == RUNNING) {
    backend->buffers_missing =
        process_prepare(process, backend->urids, process->instance, settings) != 0;
  }
  return 0;
}

namespace {

// Said and acted on once, whichever of the two callbacks comes.
void server_went_away(Backend* backend, const char* reason) {
  if (backend->stopping.load() || backend->server_gone.exchange(true)) {
    return;
  }
  if (reason && *reason) {
    host_log(backend->log, LOG_LEVEL_ERROR, "The audio server went away: %s", reason);
  } else {
    host_log(backend->log, LOG_LEVEL_ERROR, "%s", "The audio server went away");
  }
  zix_sem_post(backend->quit_sem);
}

} // namespace

void shutdown_callback(void* data) {
  server_went_away(static_cast<Backend*>(data), nullptr);
}

void info_shutdown_callback(jack_status_t, const char* reason, void* data) {
  server_went_away(static_cast<Backend*>(data), reason);
}

void latency_callback(jack_latency_callback_mode_t mode, void* data) {
  auto* backend = static_cast<Backend*>(data);
  ProcessState* process = backend->process;
  // The plugin is one block: every output depends on every input.
  const PortFlow read = mode == JackCaptureLatency ? FLOW_INPUT : FLOW_OUTPUT;
  const PortFlow written = mode == JackCaptureLatency ? FLOW_OUTPUT : FLOW_INPUT;

  jack_latency_range_t combined{UINT32_MAX, 0};
  bool any = false;
  for (uint32_t i = 0; i < process->num_ports; ++i) {
    const ProcessPort& port = process->ports[i];
    if (port.jack_port && port.flow == read) {
      jack_latency_range_t range{};
      jack_port_get_latency_range(static_cast<jack_port_t*>(port.jack_port), mode, &range);
      combined.min = std::min(combined.min, range.min);
      combined.max = std::max(combined.max, range.max);
      any = true;
    }
  }
  if (!any) {
    combined = {0, 0};
  }
  const uint32_t latency = process->plugin_latency.load();
  combined.min += latency;
  combined.max += latency;

  for (uint32_t i = 0; i < process->num_ports; ++i) {
    const ProcessPort& port = process->ports[i];
    if (port.jack_port && port.flow == written) {
      jack_port_set_latency_range(static_cast<jack_port_t*>(port.jack_port), mode, &combined);
    }
  }
}
