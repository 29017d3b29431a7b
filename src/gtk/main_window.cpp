#include "gtk/main_window.hpp"

#include "gtk/about_dialog.hpp"
#include "gtk/bexo_gtk.hpp"
#include "gtk/control_panel.hpp"
#include "gtk/external_ui_panel.hpp"
#include "gtk/log_viewer.hpp"
#include "gtk/midi_controls_dialog.hpp"
#include "gtk/preset_dialogs.hpp"
#include "gtk/preset_file.hpp"
#include "gtk/presets_menu.hpp"
#include "gtk/qt5_application.hpp"
#include "gtk/request_value.hpp"
#include "gtk/save_preset_dialog.hpp"
#include "gtk/save_state_dialog.hpp"
#include "gtk/ui_process_socket.hpp"
#include "gtk/window_menus.hpp"
#include "gtk/window_size.hpp"
#include "host/host.hpp"
#include "host/host_open.hpp"
#include "host/lifecycle.hpp"
#include "host/session.hpp"
#include "ui/external_ui.hpp"
#include "ui/plugin_ui.hpp"
#include "ui/ui_update.hpp"

#include <algorithm>
#include <cstring>
#include <gdk/gdkx.h>
#include <lilv/lilv.h>
#include <string>
#include <suil/suil.h>

namespace {

constexpr char gtk3_ui_type[] = "http://lv2plug.in/ns/extensions/ui#Gtk3UI";

// A plugin without a name is still told apart by its URI.
const char* plugin_title(const Host* host) {
  return host->plugin_name ? lilv_node_as_string(host->plugin_name)
                           : lilv_node_as_uri(lilv_plugin_get_uri(host->plugin));
}

// In a session the session manager ends the program; the user's quitting
// or closing the window only hides it, and the server hears of it.
void hide_in_session(Host* host) {
  set_main_window_visible(host, false);
  session_gui_changed(host, false);
}

void quit_action(GSimpleAction*, GVariant*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  FrontendApp* app = frontend_app(host);
  if (in_session(host)) {
    hide_in_session(host);
    return;
  }
  if (app->window) {
    gtk_widget_destroy(GTK_WIDGET(app->window));
    app->window = nullptr;
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (!in_session(host)) {
    return FALSE;
  }
  hide_in_session(host);
  return TRUE;
}

void save_session_action(GSimpleAction*, GVariant*, gpointer host) {
  session_save(static_cast<Host*>(host)); // a failure says why in the log
}

void about_action(GSimpleAction*, GVariant*, gpointer) {
  show_about();
}

void show_log_action(GSimpleAction*, GVariant*, gpointer host) {
  show_log_window(static_cast<Host*>(host));
}

void save_state_action(GSimpleAction*, GVariant*, gpointer host) {
  save_state_dialog(static_cast<Host*>(host));
}

void save_preset_as_action(GSimpleAction*, GVariant*, gpointer host) {
  save_preset_as_dialog(static_cast<Host*>(host));
}

void save_preset_action(GSimpleAction*, GVariant*, gpointer host) {
  save_current_preset(static_cast<Host*>(host));
}

void midi_controls_action(GSimpleAction*, GVariant*, gpointer host) {
  show_midi_controls_dialog(static_cast<Host*>(host));
}

void delete_preset_action(GSimpleAction*, GVariant*, gpointer host) {
  delete_preset_dialog(static_cast<Host*>(host));
}

void add_actions(Host* host, GtkApplication* application, GtkWindow* window) {
  static const GActionEntry app_entries[] = {
      {"show-log", show_log_action, nullptr, nullptr, nullptr, {}},
      {"about", about_action, nullptr, nullptr, nullptr, {}},
      {"quit", quit_action, nullptr, nullptr, nullptr, {}},
  };
  static const GActionEntry window_entries[] = {
      {"load-preset", load_preset, "s", nullptr, nullptr, {}},
      {"save-as", save_state_action, nullptr, nullptr, nullptr, {}},
      {"save-session", save_session_action, nullptr, nullptr, nullptr, {}},
      {"save-preset", save_preset_action, nullptr, nullptr, nullptr, {}},
      {"save-preset-as", save_preset_as_action, nullptr, nullptr, nullptr, {}},
      {"delete-preset", delete_preset_action, nullptr, nullptr, nullptr, {}},
      {"midi-controls", midi_controls_action, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), app_entries, G_N_ELEMENTS(app_entries),
                                  host);
  g_action_map_add_action_entries(G_ACTION_MAP(window), window_entries,
                                  G_N_ELEMENTS(window_entries), host);
  // A session keeps its setup where the session manager says, so there is
  // nowhere else to save it to; outside one there is no session to save.
  const bool session = in_session(host);
  GActionMap* actions = G_ACTION_MAP(window);
  g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(actions, "save-as")),
                              !session);
  g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(actions, "save-session")),
                              session);
}

