#pragma once

// A plugin UI that runs in a process of its own (ui/ui_process.hpp) inside
// the main window: a Qt 5 UI, which cannot share a process with Qt 6, a
// GTK 2 UI where GTK 3 is loaded already, or an X11 UI that links Qt.  The
// helper makes the UI's window as a child of this widget's X window, which
// is then embedded as an X11 UI's is; the helper's wishes for a size come
// over its socket.  When the helper ends by itself (it crashed, hung or
// exited), the main window shows the generic panel in its place.

#include "qt/x11_ui_container.hpp"

#include <cstdint>

class QSocketNotifier;

class ProcessUiContainer : public X11UiContainer {
public:
  using X11UiContainer::X11UiContainer;
  ~ProcessUiContainer() override;

protected:
  unsigned long makeUi(unsigned long parent) override;

private:
  static void sizeRequested(void* data, uint32_t width, uint32_t height);
  static void ended(void* data);

  QSocketNotifier* notifier = nullptr; ///< On the helper's socket.
};
