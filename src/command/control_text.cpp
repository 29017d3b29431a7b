#include "command/control_text.hpp"

#include "base/nodes.hpp"
#include "engine/atom_number.hpp"
#include "state/control.hpp"
#include "state/state_host.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>
#include <utility>

namespace {

constexpr char units_unit[] = "http://lv2plug.in/ns/extensions/units#unit";
constexpr char units_symbol[] = "http://lv2plug.in/ns/extensions/units#symbol";

bool is_numeric(const LV2_Atom_Forge& forge, uint32_t type) {
  return type == forge.Float || type == forge.Double || type == forge.Int || type == forge.Long ||
         type == forge.Bool;
}

bool is_text(const LV2_Atom_Forge& forge, uint32_t type) {
  return type == forge.String || type == forge.Path || type == forge.URI;
}

bool is_toggle(const StateHost* host, const Control* control) {
  return control->is_toggle || control->value_type == host->forge.Bool;
}

bool is_whole(const StateHost* host, const Control* control) {
  return control->is_integer || control->value_type == host->forge.Int ||
         control->value_type == host->forge.Long;
}

// The shortest text that reads back as `number`, as a float when
// `as_float` (a float's 0.1 is then "0.1", not 0.100000001).
std::string shortest(double number, bool as_float) {
  std::array<char, 40> text{};
  const std::to_chars_result end =
      as_float ? std::to_chars(text.data(), text.data() + text.size(), static_cast<float>(number))
               : std::to_chars(text.data(), text.data() + text.size(), number);
  return {text.data(), end.ptr};
}

// A whole text as a finite number, or false.
// Whatever the locale (GTK sets the user's, where "0,5" may be a number),
// a number is read the one way a script expects: "0.5", "-6", "+6", "1e-3".
bool read_number(std::string_view text, double* number) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') {
    text.remove_prefix(1);
  }
  const std::from_chars_result end =
      std::from_chars(text.data(), text.data() + text.size(), *number);
  return !text.empty() && end.ec == std::errc() && end.ptr == text.data() + text.size() &&
         std::isfinite(*number);
}

bool read_switch_word(std::string_view text, double* number) {
  const std::string copy(text);
  for (const char* on : {"on", "true", "yes"}) {
    if (strcasecmp(copy.c_str(), on) == 0) {
      *number = 1.0;
      return true;
    }
  }
  for (const char* off : {"off", "false", "no"}) {
    if (strcasecmp(copy.c_str(), off) == 0) {
      *number = 0.0;
      return true;
    }
  }
  return false;
}

const ScalePoint* point_labelled(const Control* control, std::string_view text) {
  const std::string copy(text);
  for (const ScalePoint& point : control->points) {
    if (strcasecmp(point.label.c_str(), copy.c_str()) == 0) {
      return &point;
    }
  }
  return nullptr;
}

// The float nearest to `number`, infinite beyond the floats (where a cast
// would be undefined).  Bounds and choices are floats, and are printed as
// the shortest text of their float, which reads back as a double a little
// off it ("0.1" is not 0.1f): a number is compared with them as a float.
float as_float(double number) {
  if (std::fabs(number) > std::numeric_limits<float>::max()) {
    return number < 0 ? -HUGE_VALF : HUGE_VALF;
  }
  return static_cast<float>(number);
}

bool is_point_value(const Control* control, double number) {
  const float value = as_float(number);
  return std::any_of(control->points.begin(), control->points.end(),
                     [value](const ScalePoint& point) { return point.value == value; });
}

// A control's symbol as messages quote names: `gain'.
std::string quoted_symbol(const Control* control) {
  return quote_name(lilv_node_as_string(control->symbol.get()));
}

// The bounds the plugin declared, NaN where it declared none: a panel
// shows a property without them from 0 to 1, but any number is the
// plugin's to take.
struct Bounds {
  float lo;
  float hi;
};

Bounds declared_bounds(const StateHost* host, const Control* control) {
  float min = control->min;
  float max = control->max;
  if (control->type == PROPERTY) {
    const LilvNode* property = control->node.get();
    if (!lilv_world_ask(host->world, property, host->nodes.lv2_minimum, nullptr)) {
      min = NAN;
    }
    if (!lilv_world_ask(host->world, property, host->nodes.lv2_maximum, nullptr)) {
      max = NAN;
    }
  }
  if (std::isfinite(min) && std::isfinite(max) && min > max) {
    std::swap(min, max); // an inverted range
  }
  return {min, max};
}