void answer_failed_open(Host* host, FrontendApp* app, GtkApplication* application) {
  answer_session_open(host, app->open_status ? app->open_status : 1);
  // A signal while the program waited for the session manager, or for the
  // user to pick a plugin, asked it to end: that is no failure.
  app->failure_status = app->open_status == HOST_OPEN_QUIT || app->quit_during_open ? 0 : 1;
  g_application_quit(G_APPLICATION(application));
}

void set_accelerators(GtkApplication* application, GtkWindow* window) {
  GtkAccelGroup* group = gtk_accel_group_new();
  gtk_window_add_accel_group(window, group);
  g_object_unref(group); // the window holds it
  struct Accel {
    const char* action;
    const char* accel;
  };
  // "<Ctrl>L" shows the log; loading a preset needs its URI and so has no
  // accelerator of its own.
  static const Accel accels[] = {
      {"app.quit", "<Ctrl>Q"},
      {"app.show-log", "<Ctrl>L"},
      {"win.delete-preset", "<Ctrl>Delete"},
      {"win.save-preset", "<Ctrl>S"},
      {"win.save-preset-as", "<Ctrl><Shift>S"},
      {"win.save-as", "<Ctrl><Shift>A"},
      {"win.midi-controls", "<Ctrl>M"},
  };
  for (const Accel& a : accels) {
    const char* const list[] = {a.accel, nullptr};
    gtk_application_set_accels_for_action(application, a.action, list);
  }
}

// The plugin's own UI in `box`, when one was chosen and suil or its
// process can make it.
bool embed_plugin_ui(Host* host, GtkWindow* window, GtkWidget* box) {
  GtkWidget* widget = nullptr;
  if (host->ui && !host->options.generic_ui && host->ui_runs_apart) {
    widget = embed_ui_process(host, box);
    if (!widget) {
      return false;
    }
  } else if (host->ui && !host->options.generic_ui) {
    // A UI may make its window through an X connection of its own and not
    // flush it before it returns (x42's balance does): suil's first look at
    // the window through GDK's connection then fails with BadWindow, and an
    // X error that nobody trapped ends the program.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (std::strcmp(lilv_node_as_uri(host->ui_type), qt5_ui_type) == 0 &&
        qt5_application_start(host, display)) {
      return false;
    }
    const bool x11 = GDK_IS_X11_DISPLAY(display);
    if (x11) {
      gdk_x11_display_error_trap_push(display);
    }
    plugin_ui_create(host, gtk3_ui_type, box);
    if (x11) {
      gdk_x11_display_error_trap_pop_ignored(display);
    }
  }
  if (!widget && !host->ui_instance) {
    return false;
  }
  if (external_ui_exists(host)) {
    gtk_container_add(GTK_CONTAINER(box), make_external_ui_panel(host));
    return true;
  }
  if (!widget) {
    widget = static_cast<GtkWidget*>(suil_instance_get_widget(host->ui_instance));
    gtk_container_add(GTK_CONTAINER(box), scrolled_plugin_ui(widget));
  }
  GtkWidget* scrolled = gtk_bin_get_child(GTK_BIN(box));
  gtk_window_set_resizable(window, plugin_ui_resizable(host->world, host->ui));
  // The window itself maps only when it is presented: in a session it may
  // start hidden.
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window)));
  fit_plugin_ui(window, scrolled);
  gtk_widget_grab_focus(widget);
  return true;
}

void show_generic_panel(Host* host, GtkWindow* window, GtkWidget* vbox, GtkWidget* box) {
  GtkWidget* panel = build_controls_panel(host, window);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  // As tall as the panel, which GTK holds within the work area.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_container_add(GTK_CONTAINER(scrolled), panel);
  gtk_container_add(GTK_CONTAINER(box), scrolled);
  gtk_widget_set_margin_top(panel, 8);
  gtk_widget_set_margin_bottom(panel, 8);
  // The window itself stays hidden until it is presented: a default size
  // set once it is shown would wait for the next time it is shown.
  gtk_widget_show_all(vbox);

  GtkRequisition panel_size{};
  GtkRequisition box_size{};
  gtk_widget_get_preferred_size(panel, nullptr, &panel_size);
  gtk_widget_get_preferred_size(vbox, nullptr, &box_size);
  // Only a default width: a default height would leave out the header bar
  // and the frame, which GTK adds to it, and the window could come out
  // taller than the work area.
  gtk_window_set_default_size(
      window, generic_panel_window_width(panel_size.width, box_size.width, work_area().width), -1);
}

