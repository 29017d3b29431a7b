#include "gtk/bexo_gtk.hpp"

#include "gtk/command_line.hpp"
#include "gtk/control_panel.hpp"
#include "gtk/log_viewer.hpp"
#include "gtk/main_window.hpp"
#include "gtk/midi_learn.hpp"
#include "gtk/plugin_selector.hpp"
#include "gtk/qt5_application.hpp"
#include "host/frontend.hpp"
#include "host/host.hpp"
#include "host/host_open.hpp"
#include "host/lifecycle.hpp"
#include "host/periodic_update.hpp"
#include "host/session.hpp"
#include "osc/osc_server.hpp"

#include <algorithm>
#include <cstring>
#include <gdk/gdkx.h>
#include <zix/sem.h>

namespace {

constexpr char application_id[] = "org.bexo.Bexo";

gboolean on_timer(gpointer data) {
  auto* host = static_cast<Host*>(data);
  const int status = periodic_update(host);
  if (status > 0 && frontend_app(host)->osc) {
    osc_server_update(frontend_app(host)->osc, host);
  }
  return status != 0;
}

// A modal dialog runs a main loop of its own, which quitting the
// application does not end: cancel each one, so that a signal ends the run
// at once, also while the user is asked something.
void cancel_open_dialogs() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_DIALOG(w->data)) {
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(windows);
}

// While the host opens, the periodic update does not run yet, but the
// plugin selector may wait for the user: a signal cancels it, and the
// session manager's requests are answered meanwhile.
gboolean watch_while_opening(gpointer data) {
  auto* host = static_cast<Host*>(data);
  session_update(host);
  if (zix_sem_try_wait(&host->quit_sem) != ZIX_STATUS_SUCCESS) {
    return G_SOURCE_CONTINUE;
  }
  frontend_app(host)->quit_during_open = true;
  cancel_open_dialogs();
  return G_SOURCE_CONTINUE;
}

void on_startup(GApplication*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  FrontendApp* app = frontend_app(host);
  gtk_window_set_default_icon_name("bexo");
  const guint watch = g_timeout_add(100, watch_while_opening, host);
  int status = host_open(host, app->plugin_arg);
  g_source_remove(watch);
  app->opened = status == 0; // to be closed, whatever follows
  if (!status && osc_server_start(host, &app->osc)) {
    status = HOST_OPEN_BAD_OPTION; // what it logged is the session's answer too
  }
  app->open_status = status;
  if (app->quit_during_open) {
    zix_sem_post(&host->quit_sem); // for the first tick of the update
  }
  if (status) {
    return; // activation then quits with status 1
  }
  app->timer_id =
      g_timeout_add(static_cast<guint>(1000.0f / host->settings.ui_rate_hz), on_timer, host);
}

void on_shutdown(GApplication*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  FrontendApp* app = frontend_app(host);
  if (app->timer_id) {
    g_source_remove(app->timer_id);
    app->timer_id = 0;
  }
  free_control_widgets(host);
  osc_server_free(app->osc);
  app->osc = nullptr;
  if (app->opened) {
    qt5_application_release_focus();
    host_close(host);
  }
  qt5_application_stop(); // with the plugin's UI gone
  if (app->args_variant) {
    g_variant_unref(app->args_variant);
    app->args_variant = nullptr;
    app->plugin_arg = nullptr;
  }
}

int gui_init(Host* host) {
  auto* app = new FrontendApp{};
  app->app = gtk_application_new(application_id, G_APPLICATION_NON_UNIQUE);
  app->log_store = make_log_store();
  app->main_thread = std::this_thread::get_id();
  host->gui_data = app;
  host->log.sink = log_sink;
  host->log.sink_data = app;
  return 0;
}

int gui_run(Host* host) {
  FrontendApp* app = frontend_app(host);
  g_set_application_name("Bexo");
  command_line_install(G_APPLICATION(app->app), host);
  g_signal_connect(app->app, "startup", G_CALLBACK(on_startup), host);
  g_signal_connect(app->app, "shutdown", G_CALLBACK(on_shutdown), host);
  g_signal_connect(app->app, "activate", G_CALLBACK(build_main_window), host);
  app->running = true;
  const int status = g_application_run(G_APPLICATION(app->app), host->argc, host->argv);
  app->running = false;
  // A run that could not open or start the plugin failed, although its
  // event loop ended normally.
  return status ? status : app->failure_status;
}

int gui_close(Host* host) {
  FrontendApp* app = frontend_app(host);
  if (!app) {
    return 0;
  }
  g_application_quit(G_APPLICATION(app->app));
  if (app->running) {
    cancel_open_dialogs();
  } else {
    host->log.sink = nullptr;
    host->log.sink_data = nullptr;
    g_object_unref(app->log_store);
    g_object_unref(app->app);
    delete app;
    host->gui_data = nullptr;
  }
  return 0;
}

const char* gui_native_ui_type() {
  return "http://lv2plug.in/ns/extensions/ui#Gtk3UI";
}

// suil wraps X11 and Qt 5 UIs into GTK 3 itself: nothing is left to embed
// without it.
const char* const* gui_embedded_ui_types() {
  return nullptr;
}

const char* gui_ui_type_refusal(const char* ui_type) {
  if (std::strcmp(ui_type, qt5_ui_type) == 0) {
    return qt5_ui_refusal();
  }
  if (std::strcmp(ui_type, "http://lv2plug.in/ns/extensions/ui#GtkUI") == 0) {
    return "GTK 2 cannot run beside GTK 3 in one process";
  }
  return nullptr;
}

// The display may not be open yet when the UI is chosen; it is X11's
// unless it says otherwise.
const char* gui_ui_process_refusal() {
  GdkDisplay* display = gdk_display_get_default();
  return display && !GDK_IS_X11_DISPLAY(display)
             ? "windows of other processes are embedded under X11 only"
             : nullptr;
}

const char* gui_toolkit_library() {
  return nullptr; // nothing embedded without suil to refuse
}

GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    return nullptr;
  }
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

float gui_refresh_rate(Host*) {
  GdkMonitor* monitor = primary_monitor();
  const int millihertz = monitor ? gdk_monitor_get_refresh_rate(monitor) : 0;
  return std::max(30.0f, static_cast<float>(millihertz) / 1000.0f);
}

float gui_scale_factor(Host*) {
  GdkMonitor* monitor = primary_monitor();
  return monitor ? static_cast<float>(gdk_monitor_get_scale_factor(monitor)) : 1.0f;
}

LilvNode* gui_choose_plugin(LilvWorld* world) {
  return choose_plugin_dialog(world);
}

void gui_show_control(Host* host, Control* control) {
  show_control_value(host, control);
  show_midi_mappings(host); // a control shown after learning a controller
}

void gui_set_visible(Host* host, bool visible) {
  set_main_window_visible(host, visible);
}

} // namespace

FrontendApp* frontend_app(Host* host) {
  return static_cast<FrontendApp*>(host->gui_data);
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
