/*
 * Tests how the ring_write_* functions frame messages in a ZixRing. Each message is a
 * MessageHeader holding its type and body size, followed by the body, and these tests read both
 * back field by field. They check the byte count of each message kind and that a write that does
 * not fit leaves the ring exactly as it was. They also check the text that process_status_string
 * gives for each status code.
 */
#include "engine/message.hpp"
#include "engine/process.hpp"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Lets unique_ptr free rings made by zix_ring_new through zix_ring_free, so each ring is released
// however the test ends.
struct RingDeleter {
  void operator()(ZixRing* ring) const { zix_ring_free(ring); }
};
using RingPtr = std::unique_ptr<ZixRing, RingDeleter>;

// Reads exactly sizeof(T) bytes into a value-initialised T. A short read fails the test, and the
// zeroed value is still returned so the checks that follow fail too instead of reading stale
// bytes.
template <typename T>
T read_value(ZixRing* ring) {
  T value{};
  EXPECT_EQ(zix_ring_read(ring, &value, sizeof(value)), sizeof(value));
  return value;
}

TEST(Messages, ControlMessageTakesSixteenBytes) {
  RingPtr ring(zix_ring_new(nullptr, 64));
  ASSERT_EQ(ring_write_control(ring.get(), 3, 0.25f), ZIX_STATUS_SUCCESS);
  // 16 = an 8-byte header (an UPDATE_REQUEST with no body takes 8) plus the 8-byte ControlChange
  // body with port index and value.
  EXPECT_EQ(zix_ring_read_space(ring.get()), 16u);

  const auto header = read_value<MessageHeader>(ring.get());
  EXPECT_EQ(header.type, CONTROL_CHANGE);
  EXPECT_EQ(header.size, 8u);
  const auto body = read_value<ControlChange>(ring.get());
  EXPECT_EQ(body.port_index, 3u);
  EXPECT_EQ(body.value, 0.25f);
}

TEST(Messages, EventMessageCarriesTheWholeAtom) {
  RingPtr ring(zix_ring_new(nullptr, 64));
  const std::array<uint8_t, 3> note{0x90, 64, 127};
  ASSERT_EQ(ring_write_event(ring.get(), 7, 3, 15, note.data()), ZIX_STATUS_SUCCESS);
  // 23 = 8 bytes of header, 12 bytes of port index, atom size and atom type, then the 3 body
  // bytes.
  EXPECT_EQ(zix_ring_read_space(ring.get()), 23u);

  std::array<uint8_t, 23> bytes{};
  ASSERT_EQ(zix_ring_read(ring.get(), bytes.data(), 23), 23u);
  std::array<uint32_t, 5> words{};
  std::memcpy(words.data(), bytes.data(), 20);
  // In order: header type, header size 15 (the 12 prefix bytes plus the 3 body bytes), port 7,
  // atom size 3, atom type 15.
  EXPECT_EQ(words, (std::array<uint32_t, 5>{EVENT_TRANSFER, 15, 7, 3, 15}));
  EXPECT_EQ(std::memcmp(bytes.data() + 20, note.data(), 3), 0);
}

TEST(Messages, FullRingTakesNothingAndSaysNoSpace) {
  // Capacity 31: one control message fits, a second does not.
  RingPtr ring(zix_ring_new(nullptr, 32));
  ASSERT_EQ(ring_write_control(ring.get(), 0, 1.0f), ZIX_STATUS_SUCCESS);
  // A second 16-byte message would need 32 bytes against a capacity of 31.
  EXPECT_EQ(ring_write_control(ring.get(), 0, 2.0f), ZIX_STATUS_NO_SPACE);
  EXPECT_EQ(zix_ring_read_space(ring.get()), 16u);

  // The event's prefix fits, its body does not: the ring stays as it was.
  const std::array<uint8_t, 8> body{};
  // This event would need 8 + 12 + 8 = 28 bytes while only 15 are free; the read space staying at
  // 16 shows that none of it was written.
  EXPECT_EQ(ring_write_event(ring.get(), 1, 8, 15, body.data()), ZIX_STATUS_NO_SPACE);
  EXPECT_EQ(zix_ring_read_space(ring.get()), 16u);
  ASSERT_EQ(ring_write_run_state(ring.get(), PAUSED), ZIX_STATUS_SUCCESS); // 12 of 15 bytes
  // 8 bytes are needed but only 3 remain after the run-state message.
  EXPECT_EQ(ring_write_update_request(ring.get()), ZIX_STATUS_NO_SPACE);
  EXPECT_EQ(ring_write_run_state(ring.get(), RUNNING), ZIX_STATUS_NO_SPACE);
  // 16 + 12: the control message and the run-state message, and nothing from the refused writes.
  EXPECT_EQ(zix_ring_read_space(ring.get()), 28u);
  // The oldest message is still intact at the front, so the refused writes neither overwrote nor
  // split it.
  EXPECT_EQ(read_value<MessageHeader>(ring.get()).type, CONTROL_CHANGE);
  EXPECT_EQ(read_value<ControlChange>(ring.get()).value, 1.0f);
}

