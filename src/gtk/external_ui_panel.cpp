/*
 * Builds the panel the main window holds while the plugin's UI runs in its own window. It has a
 * line saying so and a centred button that raises that window again through external_ui_show.
 */
#include "gtk/external_ui_panel.hpp"

#include "host/host.hpp"
#include "ui/external_ui.hpp"

namespace {

void on_show_clicked(GtkButton*, gpointer host) {
  external_ui_show(static_cast<Host*>(host));
}

} // namespace

GtkWidget* make_external_ui_panel(Host* host) {
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(panel), 24);
  GtkWidget* label = gtk_label_new("The plugin's user interface is open in its own window.");
  gtk_box_pack_start(GTK_BOX(panel), label, FALSE, FALSE, 0);
  // The window may have been hidden, or gone behind others.
  GtkWidget* button = gtk_button_new_with_mnemonic("_Show Plugin Window");
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  // The host pointer is the signal's data, and on_show_clicked casts it back.
  g_signal_connect(button, "clicked", G_CALLBACK(on_show_clicked), host);
  gtk_box_pack_start(GTK_BOX(panel), button, FALSE, FALSE, 0);
  gtk_widget_show_all(panel);
  return panel;
}
