/*
 * Implements every Frontend operation over one shared TestFrontend record. gui_init and gui_run
 * call whatever hooks a test stored. gui_run then sleeps and ticks until gui_close sets quit.
 * gui_show_control appends a snapshot of each control it is given, and the query operations hand
 * back the record's strings, with an empty string read as null. test_frontend_reset restores the
 * record between tests.
 */
#include "frontend/test_frontend.hpp"

#include "host/frontend.hpp"
#include "host/host.hpp"
#include "state/control.hpp"

#include <chrono>
#include <cstring>
#include <thread>

TestFrontend& test_frontend() {
  // Made on first use, so that a program may configure it from its own
  // static initialisers.
  static TestFrontend instance;
  return instance;
}

namespace {

// Bound during static initialisation through test_frontend, so the record is built before first
// use whatever order the translation units initialise in.
TestFrontend& frontend = test_frontend();

} // namespace

void test_frontend_reset() {
  frontend.refresh_rate = 60.0f;
  frontend.scale_factor = 1.0f;
  frontend.plugin_choice.clear();
  frontend.native_ui_type.clear();
  frontend.embedded_ui_types.clear();
  frontend.ui_type_refusals.clear();
  frontend.toolkit_library.clear();
  // The default is non-empty, so a test must clear this to let a UI run apart.
  frontend.ui_process_refusal = "the tests' host has no window";
  frontend.init_status = 0;
  frontend.init = nullptr;
  frontend.open = nullptr;
  frontend.tick = nullptr;
  frontend.close = nullptr;
  frontend.quit = false;
  frontend.close_calls = 0;
  frontend.ticks = 0;
  frontend.init_calls = 0;
  frontend.shown.clear();
}

namespace {

int gui_init(Host* host) {
  ++frontend.init_calls;
  if (frontend.init) {
    frontend.init(host);
  }
  return frontend.init_status;
}

int gui_run(Host* host) {
  if (frontend.open) {
    // A nonzero status from open is returned at once: no loop runs and close is not called.
    if (const int status = frontend.open(host)) {
      return status;
    }
  }
  const float rate = host->settings.ui_rate_hz;
  // At 60 Hz the period is 1000 / 60, truncated to 16 ms; a zero or negative rate falls back to
  // 1000 ms.
  const auto period = std::chrono::milliseconds(rate > 0.0f ? static_cast<int>(1000 / rate) : 1000);
  // quit is checked only after each sleep and tick, so a gui_close arriving mid-sleep still lets
  // that pass tick once more.
  while (!frontend.quit) {
    std::this_thread::sleep_for(period);
    if (frontend.tick) {
      frontend.tick(host);
    }
    ++frontend.ticks;
  }
  if (frontend.close) {
    frontend.close(host);
  }
  return 0;
}

int gui_close(Host*) {
  ++frontend.close_calls;
  frontend.quit = true;
  return 0;
}

const char* gui_native_ui_type() {
  return frontend.native_ui_type.empty() ? nullptr : frontend.native_ui_type.c_str();
}

const char* const* gui_embedded_ui_types() {
  // Reused on every call, so the returned pointers last until the next call or until
  // embedded_ui_types changes; the trailing nullptr ends the list.
  static std::vector<const char*> types;
  types.clear();
  for (const std::string& type : frontend.embedded_ui_types) {
    types.push_back(type.c_str());
  }
  types.push_back(nullptr);
  return types.data();
}

const char* gui_ui_type_refusal(const char* ui_type) {
  const auto refusal = frontend.ui_type_refusals.find(ui_type);
  return refusal == frontend.ui_type_refusals.end() ? nullptr : refusal->second.c_str();
}

const char* gui_ui_process_refusal() {
  return frontend.ui_process_refusal.empty() ? nullptr : frontend.ui_process_refusal.c_str();
}

const char* gui_toolkit_library() {
  return frontend.toolkit_library.empty() ? nullptr : frontend.toolkit_library.c_str();
}

float gui_refresh_rate(Host*) {
  return frontend.refresh_rate;
}

float gui_scale_factor(Host*) {
  return frontend.scale_factor;
}

LilvNode* gui_choose_plugin(LilvWorld* world) {
  return frontend.plugin_choice.empty() ? nullptr
                                        : lilv_new_uri(world, frontend.plugin_choice.c_str());
}

void gui_show_control(Host* host, Control* control) {
  ShownControl shown{};
  shown.control = control;
  shown.symbol = control->symbol ? lilv_node_as_string(control->symbol.get()) : "";
  shown.type = control->value.type;
  shown.number = control_value_to_double(&control->value, &host->forge);
  const uint32_t type = control->value.type;
  if (control->value.size &&
      (type == host->forge.String || type == host->forge.Path || type == host->forge.URI)) {
    const auto* text = static_cast<const char*>(control_value_body(&control->value));
    // strnlen caps the copy at the value's size even if the body has no terminator.
    shown.text.assign(text, strnlen(text, control->value.size));
  }
  shown.ui_updating = host->ui_updating;
  frontend.shown.push_back(std::move(shown));
}

// The tests' host runs without a window.
void gui_set_visible(Host*, bool) {}

} // namespace

// Aggregate initialisation is positional, so this order must follow the Frontend struct's field
// order.
const Frontend bexo_frontend = {
    gui_init,
    gui_run,
    gui_close,
    gui_native_ui_type,
    gui_embedded_ui_types,
    gui_ui_type_refusal,
    gui_ui_process_refusal,
    gui_toolkit_library,
    gui_refresh_rate,
    gui_scale_factor,
    gui_choose_plugin,
    gui_show_control,
    gui_set_visible,
};
