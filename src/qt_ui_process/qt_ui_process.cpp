// bexo-ui-qt5 and bexo-ui-qt6, one source built against each Qt: runs one
// plugin UI of Qt 5 (ui:Qt5UI) for bexo-qt, whose Qt 6 cannot share the
// process with a Qt 5, or of Qt 6 (ui:Qt6UI) for bexo-gtk, which hosts no
// Qt 6 itself.  The UI's widget becomes a native window whose parent is
// the host's window; the socket and the idle calls run on Qt's loop.
//
// Exit statuses: see ui_helper/helper_session.hpp and
// ui_helper/helper_process.hpp.

#include "ui_helper/helper_process.hpp"
#include "ui_helper/helper_session.hpp"
#include "ui_helper/remote_host.hpp"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <lv2/ui/ui.h>
#include <string>
#include <xcb/xcb.h>

namespace {

// What the Qt it is built against makes of it.
#if QT_VERSION_MAJOR == 5
constexpr char program[] = "bexo-ui-qt5";
constexpr char ui_type_shown[] = LV2_UI__Qt5UI;
#elif QT_VERSION_MAJOR == 6
constexpr char program[] = "bexo-ui-qt6";
constexpr char ui_type_shown[] = LV2_UI_PREFIX "Qt6UI"; // newer than LV2's headers here
#else
#error "bexo's Qt helper is built against Qt 5 or Qt 6"
#endif

struct QtProcess;

// The UI's later size wishes, as its layout asks Qt for another size.
class SizeWatch : public QObject {
public:
  explicit SizeWatch(QtProcess* process) : process(process) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QtProcess* process;
};

struct QtProcess {
  HelperSession* session = nullptr;
  uint64_t parent = 0;
  QPointer<QWidget> widget;       ///< The UI's; null once someone deleted it.
  QWindow* host_window = nullptr; ///< The host's window, as Qt knows it.
  SizeWatch* size_watch = nullptr;
  QTimer idle_timer;
  std::atomic<bool> wake_pending{false};
  int status = 0;
};

bool SizeWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LayoutRequest && watched == process->widget) {
    const QSize hint = process->widget->sizeHint();
    helper_session_size_wish(process->session, hint.width(), hint.height());
  }
  return false;
}

QtProcess* process_of(void* data) {
  return static_cast<QtProcess*>(data);
}

// A Qt UI makes its own top widget, which this program places: it takes no
// ui:parent.
bool prepare(void* data, std::string_view ui_type, uint64_t parent, void** ui_parent,
             std::string* error) {
  if (ui_type != ui_type_shown) {
    *error = std::string(program) + " cannot show UIs of type " + std::string(ui_type);
    return false;
  }
  process_of(data)->parent = parent;
  *ui_parent = nullptr;
  return true;
}

bool embed(void* data, LV2UI_Widget ui_widget, UiReady* ready, std::string* error) {
  QtProcess* process = process_of(data);
  auto* widget = static_cast<QWidget*>(ui_widget);
  if (!widget) {
    *error = "the UI gave no widget";
    return false;
  }
  process->widget = widget;
  process->host_window = QWindow::fromWinId(static_cast<WId>(process->parent));
  widget->setAttribute(Qt::WA_NativeWindow);
  widget->winId();
  widget->windowHandle()->setParent(process->host_window);
  QSize size = widget->sizeHint();
  if (!size.isValid() || size.isEmpty()) {
    size = widget->size();
  }
  widget->move(0, 0);
  widget->resize(size);
  widget->show();
  process->size_watch = new SizeWatch(process);
  widget->installEventFilter(process->size_watch);
  // Sends the reparenting and mapping before the host hears of the window.
  QCoreApplication::processEvents();
  ready->window = static_cast<uint64_t>(widget->winId());
  ready->size = {static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height())};
  return true;
}

void resize(void* data, UiSize size, bool) {
  QtProcess* process = process_of(data);
  if (process->widget) {
    process->widget->resize(static_cast<int>(size.width), static_cast<int>(size.height));
  }
}

void start_idle(void* data, unsigned period_ms) {
  QtProcess* process = process_of(data);
  QObject::connect(&process->idle_timer, &QTimer::timeout, [process] {
    if (!helper_session_idle(process->session)) {
      process->idle_timer.stop();
    }
  });
  process->idle_timer.start(static_cast<int>(period_ms));
}

void wake(void* data) {
  QtProcess* process = process_of(data);
  if (!process->wake_pending.exchange(true)) {
    QMetaObject::invokeMethod(
        qApp,
        [process] {
          process->wake_pending = false;
          helper_session_dispatch(process->session);
        },
        Qt::QueuedConnection);
  }
}

// The UI's cleanup may have deleted its widget already; what is left goes
// now, while the code behind it is still loaded.
void unembed(void* data) {
  QtProcess* process = process_of(data);
  process->idle_timer.stop();
  delete process->widget.data();
  delete process->size_watch;
  process->size_watch = nullptr;
  delete process->host_window;
  process->host_window = nullptr;
}

void quit(void* data, int status) {
  process_of(data)->status = status;
  QCoreApplication::exit(status);
}

const HelperToolkit toolkit{program, prepare, embed, resize, start_idle, wake, unembed, quit};

// Qt ends the process when it cannot reach the display; the host should
// hear why instead.
bool display_reachable() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reachable;
}

void fail(RemoteHost* host, const char* why) {
  std::fprintf(stderr, "%s: %s\n", program, why);
  remote_host_send(host, UI_FAILED,
                   {{reinterpret_cast<const uint8_t*>(why), std::string_view(why).size()}});
}

} // namespace

int main(int argc, char** argv) {
  int fd = -1;
  if (const int status = helper_process_start(argc, argv, program, &fd); status != 0) {
    return status;
  }
  RemoteHost* host = remote_host_new(fd);
  if (!host) {
    return 1;
  }
  // The host's window is an X window, whatever the desktop's default is.
  qputenv("QT_QPA_PLATFORM", "xcb");
  if (!display_reachable()) {
    fail(host, "cannot open the display");
    remote_host_free(host);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QtProcess process;
  process.session = helper_session_new(host, &toolkit, &process);
  if (!process.session) {
    return 1;
  }
  host->kept_messages = wake;
  host->kept_data = &process;
  QSocketNotifier notifier(fd, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated,
                   [&process] { helper_session_dispatch(process.session); });
  const int status = QApplication::exec();
  helper_session_free(process.session);
  remote_host_free(host);
  return status;
}
