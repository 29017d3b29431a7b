#include "gtk2_ui/gtk2_ui_module.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

int init() {
  static int status = -1;
  if (status < 0) {
    // The host has set the locale already, as it wants it.
    gtk_disable_setlocale();
    status = gtk_init_check(nullptr, nullptr) ? 0 : 1;
  }
  return status;
}

struct SizeWatch {
  Gtk2SizeRequested size_requested;
  void* data;
  int width = 0;
  int height = 0;
};

void free_watch(gpointer watch, GClosure*) {
  delete static_cast<SizeWatch*>(watch);
}

// After GTK has computed what the plug's contents need: told to the host
// only when it changed, since every resize GTK does asks again.
void on_size_request(GtkWidget*, GtkRequisition* requisition, gpointer data) {
  auto* watch = static_cast<SizeWatch*>(data);
  if (requisition->width == watch->width && requisition->height == watch->height) {
    return;
  }
  watch->width = requisition->width;
  watch->height = requisition->height;
  watch->size_requested(watch->data, requisition->width, requisition->height);
}

void* plug_new(unsigned long socket, Gtk2SizeRequested size_requested, void* data) {
  GtkWidget* plug = gtk_plug_new(static_cast<GdkNativeWindow>(socket));
  g_signal_connect_data(plug, "size-request", G_CALLBACK(on_size_request),
                        new SizeWatch{size_requested, data}, free_watch, G_CONNECT_AFTER);
  return plug;
}

unsigned long plug_show(void* plug_widget, void* ui_widget) {
  GtkWidget* plug = GTK_WIDGET(plug_widget);
  GtkWidget* widget = GTK_WIDGET(ui_widget);
  if (!gtk_widget_get_parent(widget)) {
    gtk_container_add(GTK_CONTAINER(plug), widget);
  }
  gtk_widget_show_all(plug);
  // An XEmbed embedder would map the plug's window; the host's toolkit
  // does not speak XEmbed.
  GdkWindow* window = gtk_widget_get_window(plug);
  gdk_window_show(window);
  gdk_flush();
  return GDK_WINDOW_XID(window);
}

void plug_free(void* plug) {
  gtk_widget_destroy(GTK_WIDGET(plug));
}

} // namespace

extern "C" __attribute__((visibility("default"))) const Gtk2UiModule* bexo_gtk2_ui_module_v1() {
  static const Gtk2UiModule module{init, plug_new, plug_show, plug_free};
  return &module;
}
