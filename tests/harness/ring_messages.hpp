#pragma once

// Reading the host's rings from a test: every message waiting, header and
// body, with accessors for the fields of each message type, read through
// the engine's own message records.

#include "engine/message.hpp"

#include <cstddef>
#include <cstdint>
#include <lv2/atom/atom.h>
#include <vector>
#include <zix/ring.h>

struct RingMessage {
  uint32_t type;
  std::vector<uint8_t> body;

  // Each accessor reads the body of a message of its own type; port_index
  // also reads the first word of any other body but an update request's,
  // which has none (a run state, a latency).

  /// Control and event messages, whose bodies both begin with it.
  uint32_t port_index() const { return read_message_body<uint32_t>(body.data()); }
  /// The control value, or the latency of a latency message.
  float value() const {
    return type == LATENCY_CHANGE ? read_message_body<LatencyChange>(body.data()).latency
                                  : control().value;
  }
  /// The atom of an event message, header and body.
  const LV2_Atom* atom() const { return event_transfer_atom(body.data()); }
  uint32_t atom_size() const { return transfer().atom.size; }
  uint32_t atom_type() const { return transfer().atom.type; }
  const uint8_t* atom_body() const { return body.data() + sizeof(EventTransfer); }

private:
  static_assert(offsetof(ControlChange, port_index) == 0 &&
                offsetof(EventTransfer, port_index) == 0);

  ControlChange control() const { return read_message_body<ControlChange>(body.data()); }
  EventTransfer transfer() const { return read_message_body<EventTransfer>(body.data()); }
};

/// Every message now waiting in `ring`, in order.
inline std::vector<RingMessage> read_ring_messages(ZixRing* ring) {
  std::vector<RingMessage> messages;
  MessageHeader header{};
  while (zix_ring_read(ring, &header, sizeof(header)) == sizeof(header)) {
    RingMessage message{header.type, std::vector<uint8_t>(header.size)};
    zix_ring_read(ring, message.body.data(), header.size);
    messages.push_back(std::move(message));
  }
  return messages;
}
