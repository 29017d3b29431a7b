/*
 * Splits a TCP byte stream into OSC packets by each packet's 4-byte big-endian length prefix, and
 * frames outgoing packets the same way. A take keeps an unfinished packet at the buffer's front
 * until more bytes arrive.
 */
#include "osc/osc_stream.hpp"

namespace {

// Most significant byte first: bytes 00 00 01 02 give 258.
uint32_t read_length(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

} // namespace

bool osc_stream_take(std::vector<uint8_t>* buffer, size_t max_size,
                     std::vector<std::vector<uint8_t>>* packets) {
  size_t start = 0;
  bool ok = true;
  while (buffer->size() - start >= 4) {
    const uint32_t length = read_length(buffer->data() + start);
    // Checked before the body arrives, so a huge length fails at once rather than waiting for
    // bytes to pile up.
    if (length > max_size) {
      ok = false;
      break;
    }
    // A body not yet whole stays, with its prefix, for the next call.
    if (buffer->size() - start - 4 < length) {
      break;
    }
    const auto first = buffer->begin() + static_cast<std::ptrdiff_t>(start + 4);
    packets->emplace_back(first, first + length);
    start += 4 + length;
  }
  // One erase after the loop drops only the whole packets taken.
  buffer->erase(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(start));
  return ok;
}

void osc_stream_frame(const std::vector<unsigned char>& packet, std::vector<uint8_t>* out) {
  const auto length = static_cast<uint32_t>(packet.size());
  const uint8_t prefix[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out->insert(out->end(), prefix, prefix + 4);
  out->insert(out->end(), packet.begin(), packet.end());
}
