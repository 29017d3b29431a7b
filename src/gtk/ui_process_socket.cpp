#include "gtk/ui_process_socket.hpp"

#include "gtk/main_window.hpp"
#include "gtk/window_size.hpp"
#include "host/host.hpp"
#include "ui/plugin_ui.hpp"

#include <glib-unix.h>
#include <gtk/gtkx.h>

namespace {

// What the socket's handlers share; freed with the socket.
struct SocketWatch {
  Host* host;
  GtkWidget* socket;
  guint source; ///< Watches the helper's socket; 0 once it ended.
};

gboolean on_readable(gint, GIOCondition, gpointer data) {
  auto* watch = static_cast<SocketWatch*>(data);
  plugin_ui_serve_process(watch->host);
  return watch->source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void on_size_requested(void* data, uint32_t width, uint32_t height) {
  auto* watch = static_cast<SocketWatch*>(data);
  gtk_widget_set_size_request(watch->socket, static_cast<gint>(width), static_cast<gint>(height));
}

gboolean show_panel_later(gpointer host) {
  show_generic_panel_instead_of_ui(static_cast<Host*>(host));
  return G_SOURCE_REMOVE;
}

// Called while the helper's socket is still open: nothing may watch it
// once it is closed.  The panel replaces the socket once the call that
// found the helper gone has returned.
void on_ended(void* data) {
  auto* watch = static_cast<SocketWatch*>(data);
  if (watch->source) {
    g_source_remove(watch->source);
    watch->source = 0;
  }
  g_idle_add(show_panel_later, watch->host);
}

// GtkSocket destroys itself when its plug goes; it stays, so that the
// helper's end is noticed, and logged, where it is read.
gboolean keep_socket(GtkSocket*, gpointer) {
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* watch = static_cast<SocketWatch*>(data);
  if (watch->source) {
    g_source_remove(watch->source);
  }
  // Before the socket's window goes, which the UI's window is inside.
  plugin_ui_end_process(watch->host);
  delete watch;
}

} // namespace

GtkWidget* embed_ui_process(Host* host, GtkWidget* box) {
  GtkWidget* socket = gtk_socket_new();
  GtkWidget* scrolled = scrolled_plugin_ui(socket);
  gtk_container_add(GTK_CONTAINER(box), scrolled);
  auto* watch = new SocketWatch{host, socket, 0};
  g_signal_connect(socket, "plug-removed", G_CALLBACK(keep_socket), nullptr);
  g_signal_connect(socket, "destroy", G_CALLBACK(on_destroy), watch);
  // The socket's X window must exist for the helper to put the UI in.
  gtk_widget_realize(socket);
  UiReady ready{};
  if (plugin_ui_start_process(host, gtk_socket_get_id(GTK_SOCKET(socket)),
                              {watch, on_size_requested, on_ended}, &ready)) {
    gtk_widget_destroy(scrolled);
    return nullptr;
  }
  if (ready.size.width > 0 && ready.size.height > 0) {
    on_size_requested(watch, ready.size.width, ready.size.height);
  }
  // The UI's writes and the helper's questions are answered as they come,
  // not only at the next periodic update.
  watch->source =
      g_unix_fd_add(ui_process_fd(host->ui_process),
                    static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, watch);
  return socket;
}
