/*
 * Decides whether Qt 5 UIs can be shown here and loads the Qt 5 module on demand. The module is
 * kept in `loaded` so that focus release and shutdown can reach it later. Both of those do nothing
 * until a load has succeeded.
 */
#include "gtk/qt5_application.hpp"

#include "base/log.hpp"
#include "host/host.hpp"
#include "qt5_ui/qt5_ui_module.hpp"
#include "ui/toolkit_module.hpp"

#include <gdk/gdkx.h>
#include <string>

const char* qt5_ui_refusal() {
  GdkDisplay* display = gdk_display_get_default();
  // Without a default display, or with a non-X11 one such as Wayland, the answer is always a
  // refusal.
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    return "Qt 5 UIs are shown under X11 only";
  }
  if (!toolkit_module_exists(qt5_ui_module_file)) {
    return "the Qt 5 module of this program is not installed";
  }
  return nullptr;
}

namespace {

const Qt5UiModule* loaded = nullptr;

} // namespace

int qt5_application_start(Host* host, GdkDisplay* display) {
  std::string error;
  const auto* module = static_cast<const Qt5UiModule*>(
      toolkit_module_load(qt5_ui_module_file, qt5_ui_module_entry, &error));
  // Stored before the failure checks, so that a module which loaded but could not open the display
  // is still stopped later.
  loaded = module;
  if (!module) {
    host_log(&host->log, LOG_LEVEL_ERROR, "Cannot load Qt 5: %s", error.c_str());
    return 1;
  }
  if (module->start_application(gdk_display_get_name(display))) {
    host_log(&host->log, LOG_LEVEL_ERROR, "%s", "Qt 5 cannot open the display");
    return 1;
  }
  return 0;
}

void qt5_application_release_focus() {
  if (loaded) {
    loaded->release_focus();
  }
}

void qt5_application_stop() {
  if (loaded) {
    loaded->stop_application();
  }
}
