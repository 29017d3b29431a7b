// bexo-ui-gtk2: runs one plugin UI of GTK 2 (ui:GtkUI) or plain X11
// (ui:X11UI) for bexo-gtk, where GTK 2 cannot share the process with
// GTK 3, and for bexo-qt, where an X11 UI may link a Qt of its own.  The
// UI's window goes into the host's window through a GtkPlug (GTK 2) or
// directly (X11); the socket and the idle calls run on GTK's loop
// (gtk_helper_loop.hpp).  The plug comes from the GTK 2 toolkit module's code, compiled
// in here: it maps itself for a host that is no XEmbed embedder (bexo-qt),
// and is embedded properly by a GtkSocket (bexo-gtk).
//
// Exit statuses: see ui_helper/helper_session.hpp and
// ui_helper/helper_process.hpp.

#include "gtk2_ui/gtk2_ui_module.hpp"
#include "gtk_helper_loop.hpp"
#include "ui_helper/helper_process.hpp"
#include "ui_helper/helper_session.hpp"
#include "ui_helper/remote_host.hpp"

#include <X11/Xlib.h>
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <lv2/ui/ui.h>

extern "C" const Gtk2UiModule* bexo_gtk2_ui_module_v1();

namespace {

constexpr char program[] = "bexo-ui-gtk2";

struct Gtk2Process {
  const Gtk2UiModule* module = nullptr;
  GtkHelperLoop loop;
  void* plug = nullptr;         ///< A GTK 2 UI's container, owned here.
  unsigned long x11_window = 0; ///< An X11 UI's window, the UI's own.
};

Gtk2Process* process_of(void* data) {
  return static_cast<Gtk2Process*>(data);
}

void plug_size_requested(void* data, int width, int height) {
  helper_session_size_wish(process_of(data)->loop.session, width, height);
}

bool prepare(void* data, std::string_view ui_type, uint64_t parent, void** ui_parent,
             std::string* error) {
  Gtk2Process* process = process_of(data);
  if (ui_type == LV2_UI__GtkUI) {
    process->plug =
        process->module->plug_new(static_cast<unsigned long>(parent), plug_size_requested, process);
    *ui_parent = process->plug;
    return true;
  }
  if (ui_type == LV2_UI__X11UI) {
    *ui_parent = reinterpret_cast<void*>(static_cast<uintptr_t>(parent));
    return true;
  }
  *error = std::string(program) + " cannot show UIs of type " + std::string(ui_type);
  return false;
}

bool embed(void* data, LV2UI_Widget widget, UiReady* ready, std::string* error) {
  Gtk2Process* process = process_of(data);
  if (!widget) {
    *error = "the UI gave no widget";
    return false;
  }
  if (!process->plug) {
    process->x11_window = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(widget));
    ready->window = process->x11_window;
    return true;
  }
  ready->window = process->module->plug_show(process->plug, widget);
  GtkRequisition requisition{};
  gtk_widget_size_request(GTK_WIDGET(process->plug), &requisition);
  ready->size = {static_cast<uint32_t>(std::max(requisition.width, 0)),
                 static_cast<uint32_t>(std::max(requisition.height, 0))};
  return true;
}

void resize(void* data, UiSize size, bool told_ui) {
  Gtk2Process* process = process_of(data);
  if (process->plug) {
    // Beside a GtkSocket this agrees with what the socket did.  Beside a
    // plain window nobody else resizes the plug, and GTK resizes a plug's
    // window only when its embedder asks: its window is resized directly,
    // and GTK told the size it is to keep.
    const auto width = static_cast<gint>(size.width);
    const auto height = static_cast<gint>(size.height);
    gtk_window_resize(GTK_WINDOW(process->plug), width, height);
    gdk_window_resize(gtk_widget_get_window(GTK_WIDGET(process->plug)), width, height);
    gdk_flush();
  } else if (!told_ui && process->x11_window) {
    Display* display = gdk_x11_get_default_xdisplay();
    XResizeWindow(display, process->x11_window, size.width, size.height);
    XFlush(display);
  }
}

void start_idle(void* data, unsigned period_ms) {
  gtk_helper_loop_start_idle(&process_of(data)->loop, period_ms);
}

void wake(void* data) {
  gtk_helper_loop_wake(&process_of(data)->loop);
}

void unembed(void* data) {
  Gtk2Process* process = process_of(data);
  if (process->plug) {
    process->module->plug_free(process->plug);
    process->plug = nullptr;
  }
}

void quit(void* data, int status) {
  gtk_helper_loop_quit(&process_of(data)->loop, status);
}

const HelperToolkit toolkit{program, prepare, embed, resize, start_idle, wake, unembed, quit};

} // namespace

int main(int argc, char** argv) {
  int fd = -1;
  if (const int status = helper_process_start(argc, argv, program, &fd); status != 0) {
    return status;
  }
  RemoteHost* host = remote_host_new(fd);
  Gtk2Process process;
  process.module = bexo_gtk2_ui_module_v1();
  process.loop.session = host ? helper_session_new(host, &toolkit, &process) : nullptr;
  if (!process.loop.session) {
    return 1;
  }
  host->kept_messages = wake;
  host->kept_data = &process;
  // As in the hosts' own processes: the UI sees the user's locale.
  std::setlocale(LC_ALL, "");
  if (process.module->init() != 0) {
    helper_session_fail(process.loop.session, "cannot open the display");
  } else {
    gtk_helper_loop_run(&process.loop, fd);
  }
  helper_session_free(process.loop.session);
  remote_host_free(host);
  return process.loop.status;
}
