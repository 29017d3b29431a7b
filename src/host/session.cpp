#include "host/session.hpp"

#include "base/log.hpp"
#include "host/frontend.hpp"
#include "host/host.hpp"
#include "host/host_open.hpp"
#include "jack/backend.hpp"
#include "session/nsm_client.hpp"
#include "state/saved_state.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <zix/sem.h>

struct Session {
  NsmClient* client;
  bool opened; ///< The server's open came.
  bool saved;  ///< Its path holds a saved state, which the open loads.
  std::string path;
  std::string client_id;
  bool open_answered;
  bool gui_visible;
  bool dirty;             ///< The server was told of unsaved changes.
  uint64_t saved_changes; ///< host->changes when the setup was last saved.
  bool outside;           ///< The server answered too late: Bexo runs without it, and says so.
};

namespace {

using Clock = std::chrono::steady_clock;

// How long Bexo waits for the server's reply to its announce, and then for
// its open.  The reference server starts a session's clients one by one
// and reads no message until it has started them all, and waits on each
// client's answer for up to a minute: a reply can come long after the
// announce.  A server whose port is closed is known at once, whatever
// this says.
constexpr auto session_patience = std::chrono::seconds(60);
constexpr int session_patience_seconds = static_cast<int>(session_patience.count());
// A server sends the open right after its reply.  When none has come for a
// while, Bexo tells the server that it is clean (true of a client that
// opened nothing yet), so that a server gone away shows as a closed port
// rather than as a minute of silence.
constexpr auto probe_interval = std::chrono::seconds(10);

// A program without a window offers none to show.
constexpr char capabilities[] = ":optional-gui:dirty:";
constexpr char capabilities_without_window[] = ":dirty:";

bool has_window(const Host* host) {
  return host->frontend->gui_set_visible != nullptr;
}

Host* host_of(void* data) {
  return static_cast<Host*>(data);
}

void notify_visibility(const Host* host, Session* session) {
  if (!has_window(host)) {
    return;
  }
  nsm_client_notify(session->client, session->gui_visible ? nsm_gui_is_shown : nsm_gui_is_hidden);
}

// A saved state at the session's path is what this client was; without
// one it starts new, hidden, and saves there later.
void take_open(Host* host, const char** arg) {
  Session* session = host->session;
  std::free(host->options.jack_name);
  host->options.jack_name = strdup(session->client_id.c_str());
  host->options.exact_jack_name = 1;
  const char* path = session->path.c_str();
  session->gui_visible = false;
  session->saved = saved_state_dir_kind(path) == STATE_DIR_SAVED;
  if (session->saved) {
    *arg = path;
    bool visible = false;
    session->gui_visible =
        saved_state_flag(path, session_gui_visible_uri, &visible) == 0 && visible;
    host_log(&host->log, LOG_LEVEL_INFO, "Session: opening the state saved in %s", path);
  } else {
    host_log(&host->log, LOG_LEVEL_INFO, "Session: new client %s in %s", session->client_id.c_str(),
             path);
  }
}

// What a server that answers after Bexo stopped waiting hears: the program
// runs under a JACK name of its own, with what its command line named, and
// cannot become the session's client now.
constexpr char runs_outside[] =
    "Bexo stopped waiting for the session manager and runs without the session";

void on_open(void* data, const char* path, const char*, const char* client_id) {
  Host* host = host_of(data);
  Session* session = host->session;
  if (session->outside) {
    host_log(&host->log, LOG_LEVEL_INFO, "Refused the session manager's late open of %s",
             client_id);
    nsm_client_error(session->client, nsm_open_path, NSM_ERR_LAUNCH_FAILED, runs_outside);
    return;
  }
  if (session->opened) {
    // Without the switch capability the server starts a new process for
    // another session; an open now cannot be followed.
    nsm_client_error(session->client, nsm_open_path, NSM_ERR_GENERAL,
                     "Bexo cannot switch to another session while it runs");
    return;
  }
  session->opened = true;
  session->path = path;
  session->client_id = client_id;
}

void on_save(void* data) {
  Host* host = host_of(data);
  NsmClient* client = host->session->client;
  if (host->session->outside) {
    nsm_client_error(client, nsm_save_path, NSM_ERR_GENERAL, runs_outside);
    return;
  }
  // While the plugin is being chosen or opened there is nothing to save
  // yet; the server hears so at once rather than waiting for an answer.
  if (!host->session->open_answered) {
    nsm_client_error(client, nsm_save_path, NSM_ERR_NOT_NOW, "Not now: the plugin is not open yet");
    return;
  }
  if (session_save(host)) {
    const std::string why = "Project could not be saved: " + host_last_error(&host->log);
    nsm_client_error(client, nsm_save_path, NSM_ERR_GENERAL, why.c_str());
  } else {
    nsm_client_reply(client, nsm_save_path, "Saved");
  }
}

void set_visible(Host* host, bool visible) {
  if (host->session->outside || !has_window(host)) {
    return;
  }
  host->frontend->gui_set_visible(host, visible);
  host->session->gui_visible = visible;
  notify_visibility(host, host->session);
}

void on_show(void* data) {
  set_visible(host_of(data), true);
}

void on_hide(void* data) {
  set_visible(host_of(data), false);
}

enum WaitResult : int {
  WAIT_DONE = 0,
  WAIT_TIMED_OUT = 1,
  WAIT_UNREACHABLE = 2, ///< Nothing listens at the server's address.
};

// Receives until `done` holds, the time is up, the server proves not to be
// there, or a signal asks the program to end.  Returns a WaitResult, or
// HOST_OPEN_QUIT.  With `probe`, the server is told every probe_interval
// that this client is clean.
template <typename Done>
int wait_for_server(Host* host, Clock::duration limit, bool probe, Done done) {
  NsmClient* client = host->session->client;
  const Clock::time_point end = Clock::now() + limit;
  Clock::time_point next_probe = Clock::now() + probe_interval;
  while (!done()) {
    if (zix_sem_try_wait(&host->quit_sem) == ZIX_STATUS_SUCCESS) {
      return HOST_OPEN_QUIT;
    }
    if (nsm_client_unreachable(client)) {
      return WAIT_UNREACHABLE;
    }
    const Clock::time_point now = Clock::now();
    if (now >= end) {
      return WAIT_TIMED_OUT;
    }
    if (probe && now >= next_probe) {
      nsm_client_notify(client, nsm_is_clean);
      next_probe = now + probe_interval;
    }
    nsm_client_receive(client, 50);
  }
  return WAIT_DONE;
}

// Announces the program; 0 once the server took it in, 1 when there is
// no server to join, or a HostOpenStatus.
int announce(Host* host, const char* url) {
  NsmClient* client = host->session->client;
  const char* executable = host->executable ? host->executable : "bexo";
  const char* slash = std::strrchr(executable, '/');
  const char* name = slash ? slash + 1 : executable;
  if (nsm_client_announce(client, name,
                          has_window(host) ? capabilities : capabilities_without_window, executable,
                          static_cast<int>(getpid()))) {
    host_log(&host->log, LOG_LEVEL_INFO, "No session manager at %s (%s); running without one", url,
             nsm_client_message(client));
    return 1;
  }
  const int waited = wait_for_server(host, session_patience, false, [client] {
    return nsm_client_announce_state(client) != NSM_ANNOUNCE_PENDING;
  });
  if (waited == WAIT_UNREACHABLE) {
    host_log(&host->log, LOG_LEVEL_INFO, "No session manager listens at %s; running without one",
             url);
    return 1;
  }
  if (waited == WAIT_TIMED_OUT) {
    // A server is there, only slow: it hears at once, should it answer
    // later, that this client is not its.
    host_log(&host->log, LOG_LEVEL_INFO,
             "No session manager answered at %s within %d seconds; running without one", url,
             session_patience_seconds);
    host->session->outside = true;
    return 1;
  }
  if (waited) {
    return waited;
  }
  if (nsm_client_announce_state(client) == NSM_ANNOUNCE_REFUSED) {
    host_log(&host->log, LOG_LEVEL_ERROR, "The session manager refused %s: %s", name,
             nsm_client_message(client));
    return HOST_OPEN_NO_SESSION;
  }
  host_log(&host->log, LOG_LEVEL_INFO, "Session manager: %s", nsm_client_message(client));
  return 0;
}

// 0 once the open came, or a HostOpenStatus.
int wait_for_open(Host* host) {
  const int waited =
      wait_for_server(host, session_patience, true, [host] { return host->session->opened; });
  if (waited == WAIT_UNREACHABLE) {
    host_log(&host->log, LOG_LEVEL_ERROR, "The session manager went away before it sent the open");
  } else if (waited == WAIT_TIMED_OUT) {
    host_log(&host->log, LOG_LEVEL_ERROR, "The session manager sent no open within %d seconds",
             session_patience_seconds);
  } else {
    return waited;
  }
  return HOST_OPEN_NO_SESSION;
}

// A saved state that cannot be opened is a bad project; a new client with
// no plugin could not be made at all; a JACK name taken by another client
// stops the launch.
int open_error_code(const Session* session, int status) {
  if (status == HOST_OPEN_NO_PLUGIN) {
    return session->saved ? NSM_ERR_BAD_PROJECT : NSM_ERR_CREATE_FAILED;
  }
  return NSM_ERR_LAUNCH_FAILED;
}

std::string open_error_message(Host* host, int status) {
  if (status == HOST_OPEN_NAME_TAKEN) {
    return jack_name_taken(host->session->client_id);
  }
  const std::string why = host_last_error(&host->log);
  return why.empty() ? "The plugin could not be opened" : why;
}

} // namespace

