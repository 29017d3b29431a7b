#include "qt/bexo_qt.hpp"

#include "base/log.hpp"
#include "host/frontend.hpp"
#include "host/host.hpp"
#include "host/host_open.hpp"
#include "host/lifecycle.hpp"
#include "host/periodic_update.hpp"
#include "host/session.hpp"
#include "osc/osc_server.hpp"
#include "qt/command_line.hpp"
#include "qt/control_panel.hpp"
#include "qt/controller.hpp"
#include "qt/external_ui_panel.hpp"
#include "qt/gtk2_ui_container.hpp"
#include "qt/midi_controls.hpp"
#include "qt/process_ui_container.hpp"
#include "qt/save_state_action.hpp"
#include "qt/title_style.hpp"
#include "qt/ui_scroll_area.hpp"
#include "qt/x11_ui_container.hpp"
#include "state/control.hpp"
#include "state/state.hpp"
#include "ui/external_ui.hpp"
#include "ui/plugin_ui.hpp"
#include "ui/ui_update.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QTimerEvent>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <suil/suil.h>

namespace {

constexpr char qt6UiType[] = "http://lv2plug.in/ns/extensions/ui#Qt6UI";

// In a session, closing the window only hides it: the session manager
// ends the program.
class MainWindow : public QMainWindow {
public:
  explicit MainWindow(Host* host) : host(host) {}

protected:
  void closeEvent(QCloseEvent* event) override {
    if (!in_session(host)) {
      // Closing destroys the window, and a UI in a process of its own
      // must close before the window it lives in goes (quitting closes
      // every window too).
      plugin_ui_end_process(host);
      event->accept();
      return;
    }
    event->ignore();
    hide();
    external_ui_hide(host);
    session_gui_changed(host, false);
  }

private:
  Host* host;
};

// The front end's record, the Host's gui_data.
struct QtFrontend {
  QApplication* application;
  MainWindow* window; ///< Once the plugin runs.
  bool sized;         ///< The window got its size, when it was first shown.
  CommandLine line;   ///< The argument and bexo-qt's own options.
  OscServer* osc;     ///< The OSC server, when one was asked for.
};

QtFrontend* frontendOf(Host* host) {
  return static_cast<QtFrontend*>(host->gui_data);
}

// Drives the host's periodic update, and the OSC server's, at the UI
// update rate.
class Timer : public QTimer {
public:
  explicit Timer(Host* host) : host(host) {}

protected:
  void timerEvent(QTimerEvent*) override {
    if (periodic_update(host) > 0 && frontendOf(host)->osc) {
      osc_server_update(frontendOf(host)->osc, host);
    }
  }

private:
  Host* host;
};

// A null-terminated array, as the host's options hold one (the array is
// the host's, the texts stay the front end's).
char** optionArray(QList<QByteArray>& texts) {
  if (texts.isEmpty()) {
    return nullptr;
  }
  auto** array = static_cast<char**>(std::calloc(texts.size() + 1, sizeof(char*)));
  for (qsizetype i = 0; array && i < texts.size(); ++i) {
    array[i] = texts[i].data();
  }
  return array;
}

int gui_init(Host* host) {
  if (answerInformationRequest(host->argc, host->argv)) {
    return 0; // and gui_run, without an application, runs nothing
  }
  auto* application = new QApplication(host->argc, host->argv);
  // Over the style the user chose (-style, QT_STYLE_OVERRIDE) or Qt's own.
  QApplication::setStyle(new TitleStyle(QApplication::style()->name()));
  auto* frontend = new QtFrontend{application, nullptr, false, {}, nullptr};
  QByteArray error;
  if (!readCommandLine(&frontend->line, &error)) {
    host_log(&host->log, LOG_LEVEL_ERROR, "%s", error.constData());
    delete frontend;
    delete application;
    return 1;
  }
  // The name the process was started under is not an argument.
  host->argc -= 1;
  host->argv += 1;
  host->gui_data = frontend;
  host->options.midi_maps = optionArray(frontend->line.midiMaps);
  if (!frontend->line.oscPort.isEmpty()) {
    host->options.osc_port = strdup(frontend->line.oscPort.constData());
  }
  if (!frontend->line.oscHost.isEmpty()) {
    host->options.osc_host = strdup(frontend->line.oscHost.constData());
  }
  return 0;
}

// The generic panel in a scroll area.
QWidget* makeGenericPanel(Host* host) {
  auto* scrollArea = new QScrollArea();
  scrollArea->setWidget(makeControlPanel(host));
  scrollArea->setWidgetResizable(true);
  scrollArea->setMinimumWidth(800);
  scrollArea->setMinimumHeight(600);
  return scrollArea;
}

// The plugin's own UI as the window's contents, when one was chosen and
// could be made: an X11 or GTK 2 UI in a window of its own inside the main
// window, a Qt UI as suil's widget, or for a UI with a window of its own a
// panel that says so.  A UI inside the window goes into a UiScrollArea,
// which sizes the window to it.  False leaves the window without contents.
bool setPluginUi(Host* host, QMainWindow* window) {
  const char* type = lilv_node_as_uri(host->ui_type);
  X11UiContainer* container = nullptr;
  if (host->ui_runs_apart) {
    container = new ProcessUiContainer(host);
  } else if (std::strcmp(type, X11UiContainer::uiType) == 0) {
    container = new X11UiContainer(host);
  } else if (std::strcmp(type, Gtk2UiContainer::uiType) == 0) {
    container = new Gtk2UiContainer(host);
  }
  if (container) {
    // In place before its window is made: moving it afterwards would make
    // its window anew, without the UI's inside.
    window->setCentralWidget(new UiScrollArea(container));
    return container->embed();
  }
  plugin_ui_create(host, qt6UiType, window);
  if (external_ui_exists(host)) {
    window->setCentralWidget(makeExternalUiPanel(host));
  } else if (host->ui_instance) {
    window->setCentralWidget(
        new UiScrollArea(static_cast<QWidget*>(suil_instance_get_widget(host->ui_instance))));
  }
  return host->ui_instance != nullptr;
}

// The window's contents: the plugin's own UI, else the generic panel.
void setCentralWidget(Host* host, QMainWindow* window) {
  if (host->ui && !host->options.generic_ui && setPluginUi(host, window)) {
    return;
  }
  warn_without_plugin_ui(host);
  window->setCentralWidget(makeGenericPanel(host));
}

// In a session its setup is saved where the session manager says, and
// nowhere else.
void addSaveActions(Host* host, QMainWindow* window, QMenu* fileMenu) {
  if (in_session(host)) {
    auto* saveAction = new QAction(QStringLiteral("&Save"), window);
    saveAction->setStatusTip(QStringLiteral("Save the setup into the session"));
    QObject::connect(saveAction, &QAction::triggered, [host] { session_save(host); });
    fileMenu->addAction(saveAction);
  }
  auto* saveAsAction = new SaveStateAction(host, window);
  saveAsAction->setEnabled(!in_session(host));
  fileMenu->addAction(saveAsAction);
}

MainWindow* makeWindow(Host* host) {
  auto* window = new MainWindow(host);
  QMenu* fileMenu = window->menuBar()->addMenu(QStringLiteral("&File"));
  QMenu* presetsMenu = window->menuBar()->addMenu(QStringLiteral("&Presets"));

  addSaveActions(host, window, fileMenu);
  addMidiControlsAction(host, window, fileMenu);

  auto* quitAction = new QAction(QStringLiteral("&Quit"), window);
  QObject::connect(quitAction, SIGNAL(triggered()), window, SLOT(close()));
  quitAction->setShortcuts(QKeySequence::Quit);
  quitAction->setStatusTip(QStringLiteral("Quit Bexo"));
  fileMenu->addAction(quitAction);

  scan_presets(host, appendPresetAction, presetsMenu);
  window->setWindowTitle(
      QString::fromUtf8(host->plugin_name ? lilv_node_as_string(host->plugin_name) : ""));
  setCentralWidget(host, window);
  return window;
}

// A UI that does not let the user resize it fixes the window at the size
// it asked for; anything else opens at its own size below the menu bar.
// Either takes no more than the room on the screen, and scrolls within it.
void sizeWindow(Host* host, QMainWindow* window) {
  QWidget* central = window->centralWidget();
  if (external_ui_exists(host)) {
    window->adjustSize();
  } else if (auto* area = dynamic_cast<UiScrollArea*>(central)) {
    if (!plugin_ui_resizable(host->world, host->ui)) {
      area->keepUiSize();
    }
    area->fitWindow();
  } else {
    // Not the window's size hint, which counts a pixel more for the menu
    // bar than the bar takes.
    const QSize around(0, window->menuBar()->height());
    const QSize room = roomOnScreen(window);
    central->setMinimumSize(central->minimumSize().boundedTo(room - around));
    window->resize((central->size() + around).boundedTo(room));
  }
}

// The plugin's own window, if it has one, comes with the main window.
void showWindow(QtFrontend* frontend, Host* host) {
  frontend->window->show();
  if (!frontend->sized) {
    sizeWindow(host, frontend->window);
    frontend->sized = true;
  }
  external_ui_show(host);
}

int gui_run(Host* host) {
  QtFrontend* frontend = frontendOf(host);
  if (!frontend) {
    return 0; // --version
  }
  // Nothing calls the front end with its record once the run is over.
  const std::unique_ptr<QtFrontend> record(frontend);
  const auto forget_record = qScopeGuard([host] { host->gui_data = nullptr; });
  // Without an argument only a session can say what to open.
  const int status = host_open(
      host, frontend->line.argument.isEmpty() ? nullptr : frontend->line.argument.constData());
  if (status) {
    answer_session_open(host, status);
    return status == HOST_OPEN_QUIT ? 0 : 1;
  }
  if (osc_server_start(host, &frontend->osc) || host_activate(host)) {
    answer_session_open(host, 1);
    osc_server_free(frontend->osc);
    host_close(host);
    return 1;
  }

  frontend->window = makeWindow(host);
  QObject::connect(frontend->application, SIGNAL(lastWindowClosed()), frontend->application,
                   SLOT(quit()));
  plugin_ui_start(host);
  answer_session_open(host, 0);
  if (session_gui_visible(host)) {
    showWindow(frontend, host);
  }

  auto* timer = new Timer(host);
  timer->start(static_cast<int>(1000.0f / host->settings.ui_rate_hz));

  const int exitStatus = QApplication::exec();

  delete timer;
  osc_server_free(frontend->osc);
  frontend->osc = nullptr;
  host_deactivate(host);
  host_close(host);
  return exitStatus;
}

int gui_close(Host*) {
  QCoreApplication::quit();
  return 0;
}

void gui_set_visible(Host* host, bool visible) {
  QtFrontend* frontend = frontendOf(host);
  if (!frontend || !frontend->window) {
    return;
  }
  if (visible) {
    showWindow(frontend, host);
  } else {
    frontend->window->hide();
    external_ui_hide(host);
  }
}

const char* gui_native_ui_type() {
  return qt6UiType;
}

// Both are windows of the display's, which Qt can hold only under X11.
const char* const* gui_embedded_ui_types() {
  static const char* const types[] = {X11UiContainer::uiType, Gtk2UiContainer::uiType, nullptr};
  return X11UiContainer::available() ? types : nullptr;
}

const char* gui_ui_type_refusal(const char* ui_type) {
  if (std::strcmp(ui_type, Gtk2UiContainer::uiType) == 0) {
    return Gtk2UiContainer::refusal();
  }
  if (std::strcmp(ui_type, "http://lv2plug.in/ns/extensions/ui#Qt5UI") == 0) {
    return "Qt 5 cannot run beside Qt 6 in one process";
  }
  return nullptr;
}

// An X11 UI made with Qt puts a widget of this very application into a
// window of its own making, which loops on repainting.
const char* gui_ui_process_refusal() {
  return X11UiContainer::available() ? nullptr
                                     : "windows of other processes are embedded under X11 only";
}

const char* gui_toolkit_library() {
  return "libQt";
}

float gui_refresh_rate(Host*) {
  return static_cast<float>(QGuiApplication::primaryScreen()->refreshRate());
}

float gui_scale_factor(Host*) {
  return static_cast<float>(QGuiApplication::primaryScreen()->devicePixelRatio());
}

LilvNode* gui_choose_plugin(LilvWorld*) {
  return nullptr;
}

void gui_show_control(Host* host, Control* control) {
  // A control is shown after it learned a controller.
  if (const QtFrontend* frontend = frontendOf(host)) {
    showMidiMappings(host, frontend->window);
  }
  if (control->type != PORT || control->value.type != host->urids.atom_Float ||
      control->index >= host->num_ports) {
    return;
  }
  if (auto* controller = static_cast<Controller*>(host->ports[control->index].widget)) {
    controller->showValue(
        static_cast<float>(control_value_to_double(&control->value, &host->forge)));
  }
}

} // namespace

void showGenericPanel(Host* host, QMainWindow* window) {
  window->setCentralWidget(makeGenericPanel(host));
  // Free of the limits the UI set, and sized as a panel is at the start.
  window->setMinimumSize(0, 0);
  window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  sizeWindow(host, window);
  plugin_ui_start(host); // its widgets show the present values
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
    gui_set_visible,
};