// Checks a number against what the atom type holds, which is all that
// bounds the plugin left undeclared: a number beyond would wrap around or
// be undefined to convert.  "" when it fits.
std::string type_refusal(const LV2_Atom_Forge& forge, const Control* control, double number) {
  const uint32_t type = control->value_type;
  const char* limits = nullptr;
  if (type == forge.Bool) {
    return number == 0.0 || number == 1.0 ? "" : quoted_symbol(control) + " takes on/off, 1 or 0";
  }
  if (type == forge.Float && !std::isfinite(as_float(number))) {
    limits = " takes numbers from -3.4028235e+38 to 3.4028235e+38";
  } else if (type == forge.Int && (number < INT32_MIN || number > INT32_MAX)) {
    limits = " takes whole numbers from -2147483648 to 2147483647";
  } else if (type == forge.Long && (number < -0x1p63 || number >= 0x1p63)) {
    limits = " takes whole numbers from -9223372036854775808 to 9223372036854775807";
  }
  return limits ? quoted_symbol(control) + limits : "";
}

// Checks a number against what the control takes; "" when it fits.
std::string number_refusal(const StateHost* host, const Control* control, double number) {
  if (control->is_enumeration && !control->points.empty() && !is_point_value(control, number)) {
    return quoted_symbol(control) + " takes one of " + control_range_text(host, control);
  }
  if (is_whole(host, control) && number != std::floor(number)) {
    return quoted_symbol(control) + " takes whole numbers";
  }
  const auto [lo, hi] = declared_bounds(host, control);
  const float value = as_float(number);
  if ((std::isfinite(lo) && value < lo) || (std::isfinite(hi) && value > hi)) {
    return shortest(number, false) + " is out of the range of " + quoted_symbol(control) + " (" +
           control_range_text(host, control) + ")";
  }
  return type_refusal(host->forge, control, number);
}

int parse_number(const StateHost* host, const Control* control, std::string_view text,
                 ControlSetting* setting, std::string* why) {
  double number = 0.0;
  const ScalePoint* point = control->is_enumeration ? point_labelled(control, text) : nullptr;
  if (point) {
    number = point->value;
  } else if (!read_number(text, &number) &&
             !(is_toggle(host, control) && read_switch_word(text, &number))) {
    *why = quote_name(text) + " is not a value of " + quoted_symbol(control) + " (" +
           control_range_text(host, control) + ")";
    return 1;
  }
  if (std::string refusal = number_refusal(host, control, number); !refusal.empty()) {
    *why = refusal;
    return 1;
  }
  alignas(8) std::array<char, 8> body{};
  const uint32_t size = atom_number_body(&host->forge, control->value_type, number, body.data());
  setting->type = control->value_type;
  setting->body.assign(body.data(), size);
  return 0;
}

int parse_text(const StateHost* host, const Control* control, std::string_view text,
               ControlSetting* setting, std::string* why) {
  std::string value(text);
  if (value.find('\0') != std::string::npos) {
    // The plugin would read the text only up to it, and never see the rest.
    *why = quoted_symbol(control) + " takes no text holding a null character";
    return 1;
  }
  if (control->value_type == host->forge.Path) {
    char* absolute = value.empty() ? nullptr : realpath(value.c_str(), nullptr);
    if (!absolute) {
      *why = "no file " + quote_name(value) + " for " + quoted_symbol(control);
      return 1;
    }
    value = absolute;
    std::free(absolute);
  } else if (control->value_type == host->forge.URI && value.empty()) {
    *why = quoted_symbol(control) + " takes a URI";
    return 1;
  }
  setting->type = control->value_type;
  setting->body.assign(value.c_str(), value.size() + 1);
  return 0;
}

// The unit node of a port or a property, or null; the caller frees it.
LilvNode* unit_of(const StateHost* host, const Control* control) {
  LilvNode* predicate = lilv_new_uri(host->world, units_unit);
  LilvNode* unit = nullptr;
  if (control->type == PORT && control->index < host->ports.size()) {
    unit = lilv_port_get(host->plugin, host->ports[control->index].lilv_port, predicate);
  } else if (control->type == PROPERTY) {
    unit = lilv_world_get(host->world, control->node.get(), predicate, nullptr);
  }
  lilv_node_free(predicate);
  return unit;
}

} // namespace

