#include "qt/process_ui_container.hpp"

#include "host/host.hpp"
#include "qt/bexo_qt.hpp"
#include "ui/plugin_ui.hpp"

#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>

ProcessUiContainer::~ProcessUiContainer() {
  // Before this widget's window goes, which the UI's window is inside.
  plugin_ui_end_process(host);
}

unsigned long ProcessUiContainer::makeUi(unsigned long parent) {
  UiReady ready{};
  if (plugin_ui_start_process(host, parent, {this, sizeRequested, ended}, &ready)) {
    return 0;
  }
  if (ready.size.width > 0 && ready.size.height > 0) {
    sizeRequested(this, ready.size.width, ready.size.height);
  }
  // The UI's writes and the helper's questions are answered as they come,
  // not only at the next periodic update.
  notifier = new QSocketNotifier(ui_process_fd(host->ui_process), QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] { plugin_ui_serve_process(host); });
  return static_cast<unsigned long>(ready.window);
}

void ProcessUiContainer::sizeRequested(void* data, uint32_t width, uint32_t height) {
  auto* self = static_cast<ProcessUiContainer*>(data);
  const qreal ratio = self->devicePixelRatioF();
  self->takeUiSize(QSize(qRound(width / ratio), qRound(height / ratio)));
}

// Called while the helper's socket is still open: nothing may watch it
// once it is closed.  The panel replaces this widget once the call that
// found the helper gone has returned.
void ProcessUiContainer::ended(void* data) {
  auto* self = static_cast<ProcessUiContainer*>(data);
  if (self->notifier) {
    self->notifier->setEnabled(false);
  }
  auto* window = qobject_cast<QMainWindow*>(self->window());
  Host* host = self->host;
  if (window) {
    QTimer::singleShot(0, window, [host, window] { showGenericPanel(host, window); });
  }
}
