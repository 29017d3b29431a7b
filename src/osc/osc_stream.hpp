#pragma once

// OSC 1.0's framing of packets on a stream (TCP): each packet after its
// length, a 32-bit big-endian number of bytes.  The lengths come from the
// peer, so they are checked against a bound before anything is kept.
//
// Statuses: true for success.

#include <cstddef>
#include <cstdint>
#include <vector>

/// Move the packets that `buffer` holds whole into `packets`, in order,
/// leaving the start of the next one.  Returns false when a packet says it
/// is longer than `max_size` bytes: nothing after it can be trusted.
bool osc_stream_take(std::vector<uint8_t>* buffer, size_t max_size,
                     std::vector<std::vector<uint8_t>>* packets);

/// Append `packet` with its length before it to `out`.
void osc_stream_frame(const std::vector<unsigned char>& packet, std::vector<uint8_t>* out);