int join_session(Host* host, const char** arg) {
  const char* url = std::getenv("NSM_URL");
  if (!url || !*url) {
    return 0;
  }
  const NsmHandlers handlers{host, on_open, on_save, on_show, on_hide};
  NsmClient* client = nsm_client_new(url, &handlers);
  if (!client) {
    host_log(&host->log, LOG_LEVEL_INFO,
             "NSM_URL \"%s\" names no session manager; running without one", url);
    return 0;
  }
  host->session = new Session{client, false, false, {}, {}, false, false, false, 0, false};
  int status = announce(host, url);
  if (status == 0) {
    status = wait_for_open(host);
  }
  if (status == 1) {
    if (!host->session->outside) {
      leave_session(host); // a normal run
    }
    return 0;
  }
  if (status == 0) {
    take_open(host, arg);
  }
  return status;
}

bool in_session(const Host* host) {
  return host->session && host->session->opened;
}

void answer_session_open(Host* host, int status) {
  Session* session = host->session;
  if (!in_session(host) || session->open_answered) {
    return;
  }
  session->open_answered = true;
  if (status == 0) {
    std::string message = "Opened ";
    message += host->plugin_name ? lilv_node_as_string(host->plugin_name) : "the plugin";
    nsm_client_reply(session->client, nsm_open_path, message.c_str());
    session->saved_changes = host->changes;
    notify_visibility(host, session);
    return;
  }
  nsm_client_error(session->client, nsm_open_path, open_error_code(session, status),
                   open_error_message(host, status).c_str());
}

