#include "engine/message.hpp"

ZixStatus ring_write_message(ZixRing* ring, const void* first, uint32_t first_size,
                             const void* second, uint32_t second_size) {
  ZixRingTransaction tx = zix_ring_begin_write(ring);
  // zix says ZIX_STATUS_NO_MEM for a ring without room; every writer here
  // says ZIX_STATUS_NO_SPACE, whose text tells the user what happened.
  if (zix_ring_amend_write(ring, &tx, first, first_size) ||
      zix_ring_amend_write(ring, &tx, second, second_size)) {
    return ZIX_STATUS_NO_SPACE;
  }
  return zix_ring_commit_write(ring, &tx);
}

ZixStatus ring_write_event(ZixRing* ring, uint32_t port_index, uint32_t atom_size,
                           uint32_t atom_type, const void* body) {
  // The body size wraps only for an atom no ring can hold, whose body then
  // fails the transaction before the header is seen.
  const Message<EventTransfer> prefix{
      {EVENT_TRANSFER, static_cast<uint32_t>(event_body_size(atom_size))},
      {port_index, {atom_size, atom_type}}};
  return ring_write_message(ring, &prefix, sizeof(prefix), body, atom_size);
}

ZixStatus ring_write_control(ZixRing* ring, uint32_t port_index, float value) {
  const Message<ControlChange> message{{CONTROL_CHANGE, sizeof(ControlChange)},
                                       {port_index, value}};
  // zix_ring_write writes all of the message or nothing.
  return zix_ring_write(ring, &message, sizeof(message)) == sizeof(message) ? ZIX_STATUS_SUCCESS
                                                                            : ZIX_STATUS_NO_SPACE;
}

namespace {

// A whole message of a fixed-size body, in one ring transaction.
template <typename Body>
BEXO_REALTIME ZixStatus write_fixed(ZixRing* ring, MessageType type, const Body& body) {
  const MessageHeader header{type, sizeof(Body)};
  return ring_write_message(ring, &header, sizeof(header), &body, sizeof(body));
}

} // namespace

ZixStatus ring_write_latency(ZixRing* ring, float latency) {
  return write_fixed(ring, LATENCY_CHANGE, LatencyChange{latency});
}

ZixStatus ring_write_midi_binding(ZixRing* ring, const MidiBindingChange& change) {
  return write_fixed(ring, MIDI_BINDING, change);
}

ZixStatus ring_write_midi_learn(ZixRing* ring, uint32_t target) {
  return write_fixed(ring, MIDI_LEARN, MidiLearn{target});
}

ZixStatus ring_write_mapped_value(ZixRing* ring, uint32_t target, float value) {
  return write_fixed(ring, MAPPED_VALUE, MappedValue{target, value});
}

ZixStatus ring_write_run_state(ZixRing* ring, uint32_t run_state) {
  return write_fixed(ring, RUN_STATE_CHANGE, RunStateChange{run_state});
}

ZixStatus ring_write_update_request(ZixRing* ring) {
  const MessageHeader header{UPDATE_REQUEST, 0};
  return ring_write_message(ring, &header, sizeof(header), nullptr, 0);
}

const char* process_status_string(int status) {
  switch (status) {
  case PROCESS_SUCCESS:
    return "Success";
  case PROCESS_SEND_UPDATES:
    return "Send updates";
  case PROCESS_ERR_HEADER:
    return "Failed to read header from UI ring";
  case PROCESS_ERR_CONTROL:
    return "Failed to read control value from UI ring";
  case PROCESS_ERR_EVENT:
    return "Failed to read event from UI ring";
  case PROCESS_ERR_RUN_STATE:
    return "Failed to read run state change from UI ring";
  case PROCESS_ERR_MESSAGE_TYPE:
    return "Unknown message type received from UI ring";
  case PROCESS_ERR_MIDI_MAP:
    return "Failed to read MIDI mapping from UI ring";
  default:
    return "Unknown error";
  }
}
