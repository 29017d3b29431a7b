#include "ui_process_script.hpp"

#include "host/host.hpp"
#include "ui_protocol/ui_message.hpp"

#include <algorithm>
#include <cstring>
#include <lv2/atom/atom.h>

namespace ui_process_fuzz {

namespace {

// What the helper may send, then what it may not: the start's messages
// (the process is past its start) and the host's own.
constexpr uint32_t known_types[] = {UI_WRITE,      UI_MAP,    UI_UNMAP, UI_RESIZE, UI_PONG,
                                    UI_READY,      UI_FAILED, UI_OPEN,  UI_URID,   UI_PING,
                                    UI_PORT_EVENT, UI_CLOSE,  UI_SIZE,  0};
constexpr size_t num_known_types = sizeof(known_types) / sizeof(known_types[0]);

// More than one read call of the host takes, so that a stream needs
// several; few enough bytes that a run stays short.
constexpr size_t most_stream_bytes = 6U << 20;

enum Kind : uint8_t { WRITE, MAP, UNMAP, RESIZE, PONG, ANY, RAW, LONG };

void append(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

template <typename T>
std::vector<uint8_t> bytes_of(const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  return {bytes, bytes + sizeof(T)};
}

void append_message(std::vector<uint8_t>& out, uint32_t type, const std::vector<uint8_t>& body) {
  const UiMessageHeader header{type, static_cast<uint32_t>(body.size())};
  append(out, &header, sizeof(header));
  out.insert(out.end(), body.begin(), body.end());
}

uint32_t any_type(FuzzInput& input) {
  const uint8_t choice = input.byte();
  return choice < 128 ? known_types[choice % num_known_types] : input.u32();
}

// A port of the plugin's or the first past them (bit 7 of the port byte:
// any index), protocol 0, atom:eventTransfer or any; `float_value` gives
// a float's four bytes, `sized_atom` makes an event's atom size agree.
void append_write(FuzzInput& input, const Host& host, bool float_value, bool sized_atom,
                  std::vector<uint8_t>& out) {
  const uint8_t port = input.byte();
  const uint8_t protocol = input.byte();
  const UiPortData data{port & 0x80U ? input.u32() : port % (host.num_ports + 1),
                        protocol % 4 == 0  ? 0
                        : protocol % 4 < 3 ? host.urids.atom_eventTransfer
                                           : input.u32()};
  std::vector<uint8_t> body = bytes_of(data);
  std::vector<uint8_t> bytes = input.take(float_value ? sizeof(float) : input.byte());
  if (sized_atom && data.protocol != 0 && bytes.size() >= sizeof(LV2_Atom)) {
    const auto atom_size = static_cast<uint32_t>(bytes.size() - sizeof(LV2_Atom));
    std::memcpy(bytes.data(), &atom_size, sizeof(atom_size));
  }
  body.insert(body.end(), bytes.begin(), bytes.end());
  append_message(out, UI_WRITE, body);
}

// Two bytes, low first, as the seeds are written: read one at a time,
// since the operands of one expression are read in no fixed order.
uint32_t little_u16(FuzzInput& input) {
  const uint32_t low = input.byte();
  const uint32_t high = input.byte();
  return low | high << 8U;
}

// `any_size`: any size, else one of two bytes a side, mostly plausible.
void append_resize(FuzzInput& input, bool any_size, std::vector<uint8_t>& out) {
  UiSize size{};
  if (any_size) {
    size = {input.u32(), input.u32()};
  } else {
    size.width = little_u16(input);
    size.height = little_u16(input);
  }
  append_message(out, UI_RESIZE, bytes_of(size));
}

// A header announcing up to 4 MiB, four times the most a body may have,
// and a body of one byte repeated: all of it, or up to just past the most
// for a body too long (the host stops at its header).
void append_long(FuzzInput& input, std::vector<uint8_t>& out) {
  const uint32_t type = any_type(input);
  const uint32_t size = input.u32() & ((4U << 20) - 1U);
  const uint8_t fill = input.byte();
  const UiMessageHeader header{type, size};
  append(out, &header, sizeof(header));
  out.resize(out.size() + std::min(size, ui_message_max_size + 1U), fill);
}

// The bytes of a step of `kind`; bits 6 and 7 of its control byte are the
// kind's own.
void append_step_bytes(FuzzInput& input, const Host& host, Kind kind, bool bit6, bool bit7,
                       std::vector<uint8_t>& out) {
  switch (kind) {
  case WRITE:
    append_write(input, host, bit6, bit7, out);
    break;
  case MAP:
    append_message(out, UI_MAP, input.take(input.byte()));
    break;
  case UNMAP: {
    // Bit 6: any URID, else a small one, which the rig has mapped.
    const UiUrid urid{bit6 ? input.u32() : input.byte()};
    append_message(out, UI_UNMAP, bytes_of(urid));
    break;
  }
  case RESIZE:
    append_resize(input, bit6, out);
    break;
  case PONG: {
    const UiPing pong{input.u32()};
    append_message(out, UI_PONG, bytes_of(pong));
    break;
  }
  case ANY: {
    const uint32_t type = any_type(input);
    append_message(out, type, input.take(input.byte()));
    break;
  }
  case RAW: {
    const std::vector<uint8_t> bytes = input.take(input.byte());
    out.insert(out.end(), bytes.begin(), bytes.end());
    break;
  }
  case LONG:
    append_long(input, out);
    break;
  }
}

// The control byte of a step: bits 0-2 the kind, bit 3 a turn of the
// host's after it, bit 4 that turn through the front ends' way in, bit 5 a
// cycle after it, bits 6 and 7 the kind's own.
void read_step(FuzzInput& input, const Host& host, Script* script) {
  const uint8_t control = input.byte();
  append_step_bytes(input, host, static_cast<Kind>(control & 7U), control & 0x40U, control & 0x80U,
                    script->stream);
  script->steps.push_back({script->stream.size(), (control & 0x08U) != 0, (control & 0x10U) != 0,
                           (control & 0x20U) != 0});
}

} // namespace

// The first byte: bit 0 shuts the helper's end, bit 1 lets the ended hook
// free the process, bit 2 makes the last turns the front ends'.
Script read_script(FuzzInput& input, const Host& host) {
  Script script{};
  const uint8_t flags = input.byte();
  script.shut = flags & 1U;
  script.hook_frees = flags & 2U;
  script.final_serves = flags & 4U;
  while (input.remaining() && script.stream.size() < most_stream_bytes) {
    read_step(input, host, &script);
  }
  return script;
}

} // namespace ui_process_fuzz
