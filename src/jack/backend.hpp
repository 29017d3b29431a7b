#pragma once

// The JACK backend: one client for the loaded plugin, a JACK port for each
// audio, CV and MIDI-capable event port, port metadata, and the callbacks
// that drive the process cycle.  Every call into JACK goes through the
// operations and callbacks declared here and in process_callback.hpp.

#include "base/host_settings.hpp"
#include "base/log.hpp"
#include "base/urids.hpp"
#include "engine/process.hpp"

#include <atomic>
#include <cstdint>
#include <jack/jack.h>
#include <string>
#include <vector>
#include <zix/sem.h>

struct Backend {
  LogContext* log; ///< Where the server's going away is told.
  const Urids* urids;
  HostSettings* settings; ///< Sample rate, block lengths and MIDI buffer size land here.
  ProcessState* process;
  ZixSem* quit_sem; ///< Posted when JACK shuts the client down.
  jack_client_t* client;

  // Stand-ins for audio and CV ports that JACK refused to register, so that
  // the plugin never runs with such a port unconnected.  Inputs read
  // `silence`; outputs write `scratch`, kept apart so that what a plugin
  // writes can never reach an input.  Both are as long as JACK's block:
  // made for the first port JACK refused, and made again in the
  // buffer-size callback, when no cycle runs.
  std::vector<float> silence;
  std::vector<float> scratch;
  bool needs_stand_ins; ///< Some plugin port is connected to a stand-in.

  /// The last re-preparation for a new buffer size ran out of memory: some
  /// event port has no buffer, and the plugin must not run until one works.
  bool buffers_missing;

  /// The last open failed because the name asked for exactly is taken.
  bool name_taken;
  /// The process's file descriptors before the client was opened, sorted:
  /// those libjack opens afterwards are made close-on-exec.
  std::vector<int> descriptors_before;

  /// The server shut the client down: the run ends, and not as a quit.
  std::atomic<bool> server_gone;
  /// The program ends soon after audio_close: the client is left open for
  /// the process's end to close (see audio_close).
  bool process_ends_after_close;
  /// The host stops or closes the client: a shutdown JACK reports meanwhile
  /// (it does when a signal interrupts the close) is the host's own.
  std::atomic<bool> stopping;

  /// The plugin ports with a JACK port, by what a cycle does with them,
  /// made by audio_start before the first cycle so that a cycle never
  /// looks at a control port: audio and CV ports (buffers to connect),
  /// event inputs (MIDI to read) and event outputs (MIDI to write).
  std::vector<uint32_t> audio_ports;
  std::vector<uint32_t> midi_inputs;
  std::vector<uint32_t> midi_outputs;

  /// The host's own MIDI input for controllers mapped to the plugin's
  /// controls, once registered; none otherwise.
  jack_port_t* midi_control;
};

/// The short name of the host's MIDI control input.  No plugin port can
/// have it: an LV2 symbol has no hyphen.
inline constexpr char midi_control_port_name[] = "midi-control";

/// Open the client `name` (cut to what JACK can hold), read the server's
/// numbers into `settings` and register the callbacks.  Returns 0, or 1 when
/// no client could be opened; then nothing is stored but `name_taken`,
/// set (after an error saying so) when `exact_name` was asked for and the
/// name is taken.
int audio_open(Backend* backend, LogContext* log, const Urids* urids, HostSettings* settings,
               ProcessState* process, ZixSem* quit_sem, const char* name, bool exact_name);

/// What is said of the client name `name` when the exact-name option asked
/// for it and another client has it: "The JACK client name <NAME> is taken".
std::string jack_name_taken(const std::string& name);

/// Register the JACK port of plugin port `index`, if it gets one, and
/// describe it with metadata.  An audio or CV port that JACK refuses is
/// connected to a stand-in buffer.  Control ports and ports of unknown kind
/// get no JACK port (see process_connect_port).
void audio_setup_port(Backend* backend, ProcessState* process, uint32_t index);

/// Register the host's MIDI control input, after the plugin's ports, with
/// a pretty name that tells it apart from them.  Its control changes go to
/// midi_control_event (engine/midi_control.hpp).  Returns 0, or 1 after a
/// warning when JACK refused it: the plugin then runs without it.
int audio_setup_midi_control(Backend* backend);

/// Activate the open client: JACK starts calling the process callback.
/// Returns 0, or 1 when JACK refused.
int audio_start(Backend* backend);

/// Deactivate the client, if one is open, waiting for the server as
/// jack_server_wait says (a post of the quit semaphore counts as a second
/// quit signal).  Returns 0, or 1 when the server did not answer: the
/// client may still run cycles then (see jack_call_bounded).
int audio_stop(Backend* backend);

/// Ask JACK to recompute the latencies, after the plugin reported a new one.
void audio_update_latencies(Backend* backend);

/// Close the client and free the stand-in buffers, waiting for the server
/// as audio_stop does.  Returns 0, or 1 when the server did not answer:
/// the client and the stand-ins are left as they are then.  Of a backend
/// whose process_ends_after_close is set, and which audio_stop stopped,
/// the client is only cleared of every callback and left for the end of
/// the process to close: the server removes it then, and many clients of
/// a session ended at once do not wait on each other.
int audio_close(Backend* backend);

// The notification callbacks, registered by audio_open with the backend as
// their argument.  They run on a JACK thread that is not the process thread;
// the buffer-size callback returns 0, as JACK asks of a callback that
// succeeded.  jackd calls only the shutdown callback that takes its reason,
// PipeWire's JACK only the one without; both log "The audio server went
// away" (with the reason when there is one), mark the backend's server_gone
// and ask the run to end, once.
int buffer_size_callback(jack_nframes_t nframes, void* data);
void shutdown_callback(void* data);
void info_shutdown_callback(jack_status_t code, const char* reason, void* data);
void latency_callback(jack_latency_callback_mode_t mode, void* data);
