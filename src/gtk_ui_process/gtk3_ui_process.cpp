// bexo-ui-gtk3: runs one plugin UI of GTK 3 (ui:Gtk3UI) for bexo-qt, which
// has no GTK 3 of its own to put one in (and may hold GTK 2 for a GTK 2
// UI, which GTK 3 cannot share a process with).  The UI's widget goes into
// a GtkPlug inside the host's window (gtk3_plug.hpp); the socket and the
// idle calls run on GTK's loop (gtk_helper_loop.hpp).
//
// Exit statuses: see ui_helper/helper_session.hpp and
// ui_helper/helper_process.hpp.

#include "gtk3_plug.hpp"
#include "gtk_helper_loop.hpp"
#include "ui_helper/helper_process.hpp"
#include "ui_helper/helper_session.hpp"
#include "ui_helper/remote_host.hpp"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <gtk/gtk.h>
#include <lv2/ui/ui.h>

namespace {

constexpr char program[] = "bexo-ui-gtk3";

struct Gtk3Process {
  GtkHelperLoop loop;
  Gtk3Plug* plug = nullptr; ///< The UI's container, owned here.
};

Gtk3Process* process_of(void* data) {
  return static_cast<Gtk3Process*>(data);
}

void plug_size_wish(void* data, int width, int height) {
  helper_session_size_wish(process_of(data)->loop.session, width, height);
}

bool prepare(void* data, std::string_view ui_type, uint64_t parent, void** ui_parent,
             std::string* error) {
  Gtk3Process* process = process_of(data);
  if (ui_type != LV2_UI__Gtk3UI) {
    *error = std::string(program) + " cannot show UIs of type " + std::string(ui_type);
    return false;
  }
  process->plug = gtk3_plug_new(static_cast<unsigned long>(parent), plug_size_wish, process);
  if (!process->plug) {
    *error = "out of memory";
    return false;
  }
  *ui_parent = gtk3_plug_widget(process->plug);
  return true;
}

bool embed(void* data, LV2UI_Widget widget, UiReady* ready, std::string* error) {
  Gtk3Process* process = process_of(data);
  if (!widget || !GTK_IS_WIDGET(widget)) {
    *error = "the UI gave no widget";
    return false;
  }
  int width = 0;
  int height = 0;
  ready->window = gtk3_plug_show(process->plug, GTK_WIDGET(widget), &width, &height);
  ready->size = {static_cast<uint32_t>(std::max(width, 0)),
                 static_cast<uint32_t>(std::max(height, 0))};
  return true;
}

void resize(void* data, UiSize size, bool) {
  Gtk3Process* process = process_of(data);
  if (process->plug) {
    gtk3_plug_resize(process->plug, static_cast<int>(size.width), static_cast<int>(size.height));
  }
}

void start_idle(void* data, unsigned period_ms) {
  gtk_helper_loop_start_idle(&process_of(data)->loop, period_ms);
}

void wake(void* data) {
  gtk_helper_loop_wake(&process_of(data)->loop);
}

void unembed(void* data) {
  Gtk3Process* process = process_of(data);
  gtk3_plug_free(process->plug);
  process->plug = nullptr;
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
  Gtk3Process process;
  process.loop.session = host ? helper_session_new(host, &toolkit, &process) : nullptr;
  if (!process.loop.session) {
    return 1;
  }
  host->kept_messages = wake;
  host->kept_data = &process;
  // As in the hosts' own processes: the UI sees the user's locale.
  std::setlocale(LC_ALL, "");
  if (!gtk3_plug_init()) {
    helper_session_fail(process.loop.session, "cannot open the display");
  } else {
    gtk_helper_loop_run(&process.loop, fd);
  }
  helper_session_free(process.loop.session);
  remote_host_free(host);
  return process.loop.status;
}
