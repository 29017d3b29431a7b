/*
 * Adapts the JACK backend to the AudioBackend table and calls through whichever table is
 * installed. Each JACK operation casts the table's data back to Backend and forwards it; the
 * wrappers check for a null operation first, so an empty table refuses open and start but lets
 * stop and close succeed.
 */
#include "host/audio_backend.hpp"

#include "host/host.hpp"
#include "jack/backend.hpp"

namespace {

Backend* jack_of(void* data) {
  return static_cast<Backend*>(data);
}

int open_jack(void* data, Host* host) {
  const HostOptions& options = host->options;
  Backend* backend = jack_of(data);
  // The backend takes everything from the host: the log, the URIDs, the settings it fills in, the
  // process state and the quit semaphore.
  if (audio_open(backend, &host->log, &host->urids, &host->settings, &host->process,
                 &host->quit_sem, options.jack_name, options.exact_jack_name != 0)) {
    // A failed open gives 2 only when the backend reports the asked name taken, which
    // connect_audio turns into HOST_OPEN_NAME_TAKEN; any other failure gives 1.
    return backend->name_taken ? 2 : 1;
  }
  return 0;
}

void setup_jack_port(void* data, uint32_t index) {
  Backend* backend = jack_of(data);
  audio_setup_port(backend, backend->process, index);
}

} // namespace

AudioBackend jack_audio_backend(Backend* backend) {
  return {
      backend,
      open_jack,
      setup_jack_port,
      [](void* data) { return audio_start(jack_of(data)); },
      [](void* data) { return audio_stop(jack_of(data)); },
      [](void* data) { audio_update_latencies(jack_of(data)); },
      [](void* data) { return audio_close(jack_of(data)); },
      [](void* data) { audio_setup_midi_control(jack_of(data)); },
  };
}

int audio_backend_open(const AudioBackend* audio, Host* host) {
  return audio->open ? audio->open(audio->data, host) : 1;
}

void audio_backend_setup_port(const AudioBackend* audio, uint32_t index) {
  if (audio->setup_port) {
    audio->setup_port(audio->data, index);
  }
}

void audio_backend_setup_midi_control(const AudioBackend* audio) {
  if (audio->setup_midi_control) {
    audio->setup_midi_control(audio->data);
  }
}

int audio_backend_start(const AudioBackend* audio) {
  return audio->start ? audio->start(audio->data) : 1;
}

int audio_backend_stop(const AudioBackend* audio) {
  return audio->stop ? audio->stop(audio->data) : 0;
}

void audio_backend_update_latencies(const AudioBackend* audio) {
  if (audio->update_latencies) {
    audio->update_latencies(audio->data);
  }
}

int audio_backend_close(const AudioBackend* audio) {
  return audio->close ? audio->close(audio->data) : 0;
}
