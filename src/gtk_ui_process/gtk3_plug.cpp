#include "gtk3_plug.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtkx.h>
#include <new>

struct Gtk3Plug {
  GtkWidget* widget;
  Gtk3SizeWish size_wish;
  void* data;
  int width = 0; ///< The last size wished, to tell only changes.
  int height = 0;
};

namespace {

GtkRequisition natural_size(GtkWidget* widget) {
  GtkRequisition natural{};
  gtk_widget_get_preferred_size(widget, nullptr, &natural);
  return natural;
}

// After GTK has laid out the plug anew, which its contents ask for when
// they want another size; every resize the host asks for comes here too,
// so only changes are told.
void on_check_resize(GtkContainer*, gpointer data) {
  auto* plug = static_cast<Gtk3Plug*>(data);
  const GtkRequisition natural = natural_size(plug->widget);
  if (natural.width == plug->width && natural.height == plug->height) {
    return;
  }
  plug->width = natural.width;
  plug->height = natural.height;
  plug->size_wish(plug->data, natural.width, natural.height);
}

} // namespace

bool gtk3_plug_init() {
  gdk_set_allowed_backends("x11");
  // The program has set the locale already, as the hosts do.
  gtk_disable_setlocale();
  return gtk_init_check(nullptr, nullptr);
}

Gtk3Plug* gtk3_plug_new(unsigned long parent, Gtk3SizeWish size_wish, void* data) {
  auto* plug = new (std::nothrow) Gtk3Plug{nullptr, size_wish, data};
  if (plug) {
    plug->widget = gtk_plug_new(static_cast<Window>(parent));
    g_signal_connect_after(plug->widget, "check-resize", G_CALLBACK(on_check_resize), plug);
  }
  return plug;
}

GtkWidget* gtk3_plug_widget(Gtk3Plug* plug) {
  return plug->widget;
}

unsigned long gtk3_plug_show(Gtk3Plug* plug, GtkWidget* widget, int* width, int* height) {
  if (!gtk_widget_get_parent(widget)) {
    gtk_container_add(GTK_CONTAINER(plug->widget), widget);
  }
  gtk_widget_show_all(plug->widget);
  // An XEmbed embedder would map the plug's window; the host's toolkit
  // does not speak XEmbed.
  GdkWindow* window = gtk_widget_get_window(plug->widget);
  gdk_window_show(window);
  gdk_display_flush(gdk_window_get_display(window));
  const GtkRequisition natural = natural_size(plug->widget);
  plug->width = *width = natural.width;
  plug->height = *height = natural.height;
  return GDK_WINDOW_XID(window);
}

// Beside a plain window nobody else resizes the plug, and GTK resizes a
// plug's window only when its embedder asks: its window is resized
// directly, and GTK told the size it is to keep.
void gtk3_plug_resize(Gtk3Plug* plug, int width, int height) {
  gtk_window_resize(GTK_WINDOW(plug->widget), width, height);
  GdkWindow* window = gtk_widget_get_window(plug->widget);
  if (window) {
    gdk_window_resize(window, width, height);
    gdk_display_flush(gdk_window_get_display(window));
  }
}

void gtk3_plug_free(Gtk3Plug* plug) {
  if (plug) {
    g_signal_handlers_disconnect_by_data(plug->widget, plug);
    gtk_widget_destroy(plug->widget);
    delete plug;
  }
}
