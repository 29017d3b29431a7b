/*
 * Shows GTK's standard about dialog with no parent window, listing the program's name, icon,
 * version, summary and authors.
 */
#include "gtk/about_dialog.hpp"

#include <gtk/gtk.h>

void show_about() {
  static const char* const authors[] = {"The Bexo developers", nullptr};
  gtk_show_about_dialog(nullptr, "program-name", "Bexo", "logo-icon-name", "bexo", "title",
                        "About Bexo", "version", BEXO_VERSION, "comments", "Run an LV2 plugin",
                        "authors", authors, nullptr);
}
