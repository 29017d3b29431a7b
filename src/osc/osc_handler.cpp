/*
 * Turns one OSC packet into host actions and replies. osc_handle_packet copies and parses the
 * packet with liblo, and handle_message dispatches by path to a handler. Each handler checks the
 * type tags before it reads any argument. It then appends error or result answers to the
 * OscResult, or sets its subscription. osc_value_answer builds the reply for a control's value,
 * and osc_answer_bytes serialises any answer for sending.
 */
#include "osc/osc_handler.hpp"

#include "command/actions.hpp"
#include "command/control_text.hpp"
#include "host/host.hpp"
#include "state/control.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <lo/lo_lowlevel.h>
#include <memory>
#include <string_view>

namespace {

// Lets MessagePtr free a liblo message on every return path.
struct MessageDeleter {
  void operator()(lo_message message) const { lo_message_free(message); }
};
using MessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageDeleter>;

// An error answer carries one string, the reason; its number field goes unused.
OscAnswer error_answer(const std::string& why) {
  return {"/bexo/error", {{'s', why, 0.0f}}};
}

// liblo packs arguments on 4-byte boundaries, below lo_arg's alignment of
// 8: an argument is read through its bytes, never as a member of the union.
template <typename T>
T read_argument(const lo_arg* arg) {
  T value{};
  std::memcpy(&value, static_cast<const void*>(arg), sizeof(value));
  return value;
}

// A string argument's bytes are its NUL-terminated text, read in place.
const char* text_argument(const lo_arg* arg) {
  return reinterpret_cast<const char*>(arg);
}

// A number argument as the text the commands read.
std::string number_argument(char type, const lo_arg* arg) {
  // 40 bytes hold the shortest text of any double (at most 24 characters) or 64-bit integer (20),
  // so to_chars has room in each case.
  std::array<char, 40> text{};
  std::to_chars_result end{};
  // A float goes through number_text, the commands' own formatting; a double or an integer goes
  // through to_chars, so an 'i' argument of 42 becomes "42".
  if (type == 'f') {
    return number_text(read_argument<float>(arg));
  }
  if (type == 'd') {
    end = std::to_chars(text.data(), text.data() + text.size(), read_argument<double>(arg));
  } else if (type == 'i') {
    end = std::to_chars(text.data(), text.data() + text.size(), read_argument<int32_t>(arg));
  } else {
    end = std::to_chars(text.data(), text.data() + text.size(),
                        static_cast<long long>(read_argument<int64_t>(arg)));
  }
  return {text.data(), end.ptr};
}

void handle_set(Host* host, std::string_view types, lo_arg** argv, OscResult* result) {
  // Only a symbol followed by one value is taken: "sf" gives 'f', while "s" and "sff" give '\0'.
  const char value_type = types.size() == 2 && types[0] == 's' ? types[1] : '\0';
  // strchr finds the terminator when asked for '\0', so that case needs its own test.
  if (!std::strchr("fdihs", value_type) || value_type == '\0') {
    result->answers.push_back(error_answer("/bexo/set takes a symbol and a value (s f)"));
    return;
  }
  // Numbers become text, so action_set_control reads one form whatever type was sent.
  const std::string value = value_type == 's' ? std::string(text_argument(argv[1]))
                                              : number_argument(value_type, argv[1]);
  std::string why;
  // A nonzero return is a failure with its reason in why; a successful set sends no answer.
  if (action_set_control(host, text_argument(argv[0]), value, &why)) {
    result->answers.push_back(error_answer(why));
  }
}

void handle_get(Host* host, std::string_view types, lo_arg** argv, OscResult* result) {
  std::string why;
  // The control is looked up only when the tags are exactly "s", so argv[0] is never read
  // otherwise.
  const Control* control =
      types == "s" ? action_find_control(host, text_argument(argv[0]), &why) : nullptr;
  if (types != "s") {
    why = "/bexo/get takes a symbol (s)";
  } else if (control && !control->value.type) {
    why = quote_name(text_argument(argv[0])) + " has no value yet";
    control = nullptr;
  }
  result->answers.push_back(control ? osc_value_answer(host, control) : error_answer(why));
}

void handle_preset(Host* host, std::string_view types, lo_arg** argv, OscResult* result) {
  PresetEntry loaded;
  // The usage text is answered when the tags are wrong, because the action is then never called.
  std::string why = "/bexo/preset takes a preset's URI or label (s)";
  if (types != "s" || action_load_preset(host, text_argument(argv[0]), &loaded, &why)) {
    result->answers.push_back(error_answer(why));
  }
}

void handle_save(Host* host, std::string_view types, lo_arg** argv, OscResult* result) {
  std::string saved;
  std::string why = "/bexo/save takes a folder (s)";
  if (types != "s" || action_save_state(host, text_argument(argv[0]), &saved, &why)) {
    result->answers.push_back(error_answer(why));
  } else {
    result->answers.push_back({"/bexo/saved", {{'s', saved, 0.0f}}});
  }
}

void handle_subscription(std::string_view path, std::string_view types, OscResult* result) {
  if (!types.empty()) {
    result->answers.push_back(error_answer(std::string(path) + " takes no arguments"));
  } else {
    // The path is one of the two subscription paths here, so anything but subscribe means
    // unsubscribe.
    result->subscription = path == "/bexo/subscribe" ? OSC_SUBSCRIBE : OSC_UNSUBSCRIBE;
  }
}

void handle_message(Host* host, std::string_view path, lo_message message, OscResult* result) {
  const char* types = lo_message_get_types(message);
  // Null type tags are read as no arguments, so every handler's tag check fails and no argv entry
  // is read.
  const std::string_view type_tags = types ? types : "";
  lo_arg** argv = lo_message_get_argv(message);
  if (path == "/bexo/set") {
    handle_set(host, type_tags, argv, result);
  } else if (path == "/bexo/get") {
    handle_get(host, type_tags, argv, result);
  } else if (path == "/bexo/preset") {
    handle_preset(host, type_tags, argv, result);
  } else if (path == "/bexo/save") {
    handle_save(host, type_tags, argv, result);
  } else if (path == "/bexo/subscribe" || path == "/bexo/unsubscribe") {
    handle_subscription(path, type_tags, result);
  } else {
    result->answers.push_back(error_answer("unknown message " + std::string(path)));
  }
}

} // namespace

