#include "qt5_ui/qt5_ui_module.hpp"

#include <QApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

// Qt ends the process when its platform cannot start; GTK has the display
// open already, so a connection of our own tells beforehand whether Qt's
// would fail.
bool display_opens(const char* display_name) {
  xcb_connection_t* connection = xcb_connect(display_name, nullptr);
  const bool opens = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opens;
}

QApplication* made = nullptr;

int start_application(const char* display_name) {
  if (QApplication::instance()) {
    return 0;
  }
  if (!display_name || !display_opens(display_name)) {
    return 1;
  }
  // QApplication keeps references to its arguments for its whole life.
  static QByteArray display{display_name};
  static char name[] = "bexo-gtk";
  static char platform_option[] = "-platform";
  static char platform[] = "xcb";
  static char display_option[] = "-display";
  static char* arguments[] = {name,           platform_option, platform,
                              display_option, display.data(),  nullptr};
  static int count = 5;
  made = new QApplication(count, arguments);
  return 0;
}

void release_focus() {
  if (QApplication::instance() && QApplication::focusWidget()) {
    QApplication::focusWidget()->clearFocus();
  }
}

void stop_application() {
  delete made;
  made = nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const Qt5UiModule* bexo_qt5_ui_module_v1() {
  static const Qt5UiModule module{start_application, release_focus, stop_application};
  return &module;
}