// The box that holds the plugin's UI or the generic panel, and the box
// around it.
GtkWidget* contents_box(GtkWindow* window, GtkWidget** vbox) {
  *vbox = gtk_bin_get_child(GTK_BIN(window));
  GList* children = gtk_container_get_children(GTK_CONTAINER(*vbox));
  GtkWidget* box = children ? GTK_WIDGET(g_list_last(children)->data) : nullptr;
  g_list_free(children);
  return box;
}

} // namespace

void show_generic_panel_instead_of_ui(Host* host) {
  FrontendApp* app = frontend_app(host);
  GtkWidget* vbox = nullptr;
  GtkWidget* box = app && app->window ? contents_box(app->window, &vbox) : nullptr;
  if (!box) {
    return;
  }
  if (GtkWidget* ui = gtk_bin_get_child(GTK_BIN(box))) {
    gtk_widget_destroy(ui);
  }
  gtk_window_set_resizable(app->window, TRUE);
  show_generic_panel(host, app->window, vbox, box);
  // The window is shown already: the default size it would have opened at
  // is the size it takes now, and never less than it has.
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(app->window, &width, nullptr);
  gtk_window_get_size(app->window, nullptr, &height);
  GtkRequisition natural{};
  gtk_widget_get_preferred_size(vbox, nullptr, &natural);
  gtk_window_resize(app->window, width,
                    std::min(std::max(height, natural.height), work_area().height));
  plugin_ui_start(host); // its widgets show the present values
}

void update_window_title(Host* host) {
  FrontendApp* app = frontend_app(host);
  if (!app || !app->window) {
    return;
  }
  const char* label = host->preset ? lilv_state_get_label(host->preset) : nullptr;
  if (label) {
    gchar* title = g_strdup_printf("%s - %s", plugin_title(host), label);
    gtk_window_set_title(app->window, title);
    g_free(title);
  } else {
    gtk_window_set_title(app->window, plugin_title(host));
  }
  if (app->header_bar) {
    gtk_header_bar_set_subtitle(app->header_bar, label ? label : "");
  }
  GActionMap* actions = G_ACTION_MAP(app->window);
  g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(actions, "save-preset")),
                              preset_is_file(host));
  g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(actions, "delete-preset")),
                              preset_is_deletable(host));
}

void build_main_window(GtkApplication* application, gpointer data) {
  auto* host = static_cast<Host*>(data);
  FrontendApp* app = frontend_app(host);
  if (!host->plugin || !app->opened || app->open_status) {
    answer_failed_open(host, app, application);
    return;
  }
  auto* window = GTK_WINDOW(gtk_application_window_new(application));
  GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  app->window = window;
  add_actions(host, application, window);
  gtk_window_set_role(window, "plugin_ui");
  gtk_container_add(GTK_CONTAINER(window), vbox);

  if (!host->options.minimal_ui) {
    GMenuModel* menubar = make_menubar(host);
    gtk_application_set_menubar(application, menubar);
    g_object_unref(menubar);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
    app->header_bar = make_header_bar(host);
    gtk_window_set_titlebar(window, GTK_WIDGET(app->header_bar));
    gtk_widget_show_all(GTK_WIDGET(app->header_bar));
  }
  set_accelerators(application, window);
  update_window_title(host); // once the header bar is there for the subtitle

  GtkWidget* box = gtk_event_box_new();
  gtk_widget_set_hexpand(box, TRUE);
  gtk_widget_set_vexpand(box, TRUE);
  gtk_box_pack_start(GTK_BOX(vbox), box, TRUE, TRUE, 0);
  gtk_widget_show(vbox);
  gtk_widget_show(box);

  // Before the UI is made: its features are fixed when it is instantiated.
  install_request_value(host);
  if (!embed_plugin_ui(host, window, box)) {
    warn_without_plugin_ui(host);
    show_generic_panel(host, window, vbox, box);
  }
  if (host_activate(host)) {
    answer_session_open(host, 1);
    app->failure_status = 1;
    gtk_widget_destroy(GTK_WIDGET(window));
    app->window = nullptr;
    return;
  }
  plugin_ui_start(host);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), host);
  answer_session_open(host, 0);
  if (session_gui_visible(host)) {
    gtk_window_present(window);
    external_ui_show(host);
  }
}

void set_main_window_visible(Host* host, bool visible) {
  FrontendApp* app = frontend_app(host);
  if (!app || !app->window) {
    return;
  }
  // The plugin's own window, if it has one, goes with the main window.
  if (visible) {
    gtk_window_present(app->window);
    external_ui_show(host);
  } else {
    gtk_widget_hide(GTK_WIDGET(app->window));
    external_ui_hide(host);
  }
}