bool session_gui_visible(const Host* host) {
  return !in_session(host) || host->session->gui_visible;
}

void session_gui_changed(Host* host, bool visible) {
  if (in_session(host) && host->session->gui_visible != visible) {
    host->session->gui_visible = visible;
    notify_visibility(host, host->session);
  }
}

int session_save(Host* host) {
  if (!in_session(host)) {
    return 1;
  }
  Session* session = host->session;
  const SavedStateFlag flags[] = {{session_gui_visible_uri, session->gui_visible}};
  if (save_state(host, session->path.c_str(),
                 has_window(host) ? std::span<const SavedStateFlag>(flags)
                                  : std::span<const SavedStateFlag>())) {
    return 1;
  }
  session->saved_changes = host->changes;
  session->dirty = false;
  nsm_client_notify(session->client, nsm_is_clean);
  return 0;
}

void session_update(Host* host) {
  Session* session = host->session;
  if (!session) {
    return;
  }
  nsm_client_receive(session->client, 0);
  if (in_session(host) && !session->dirty && session->open_answered &&
      host->changes != session->saved_changes) {
    session->dirty = true;
    nsm_client_notify(session->client, nsm_is_dirty);
  }
}

void leave_session(Host* host) {
  if (host->session) {
    nsm_client_free(host->session->client);
    delete host->session;
    host->session = nullptr;
  }
}
