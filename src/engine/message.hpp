#pragma once

// Messages between the UI side and the audio thread.  Each is a header and
// a body of exactly `size` bytes, in native byte order without gaps, written
// to a zix ring so that the reader sees a whole message or nothing.  The
// layouts below are the only description of them: writers, readers, tests
// and fuzzers all go through these records.
//
// Every writer returns a ZixStatus: ZIX_STATUS_SUCCESS when the whole
// message is in the ring, ZIX_STATUS_NO_SPACE (with nothing written) when
// the ring had too little room.

#include "engine/realtime.hpp"

#include <cstdint>
#include <cstring>
#include <lv2/atom/atom.h>
#include <zix/ring.h>
#include <zix/status.h>

enum MessageType : uint32_t {
  CONTROL_CHANGE = 1,   ///< A ControlChange body, both rings
  EVENT_TRANSFER = 2,   ///< An EventTransfer body and the atom's body, both rings
  LATENCY_CHANGE = 3,   ///< A LatencyChange body, process_ring only
  UPDATE_REQUEST = 4,   ///< No body, ui_ring only
  RUN_STATE_CHANGE = 5, ///< A RunStateChange body, ui_ring only
  /// A MidiBindingChange body: on ui_ring a binding the UI side made, on
  /// process_ring one the audio thread learned.
  MIDI_BINDING = 6,
  MIDI_LEARN = 7,   ///< A MidiLearn body, ui_ring only
  MAPPED_VALUE = 8, ///< A MappedValue body, process_ring only
};

struct MessageHeader {
  uint32_t type;
  uint32_t size; ///< Bytes of body that follow.
};

/// The body of a control message: a new value of a control port.
struct ControlChange {
  uint32_t port_index;
  float value;
};

/// The start of an event message's body: the port, then the header of the
/// atom whose `atom.size` body bytes follow.  Together they are one
/// atom:eventTransfer of that port.
struct EventTransfer {
  uint32_t port_index;
  LV2_Atom atom;
};

/// The body of a latency message: the plugin's latency in frames.
struct LatencyChange {
  float latency;
};

/// The body of a run-state message: a RunState (process.hpp).
struct RunStateChange {
  uint32_t state;
};

/// The body of a binding message (midi_map.hpp): bind `controller` on
/// `channel` to `target` (midi_none: free the controller there), or, with
/// `controller` midi_none, remove the binding of `target`.
struct MidiBindingChange {
  uint32_t controller;
  uint32_t channel;
  uint32_t target;
};

/// The body of a learn message: bind the next controller that arrives on
/// the MIDI control input to `target`; midi_none stops waiting.
struct MidiLearn {
  uint32_t target;
};

/// The body of a mapped-value message: the latest value that a controller
/// gave `target` (an index into the MIDI targets).
struct MappedValue {
  uint32_t target;
  float value;
};

/// A whole message of a fixed-size body, or an event message's part that
/// precedes the atom body.
template <typename Body>
struct Message {
  MessageHeader header;
  Body body;
};

static_assert(sizeof(Message<ControlChange>) == 16);
static_assert(sizeof(Message<EventTransfer>) == 20);

/// The body size of an event message carrying an atom of `atom_size` body
/// bytes, and the ring space the whole message takes.
BEXO_REALTIME constexpr uint64_t event_body_size(uint32_t atom_size) {
  return sizeof(EventTransfer) + uint64_t{atom_size};
}
BEXO_REALTIME constexpr uint64_t event_message_size(uint32_t atom_size) {
  return sizeof(MessageHeader) + event_body_size(atom_size);
}

/// A body record read out of a message body that holds at least its size;
/// the body may lie at any alignment.
template <typename Body>
BEXO_REALTIME Body read_message_body(const void* body) {
  Body record;
  std::memcpy(&record, body, sizeof(record));
  return record;
}

/// The atom of an event message's body, header and body, which follows the
/// port index.  Only for a body of at least sizeof(EventTransfer) bytes.
inline const LV2_Atom* event_transfer_atom(const void* body) {
  return reinterpret_cast<const LV2_Atom*>(static_cast<const uint8_t*>(body) +
                                           offsetof(EventTransfer, atom));
}

/// What the audio thread's pass over the UI ring, and its run step, report.
enum ProcessStatus : int {
  PROCESS_SUCCESS = 0,
  PROCESS_SEND_UPDATES = 1,
  PROCESS_ERR_HEADER = 2,
  PROCESS_ERR_CONTROL = 3,
  PROCESS_ERR_EVENT = 4,
  PROCESS_ERR_RUN_STATE = 5,
  PROCESS_ERR_MESSAGE_TYPE = 6,
  PROCESS_ERR_MIDI_MAP = 7,
};

/// Write a message whose two parts lie in different places, in one ring
/// transaction: all of it becomes visible at once, or nothing does.
BEXO_REALTIME ZixStatus ring_write_message(ZixRing* ring, const void* first, uint32_t first_size,
                                           const void* second, uint32_t second_size);

/// Write an event message carrying the atom {atom_size, atom_type, body}.
BEXO_REALTIME ZixStatus ring_write_event(ZixRing* ring, uint32_t port_index, uint32_t atom_size,
                                         uint32_t atom_type, const void* body);

/// Write a 16-byte control message.
BEXO_REALTIME ZixStatus ring_write_control(ZixRing* ring, uint32_t port_index, float value);

/// Write a latency message of `latency` frames.
BEXO_REALTIME ZixStatus ring_write_latency(ZixRing* ring, float latency);

/// Write a binding message.
BEXO_REALTIME ZixStatus ring_write_midi_binding(ZixRing* ring, const MidiBindingChange& change);

/// Write a learn message for `target` (midi_none: stop learning).
ZixStatus ring_write_midi_learn(ZixRing* ring, uint32_t target);

/// Write a mapped-value message.
BEXO_REALTIME ZixStatus ring_write_mapped_value(ZixRing* ring, uint32_t target, float value);

/// Write a run-state message asking the audio thread to run or pause
/// (`run_state` is a RunState).
ZixStatus ring_write_run_state(ZixRing* ring, uint32_t run_state);

/// Write a request-update message: the plugin is to be asked for its
/// properties through its control input.
ZixStatus ring_write_update_request(ZixRing* ring);

/// The text of a process status ("Unknown error" for any other value).
const char* process_status_string(int status);