const char* control_text_refusal(const StateHost* host, const Control* control) {
  if (!control->is_writable) {
    return control->type == PORT ? "it is an output" : "the plugin does not let it be set";
  }
  if (!is_numeric(host->forge, control->value_type) && !is_text(host->forge, control->value_type)) {
    return "its values are of a kind that text cannot give";
  }
  if (control->type == PROPERTY && host->process.control_input_index == UINT32_MAX) {
    return "the plugin has no control input to set it through";
  }
  return nullptr;
}

int control_text_parse(const StateHost* host, const Control* control, std::string_view text,
                       ControlSetting* setting, std::string* why) {
  if (const char* refusal = control_text_refusal(host, control)) {
    *why = quoted_symbol(control) + " cannot be set: " + refusal;
    return 1;
  }
  if (is_text(host->forge, control->value_type)) {
    return parse_text(host, control, text, setting, why);
  }
  return parse_number(host, control, text, setting, why);
}

std::string control_value_text(const StateHost* host, const Control* control) {
  const ControlValue& value = control->value;
  const LV2_Atom_Forge& forge = host->forge;
  if (!value.type) {
    return {};
  }
  if (is_text(forge, value.type)) {
    const auto* text = static_cast<const char*>(control_value_body(&value));
    return std::string(text, strnlen(text, value.size));
  }
  if (!is_numeric(forge, value.type)) {
    return std::to_string(value.size) + " bytes of data";
  }
  // Whole numbers in full: a double holds a long only up to 2^53, and
  // would print -5000000000 as "-5e+09".
  if (value.type == forge.Long && value.size >= sizeof(int64_t)) {
    int64_t whole = 0;
    std::memcpy(&whole, control_value_body(&value), sizeof(whole));
    return std::to_string(whole);
  }
  if (value.type == forge.Int && value.size >= sizeof(int32_t)) {
    int32_t whole = 0;
    std::memcpy(&whole, control_value_body(&value), sizeof(whole));
    return std::to_string(whole);
  }
  const double number = control_value_to_double(&value, &forge);
  return shortest(number, value.type == forge.Float);
}

std::string control_range_text(const StateHost* host, const Control* control) {
  const LV2_Atom_Forge& forge = host->forge;
  if (control->value_type == forge.Path) {
    return "file";
  }
  if (control->value_type == forge.String || control->value_type == forge.URI) {
    return control->value_type == forge.URI ? "URI" : "text";
  }
  if (control->is_enumeration && !control->points.empty()) {
    std::string choices;
    for (const ScalePoint& point : control->points) {
      choices += (choices.empty() ? "" : ", ") + point.label + "=" + shortest(point.value, true);
    }
    return choices;
  }
  if (is_toggle(host, control)) {
    return "on/off";
  }
  const auto [lo, hi] = declared_bounds(host, control);
  const bool low = std::isfinite(lo);
  const bool high = std::isfinite(hi);
  if (low && high) {
    return shortest(lo, true) + " to " + shortest(hi, true);
  }
  if (low || high) {
    return (low ? "at least " : "at most ") + shortest(low ? lo : hi, true);
  }
  return is_whole(host, control) ? "any whole number" : "any number";
}

std::string control_unit_text(const StateHost* host, const Control* control) {
  LilvNode* unit = unit_of(host, control);
  if (!unit) {
    return {};
  }
  LilvNode* predicate = lilv_new_uri(host->world, units_symbol);
  LilvNode* symbol = lilv_world_get(host->world, unit, predicate, nullptr);
  std::string text = symbol ? lilv_node_as_string(symbol) : "";
  lilv_node_free(symbol);
  lilv_node_free(predicate);
  lilv_node_free(unit);
  return text;
}

bool control_is_output(const Control* control) {
  return !control->is_writable && control->is_readable;
}

std::string number_text(double number) {
  return shortest(number, true);
}

std::string quote_name(std::string_view text) {
  std::string quoted = "`";
  quoted.append(text);
  return quoted += "'";
}