TEST(Messages, BodilessAndSplitMessagesAreWrittenWhole) {
  RingPtr ring(zix_ring_new(nullptr, 64));
  ASSERT_EQ(ring_write_update_request(ring.get()), ZIX_STATUS_SUCCESS);
  EXPECT_EQ(zix_ring_read_space(ring.get()), 8u);

  // Latency and run state each carry a 4-byte body; the reads below show each arrives as header
  // then body, in the order written.
  ASSERT_EQ(ring_write_latency(ring.get(), 64.0f), ZIX_STATUS_SUCCESS);
  ASSERT_EQ(ring_write_run_state(ring.get(), PAUSED), ZIX_STATUS_SUCCESS);
  const auto request = read_value<MessageHeader>(ring.get());
  EXPECT_EQ(request.type, UPDATE_REQUEST);
  EXPECT_EQ(request.size, 0u);
  const auto latency = read_value<MessageHeader>(ring.get());
  EXPECT_EQ(latency.type, LATENCY_CHANGE);
  EXPECT_EQ(latency.size, 4u);
  EXPECT_EQ(read_value<float>(ring.get()), 64.0f);
  const auto run_state = read_value<MessageHeader>(ring.get());
  EXPECT_EQ(run_state.type, RUN_STATE_CHANGE);
  EXPECT_EQ(run_state.size, 4u);
  // The run state travels as a uint32_t.
  EXPECT_EQ(read_value<uint32_t>(ring.get()), static_cast<uint32_t>(PAUSED));
  EXPECT_EQ(zix_ring_read_space(ring.get()), 0u);
}

TEST(Messages, MidiMappingMessagesCarryTheirRecords) {
  RingPtr ring(zix_ring_new(nullptr, 128));
  // The record is {controller, channel, target}, as the reads below confirm.
  ASSERT_EQ(ring_write_midi_binding(ring.get(), {7, 2, 3}), ZIX_STATUS_SUCCESS);
  ASSERT_EQ(ring_write_midi_learn(ring.get(), 5), ZIX_STATUS_SUCCESS);
  ASSERT_EQ(ring_write_mapped_value(ring.get(), 4, 0.5f), ZIX_STATUS_SUCCESS);

  const auto binding = read_value<MessageHeader>(ring.get());
  EXPECT_EQ(binding.type, MIDI_BINDING);
  // For each mapping message the header size is exactly the size of its record struct, so a reader
  // can check it before reading the body.
  ASSERT_EQ(binding.size, sizeof(MidiBindingChange));
  const auto change = read_value<MidiBindingChange>(ring.get());
  EXPECT_EQ(change.controller, 7u);
  EXPECT_EQ(change.channel, 2u);
  EXPECT_EQ(change.target, 3u);
  const auto learn = read_value<MessageHeader>(ring.get());
  EXPECT_EQ(learn.type, MIDI_LEARN);
  ASSERT_EQ(learn.size, sizeof(MidiLearn));
  EXPECT_EQ(read_value<MidiLearn>(ring.get()).target, 5u);
  const auto mapped = read_value<MessageHeader>(ring.get());
  EXPECT_EQ(mapped.type, MAPPED_VALUE);
  ASSERT_EQ(mapped.size, sizeof(MappedValue));
  const auto value = read_value<MappedValue>(ring.get());
  EXPECT_EQ(value.target, 4u);
  EXPECT_EQ(value.value, 0.5f);
  EXPECT_EQ(zix_ring_read_space(ring.get()), 0u);
}

TEST(Messages, EveryStatusHasItsText) {
  struct Case {
    int status;
    const char* text;
  };
  // Codes 0 to 7 each have their own text; the values tested outside that range, 8 and -1, both
  // give "Unknown error".
  for (const Case& c :
       {Case{0, "Success"}, Case{1, "Send updates"}, Case{2, "Failed to read header from UI ring"},
        Case{3, "Failed to read control value from UI ring"},
        Case{4, "Failed to read event from UI ring"},
        Case{5, "Failed to read run state change from UI ring"},
        Case{6, "Unknown message type received from UI ring"},
        Case{7, "Failed to read MIDI mapping from UI ring"}, Case{8, "Unknown error"},
        Case{-1, "Unknown error"}}) {
    EXPECT_STREQ(process_status_string(c.status), c.text);
  }
}

} // namespace
