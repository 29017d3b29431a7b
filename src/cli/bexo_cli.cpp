// bexo-cli: Bexo without a display.  The plugin runs as in the other
// programs; a person or a script drives it with commands on the standard
// input, and nothing of a window or a toolkit is made or linked.

#include "cli/bexo_cli.hpp"

#include "cli/main_loop.hpp"
#include "cli/terminal.hpp"
#include "host/frontend.hpp"
#include "host/host.hpp"
#include "host/host_open.hpp"
#include "host/lifecycle.hpp"
#include "host/session.hpp"
#include "osc/osc_server.hpp"
#include "ui/ui_update.hpp"

#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr float default_update_rate = 30.0f;

std::thread::id main_thread;

// What the host logs goes to the standard error stream; at a terminal, above
// the line being typed, when the main thread logs it (another thread must
// not touch the line editor).
int log_above_prompt(void*, int level, const char* format, va_list args) {
  const bool here = std::this_thread::get_id() == main_thread;
  if (here) {
    terminal_hide_line();
  }
  const int printed = console_vlog(level, format, args);
  if (here) {
    terminal_show_line();
  }
  return printed;
}

int gui_init(Host* host) {
  // Some plugins make a Qt application in their audio part (synthv1 and
  // its siblings do), which aborts the process where there is no display.
  // Nothing of theirs is ever shown here, so Qt may draw off screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto* app = new CliApp{};
  host->gui_data = app;
  if (cli_read_command_line(host->argc, host->argv, &app->line, &host->options)) {
    return 1;
  }
  if (cli_options_arrays(&app->line, &host->options)) {
    return 1;
  }
  // The command's monitor prints the outputs, in place of the update's
  // own printing, so that the two never both print.
  app->monitoring = host->options.print_controls != 0;
  host->options.print_controls = 0;
  main_thread = std::this_thread::get_id();
  if (isatty(STDIN_FILENO)) {
    host->log.sink = log_above_prompt;
  }
  return 0;
}

int gui_run(Host* host) {
  CliApp* app = cli_app(host);
  // Nothing calls the front end with its record once the run is over.
  const std::unique_ptr<CliApp> record(app);
  const auto forget_record = [host](void*) { host->gui_data = nullptr; };
  const std::unique_ptr<void, decltype(forget_record)> forget(host, forget_record);
  if (app->line.answered) {
    return 0;
  }
  const char* argument = app->line.argument.empty() ? nullptr : app->line.argument.c_str();
  if (const int status = host_open(host, argument)) {
    answer_session_open(host, status);
    return status == HOST_OPEN_QUIT ? 0 : 1;
  }
  if (osc_server_start(host, &app->osc) || host_activate(host)) {
    answer_session_open(host, 1);
    osc_server_free(app->osc);
    host_close(host);
    return 1;
  }
  plugin_ui_start(host);
  answer_session_open(host, 0);
  const int status = cli_main_loop(host);
  osc_server_free(app->osc);
  app->osc = nullptr;
  host_deactivate(host);
  host_close(host);
  return status;
}

int gui_close(Host* host) {
  if (CliApp* app = cli_app(host)) {
    app->quit = true;
  }
  return 0;
}

const char* gui_native_ui_type() {
  return nullptr; // no plugin UI is made
}

const char* const* gui_embedded_ui_types() {
  return nullptr;
}

const char* gui_ui_type_refusal(const char*) {
  return "bexo-cli shows no plugin UI";
}

const char* gui_ui_process_refusal() {
  return "bexo-cli has no window";
}

const char* gui_toolkit_library() {
  return nullptr;
}

float gui_refresh_rate(Host*) {
  return default_update_rate;
}

float gui_scale_factor(Host*) {
  return 1.0f;
}

LilvNode* gui_choose_plugin(LilvWorld*) {
  return nullptr; // nobody to ask: the plugin is named on the command line
}

void gui_show_control(Host*, Control*) {
  // Nothing shows controls; the monitor compares values at each update.
}

} // namespace

CliApp* cli_app(Host* host) {
  return static_cast<CliApp*>(host->gui_data);
}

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
    nullptr, // no window to show or hide
};
