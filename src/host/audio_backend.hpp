#pragma once

// The audio backend a host runs with, as operations on the backend's own
// record, so that opening and the life cycle do not care which one it is:
// JACK's, which host_open installs when none was chosen before it, or
// another (the tests' rig brings its own).  An empty table means there is
// no backend: nothing can be opened or started, and stopping, closing and
// latency updates do nothing.

#include <cstdint>

struct Backend;
struct Host;

struct AudioBackend {
  void* data; ///< The backend's record, handed to every operation.
  /// Connect to the audio system for `host`, which fixes its sample rate,
  /// block lengths and MIDI buffer size in its settings.  Returns 0, 1 when
  /// there is no audio system to run with, or 2 when the client name that
  /// the exact-name option asks for is taken.
  int (*open)(void* data, Host* host);
  /// Give plugin port `index` the buffer the backend provides for it: the
  /// ports the process state does not provide for (audio, CV and MIDI).
  void (*setup_port)(void* data, uint32_t index);
  /// Start running cycles.  Returns 0, or 1 when the backend refused.
  int (*start)(void* data);
  /// Stop running cycles.  Returns 0 when no cycle runs any more, or 1
  /// when the audio system did not answer in time: cycles may still run
  /// then, so nothing they use may be released.
  int (*stop)(void* data);
  /// The plugin reported a new latency.
  void (*update_latencies)(void* data);
  /// Release the backend.  Returns 0 when no cycle runs afterwards, or 1
  /// as stop does.
  int (*close)(void* data);
  /// Give the host a MIDI input for mapped controllers, whose events go to
  /// midi_control_event (engine/midi_control.hpp), registered after the
  /// plugin's ports.  Null when the backend has none of its own.
  void (*setup_midi_control)(void* data);
};

/// The operations of the JACK backend on `backend`.
AudioBackend jack_audio_backend(Backend* backend);

/// Each operation of the installed backend, returning what the backend's
/// operation returned.  Without a backend, open and start return 1, stop
/// and close return 0, and the others do nothing.
int audio_backend_open(const AudioBackend* audio, Host* host);
void audio_backend_setup_port(const AudioBackend* audio, uint32_t index);
void audio_backend_setup_midi_control(const AudioBackend* audio);
int audio_backend_start(const AudioBackend* audio);
int audio_backend_stop(const AudioBackend* audio);
void audio_backend_update_latencies(const AudioBackend* audio);
int audio_backend_close(const AudioBackend* audio);
