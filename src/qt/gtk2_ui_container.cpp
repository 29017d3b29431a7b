/*
 * Embeds a GTK 2 UI through a module loaded once per process. refusal is the check to make before
 * embedding. makeUi gets the module from gtk2(), creates a GtkPlug under the given X window, has
 * plugin_ui_create build the UI, and returns what plug_show gives as the window to embed.
 * sizeRequested turns the plug's size requests from device pixels into logical ones.
 */
#include "qt/gtk2_ui_container.hpp"

#include "base/log.hpp"
#include "gtk2_ui/gtk2_ui_module.hpp"
#include "host/host.hpp"
#include "ui/plugin_ui.hpp"
#include "ui/toolkit_module.hpp"

#include <dlfcn.h>
#include <string>
#include <suil/suil.h>

namespace {

bool gtk3Loaded() {
  // With RTLD_NOLOAD dlopen returns a handle only if the library is already loaded; it never loads
  // it.
  void* gtk3 = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (gtk3) {
    dlclose(gtk3); // only the count that NOLOAD added
  }
  return gtk3 != nullptr;
}

// The module, loaded and GTK initialised once; null after logging why.
const Gtk2UiModule* gtk2(Host* host) {
  // Both statics are shared by every container, so a load or init failure is logged once and every
  // later call returns null.
  static const Gtk2UiModule* module = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::string error;
    module = static_cast<const Gtk2UiModule*>(
        toolkit_module_load(gtk2_ui_module_file, gtk2_ui_module_entry, &error));
    if (!module) {
      host_log(&host->log, LOG_LEVEL_ERROR, "Cannot load GTK 2: %s", error.c_str());
    } else if (module->init()) {
      host_log(&host->log, LOG_LEVEL_ERROR, "%s", "GTK 2 cannot open the display");
      module = nullptr;
    }
  }
  return module;
}

} // namespace

const char* Gtk2UiContainer::refusal() {
  if (!available()) {
    return "GTK 2 UIs are shown under X11 only";
  }
  if (gtk3Loaded()) {
    return "GTK 3 is loaded in this process (by Qt's GTK platform theme), and GTK 2 cannot "
           "run beside it";
  }
  if (!toolkit_module_exists(gtk2_ui_module_file)) {
    return "the GTK 2 module of this program is not installed";
  }
  return nullptr;
}

Gtk2UiContainer::~Gtk2UiContainer() {
  // plug is only non-null after a successful makeUi, so gtk2 here returns the same cached module
  // that made it.
  if (plug) {
    gtk2(host)->plug_free(plug);
  }
}

// The UI takes the plug as its parent widget and makes its widgets there;
// it returns its top widget, which the plug then holds.
unsigned long Gtk2UiContainer::makeUi(unsigned long parent) {
  const Gtk2UiModule* module = gtk2(host);
  if (!module) {
    return 0;
  }
  plug = module->plug_new(parent, sizeRequested, this);
  plugin_ui_create(host, uiType, plug);
  // plugin_ui_create reports failure by leaving host->ui_instance null; the plug is freed and
  // cleared here so the destructor does not free it again.
  if (!host->ui_instance) {
    module->plug_free(plug);
    plug = nullptr;
    return 0;
  }
  return module->plug_show(plug, suil_instance_get_widget(host->ui_instance));
}

void Gtk2UiContainer::sizeRequested(void* data, int width, int height) {
  auto* self = static_cast<Gtk2UiContainer*>(data);
  // For example, a request of 800 by 600 at a ratio of 2 becomes 400 by 300.
  const qreal ratio = self->devicePixelRatioF();
  self->takeUiSize(QSize(qRound(width / ratio), qRound(height / ratio)));
}
