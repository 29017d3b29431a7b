/*
 * Binds the helper session to GLib's main loop on the main thread: the host's socket, the idle
 * timer and a one-shot wake each call into the session, and quitting stores the status before
 * leaving gtk_main.
 */
#include "gtk_helper_loop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

namespace {

GtkHelperLoop* loop_of(gpointer data) {
  return static_cast<GtkHelperLoop*>(data);
}

gboolean on_idle(gpointer data) {
  return helper_session_idle(loop_of(data)->session) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean on_wake(gpointer data) {
  GtkHelperLoop* loop = loop_of(data);
  loop->wake_pending = false;
  helper_session_dispatch(loop->session);
  return G_SOURCE_REMOVE;
}

gboolean on_socket(gint, GIOCondition, gpointer data) {
  helper_session_dispatch(loop_of(data)->session);
  return G_SOURCE_CONTINUE;
}

} // namespace

void gtk_helper_loop_start_idle(GtkHelperLoop* loop, unsigned period_ms) {
  g_timeout_add(period_ms, on_idle, loop);
}

void gtk_helper_loop_wake(GtkHelperLoop* loop) {
  // Only the first wake queues an idle call; on_wake clears the flag before dispatching, so a wake
  // during dispatch queues another.
  if (!loop->wake_pending.exchange(true)) {
    g_idle_add(on_wake, loop);
  }
}

// The session quits before the loop runs when the display cannot be opened.
void gtk_helper_loop_quit(GtkHelperLoop* loop, int status) {
  loop->status = status;
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

void gtk_helper_loop_run(GtkHelperLoop* loop, int fd) {
  g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_socket, loop);
  gtk_main();
}
