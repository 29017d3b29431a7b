/*
 * Checks the bodies of received messages before anything in them is used. Each reader copies the
 * fixed struct out with memcpy, because the body need not be aligned, and then checks the bytes
 * that follow it. The strings and data pointers it returns view the message's body, so they last
 * only as long as that body does.
 */
#include "ui_protocol/ui_message.hpp"

#include <cstring>

namespace {

// The fixed part of a body and what follows it.
template <typename T>
bool split_body(const UiMessage& message, T* fixed, const uint8_t** rest, uint32_t* rest_size) {
  // A short body is refused before memcpy could read past its end.
  if (message.size < sizeof(T)) {
    return false;
  }
  std::memcpy(fixed, message.body, sizeof(T));
  *rest = message.body + sizeof(T);
  *rest_size = message.size - static_cast<uint32_t>(sizeof(T));
  return true;
}

bool has_nul(const uint8_t* text, uint32_t size) {
  return std::memchr(text, '\0', size) != nullptr;
}

// The next NUL-ended string at `*at`, before `end`; moves past it.
bool next_string(const uint8_t** at, const uint8_t* end, std::string_view* out) {
  // The search stops at `end`, so a string with no NUL fails instead of running past the body.
  const auto* nul = static_cast<const uint8_t*>(std::memchr(*at, '\0', end - *at));
  if (!nul) {
    return false;
  }
  *out = std::string_view(reinterpret_cast<const char*>(*at), nul - *at);
  *at = nul + 1;
  return true;
}

} // namespace

bool ui_message_read_port_data(const UiMessage& message, UiPortData* port, const void** data,
                               uint32_t* data_size) {
  const uint8_t* rest = nullptr;
  // A port value of zero bytes is refused, so `*data` always points at a byte or more.
  if (!split_body(message, port, &rest, data_size) || *data_size == 0) {
    return false;
  }
  *data = rest;
  return true;
}

bool ui_message_read_urid(const UiMessage& message, UiUrid* urid, std::string_view* uri) {
  const uint8_t* rest = nullptr;
  uint32_t rest_size = 0;
  if (!split_body(message, urid, &rest, &rest_size) || has_nul(rest, rest_size)) {
    return false;
  }
  *uri = std::string_view(reinterpret_cast<const char*>(rest), rest_size);
  return true;
}

bool ui_message_read_text(const UiMessage& message, std::string_view* text) {
  // The length limits apply to UI_MAP alone; UI_FAILED text may be empty.
  const bool is_map = message.type == UI_MAP;
  if (has_nul(message.body, message.size) ||
      (is_map && (message.size == 0 || message.size > ui_message_max_uri))) {
    return false;
  }
  *text = std::string_view(reinterpret_cast<const char*>(message.body), message.size);
  return true;
}

bool ui_message_read_open(const UiMessage& message, UiOpen* open, UiOpenStrings* strings) {
  const uint8_t* at = nullptr;
  uint32_t rest_size = 0;
  // Each symbol needs at least its NUL byte, so a num_ports above the remaining size can never
  // fit; checking this before the resize bounds the vector by the body's size.
  if (!split_body(message, open, &at, &rest_size) || open->num_ports > rest_size) {
    return false;
  }
  const uint8_t* end = at + rest_size;
  std::string_view* named[] = {&strings->plugin_uri, &strings->ui_uri, &strings->ui_type,
                               &strings->bundle_path, &strings->binary_path};
  for (std::string_view* string : named) {
    if (!next_string(&at, end, string) || string->empty()) {
      return false;
    }
  }
  // Unlike the five named strings, port symbols may be empty.
  strings->port_symbols.resize(open->num_ports);
  for (std::string_view& symbol : strings->port_symbols) {
    if (!next_string(&at, end, &symbol)) {
      return false;
    }
  }
  // Any bytes left after the last symbol make the body malformed.
  return at == end;
}