OscResult osc_handle_packet(Host* host, const void* data, size_t size) {
  OscResult result;
  // liblo reads the packet in place; it checks every size inside first.
  std::vector<char> packet(static_cast<const char*>(data), static_cast<const char*>(data) + size);
  // A packet shorter than 4 bytes has no path to read.
  const char* path = size >= 4 ? lo_get_path(packet.data(), static_cast<ssize_t>(size)) : nullptr;
  int status = 0;
  // Only a path that begins with '/' is deserialised; a bundle's header begins with "#bundle"
  // instead.
  const MessagePtr message(
      path && path[0] == '/' ? lo_message_deserialise(packet.data(), size, &status) : nullptr);
  if (!message) {
    result.answers.push_back(error_answer(path && std::strcmp(path, "#bundle") == 0
                                              ? "bundles are not taken: send messages"
                                              : "malformed message"));
    return result;
  }
  handle_message(host, path, message.get(), &result);
  return result;
}

OscAnswer osc_value_answer(Host* host, const Control* control) {
  const std::string symbol = lilv_node_as_string(control->symbol.get());
  const LV2_Atom_Forge& forge = host->forge;
  const uint32_t type = control->value.type;
  // String, path and URI values go out as text; any other type is sent as a float.
  if (type == forge.String || type == forge.Path || type == forge.URI) {
    return {"/bexo/value", {{'s', symbol, 0.0f}, {'s', control_value_text(host, control), 0.0f}}};
  }
  // The value goes through double and is narrowed to float, the only number type an answer
  // carries.
  const auto number = static_cast<float>(control_value_to_double(&control->value, &forge));
  return {"/bexo/value", {{'s', symbol, 0.0f}, {'f', {}, number}}};
}

std::vector<unsigned char> osc_answer_bytes(const OscAnswer& answer) {
  const MessagePtr message(lo_message_new());
  for (const OscArg& arg : answer.args) {
    // Any argument type other than 'f' is added as a string.
    if (arg.type == 'f') {
      lo_message_add_float(message.get(), arg.number);
    } else {
      lo_message_add_string(message.get(), arg.text.c_str());
    }
  }
  size_t size = 0;
  // Given no buffer, liblo allocates one of the reported size, freed below with free.
  void* bytes = lo_message_serialise(message.get(), answer.path.c_str(), nullptr, &size);
  if (!bytes) {
    // A message that cannot be serialised gives an empty byte vector.
    return {};
  }
  std::vector<unsigned char> out(static_cast<unsigned char*>(bytes),
                                 static_cast<unsigned char*>(bytes) + size);
  std::free(bytes);
  return out;
}
