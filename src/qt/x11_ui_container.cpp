#include "qt/x11_ui_container.hpp"

#include "host/host.hpp"
#include "ui/plugin_ui.hpp"

#include <QGuiApplication>
#include <QResizeEvent>
#include <cstdint>
#include <cstdlib>
#include <lv2/ui/ui.h>
#include <memory>
#include <suil/suil.h>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// A UI that asks for no size and whose window cannot be read yet still
// gets a usable area.
constexpr QSize fallbackSize{400, 300};

} // namespace

bool X11UiContainer::available() {
  return connection() != nullptr;
}

X11UiContainer::X11UiContainer(Host* host, QWidget* parent) : QWidget(parent), host(host) {
  // The UI's window needs a window of the display to be the child of.
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
}

bool X11UiContainer::embed() {
  // Known before the UI is made: it may ask for its size while it is.
  resizable = plugin_ui_resizable(host->world, host->ui);
  host->parent_resize = {this, requestResize};
  child = makeUi(static_cast<unsigned long>(winId()));
  if (!child) {
    host->parent_resize = {};
    return false;
  }
  if (!uiSize.isValid()) {
    const QSize size = childWindowSize();
    takeUiSize(size.isValid() ? size : fallbackSize);
  }
  takeChildSizeLimits();
  return true;
}

unsigned long X11UiContainer::makeUi(unsigned long parent) {
  plugin_ui_create(host, uiType, reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
  if (!host->ui_instance) {
    return 0;
  }
  return reinterpret_cast<uintptr_t>(suil_instance_get_widget(host->ui_instance));
}

QSize X11UiContainer::sizeHint() const {
  return uiSize.isValid() ? uiSize : fallbackSize;
}

// The ui:resize feature's function: the UI asks for a size, in the
// display's pixels.
int X11UiContainer::requestResize(void* handle, int width, int height) {
  auto* self = static_cast<X11UiContainer*>(handle);
  if (width <= 0 || height <= 0) {
    return 1;
  }
  const qreal ratio = self->devicePixelRatioF();
  self->takeUiSize(QSize(qRound(width / ratio), qRound(height / ratio)));
  return 0;
}

void X11UiContainer::takeUiSize(QSize size) {
  const QSize before = this->size();
  uiSize = size;
  if (!resizable) {
    setFixedSize(size);
  }
  updateGeometry();
  if (!isVisible()) {
    resize(size); // the window takes its first size from its contents
    return;
  }
  // Shown already: the window grows or shrinks by as much as the UI.  One
  // of a fixed size is fitted again by the scroll area around it, which
  // knows how much room the screen has.
  if (resizable) {
    QWidget* top = window();
    top->resize(top->size() + (size - before));
  }
}

// What the UI's window measures now; invalid when it cannot be read (its
// own connection may not have sent it yet).
QSize X11UiContainer::childWindowSize() const {
  xcb_connection_t* c = connection();
  if (!c || !child) {
    return {};
  }
  const std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry{
      xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(child)), nullptr)};
  if (!geometry || !geometry->width || !geometry->height) {
    return {};
  }
  const qreal ratio = devicePixelRatioF();
  return {qRound(geometry->width / ratio), qRound(geometry->height / ratio)};
}

// Frameworks' UIs often limit their windows' sizes in the size hints
// (WM_NORMAL_HINTS) without saying so in their data; setBfree's organ does.
// The widget keeps within those limits, so that a window too small for such
// a UI scrolls it instead of cutting it off.  A UI declared fixed has its
// size already.
void X11UiContainer::takeChildSizeLimits() {
  xcb_connection_t* c = connection();
  if (!c || !child || !resizable) {
    return;
  }
  // flags, x, y, width, height, then the minimum and the maximum size.
  constexpr uint32_t words = 9;
  constexpr uint32_t minimumGiven = 1u << 4;
  constexpr uint32_t maximumGiven = 1u << 5;
  const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply{xcb_get_property_reply(
      c,
      xcb_get_property(c, 0, static_cast<xcb_window_t>(child), XCB_ATOM_WM_NORMAL_HINTS,
                       XCB_ATOM_WM_SIZE_HINTS, 0, words),
      nullptr)};
  if (!reply || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < static_cast<int>(words * sizeof(uint32_t))) {
    return;
  }
  const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  const qreal ratio = devicePixelRatioF();
  const auto size = [ratio](uint32_t width, uint32_t height) {
    return QSize(qRound(width / ratio), qRound(height / ratio));
  };
  if (hints[0] & minimumGiven) {
    setMinimumSize(size(hints[5], hints[6]));
  }
  if (hints[0] & maximumGiven && hints[7] > 0 && hints[8] > 0) {
    setMaximumSize(size(hints[7], hints[8]));
  }
}

// The UI's window fills the widget, and a UI that listens is told its new
// size, as when a user resizes the window around it.
void X11UiContainer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  xcb_connection_t* c = connection();
  if (!c || !child || !plugin_ui_exists(host) || !resizable) {
    return;
  }
  const qreal ratio = devicePixelRatioF();
  const auto width = static_cast<uint32_t>(qRound(event->size().width() * ratio));
  const auto height = static_cast<uint32_t>(qRound(event->size().height() * ratio));
  const uint32_t values[] = {width, height};
  xcb_configure_window(c, static_cast<xcb_window_t>(child),
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(c);
  plugin_ui_window_resized(host, static_cast<int>(width), static_cast<int>(height));
}
