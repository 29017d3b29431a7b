#include "gtk/window_size.hpp"

#include <algorithm>

GdkRectangle work_area() {
  GdkRectangle area{0, 0, G_MAXINT / 2, G_MAXINT / 2};
  if (GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0)) {
    gdk_monitor_get_workarea(monitor, &area);
  }
  return area;
}

namespace {

// GDK clips a native window inside windows of its own making, as a UI in a
// window of the display's is, only in part: scrolled sideways, the UI would
// show over the window's frame.  A native window to view it through has the
// X server clip it.
void make_view_native(GtkWidget* viewport, gpointer) {
  gdk_window_ensure_native(gtk_viewport_get_view_window(GTK_VIEWPORT(viewport)));
}

} // namespace

GtkWidget* scrolled_plugin_ui(GtkWidget* ui) {
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  auto* window = GTK_SCROLLED_WINDOW(scrolled);
  gtk_scrolled_window_set_policy(window, GTK_POLICY_NEVER, GTK_POLICY_NEVER);
  gtk_scrolled_window_set_overlay_scrolling(window, FALSE);
  gtk_scrolled_window_set_propagate_natural_width(window, TRUE);
  gtk_scrolled_window_set_propagate_natural_height(window, TRUE);
  gtk_container_add(GTK_CONTAINER(scrolled), ui); // in a viewport, unless it scrolls itself
  GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(scrolled));
  if (GTK_IS_VIEWPORT(viewport)) {
    g_signal_connect_after(viewport, "realize", G_CALLBACK(make_view_native), nullptr);
  }
  return scrolled;
}

void fit_plugin_ui(GtkWindow* window, GtkWidget* scrolled) {
  GtkRequisition size{};
  gtk_widget_get_preferred_size(GTK_WIDGET(window), nullptr, &size);
  const GdkRectangle area = work_area();
  const auto policy = [](bool fits) { return fits ? GTK_POLICY_NEVER : GTK_POLICY_AUTOMATIC; };
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), policy(size.width <= area.width),
                                 policy(size.height <= area.height));
}

int generic_panel_window_width(int panel, int box, int work_area_width) {
  return std::min(std::max({panel, box, 616}) + 24, work_area_width - 24);
}
