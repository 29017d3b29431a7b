/*
 * Turns each message from the host into calls on the loaded UI and the toolkit table, and sends
 * the UI's answers and size wishes back. helper_session_dispatch drains remote_host_next and
 * routes each message through handle. The done flag, set by quit, stops that loop and the idle
 * calls, and the dispatching flag makes a reentrant call return at once. A session opens at most
 * one UI: UI_OPEN prepares the parent, loads the UI, embeds it, then sends UI_READY and starts
 * idle calls. Size wishes made before UI_READY are held in wish and sent in its place when embed
 * reports no size.
 */
#include "ui_helper/helper_session.hpp"

#include <cmath>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace {

// Used when UI_OPEN carries a rate that is not a positive finite number.
constexpr float default_update_rate = 30.0f;

void size_wish(void* data, int width, int height) {
  helper_session_size_wish(static_cast<HelperSession*>(data), width, height);
}

// done is set before the toolkit is asked to quit, so dispatch and idle calls stop at once, even
// while the toolkit's loop is still running.
void quit(HelperSession* session, int status) {
  session->done = true;
  session->toolkit->quit(session->toolkit_data, status);
}

void unreadable(HelperSession* session, const char* what) {
  std::fprintf(stderr, "%s: the host sent %s\n", session->toolkit->program, what);
  quit(session, 1);
}

// The period in milliseconds, rounded and never below 1. A rate of 30 gives 1000/30 = 33.3, so 33
// ms. A rate of 2000 gives 0.5, which is raised to 1.
unsigned idle_period_ms(float update_rate) {
  const float rate =
      std::isfinite(update_rate) && update_rate > 0.0f ? update_rate : default_update_rate;
  return static_cast<unsigned>(std::lround(std::fmax(1.0f, 1000.0f / rate)));
}

// Makes the UI, puts it in place and tells the host; false after
// helper_session_fail().
bool open_ui(HelperSession* session, const UiOpen& open, const UiOpenStrings& strings) {
  void* parent = nullptr;
  std::string error;
  if (!session->toolkit->prepare(session->toolkit_data, strings.ui_type, open.parent_window,
                                 &parent, &error)) {
    helper_session_fail(session, error);
    return false;
  }
  // size_wish, with the session as its data, sends the UI's ui:resize calls to
  // helper_session_size_wish. Calls made while the UI is being made land in wish, since ready is
  // still false.
  session->ui = loaded_ui_new(session->host, open, strings, parent, size_wish, session, &error);
  UiReady ready{};
  if (!session->ui ||
      !session->toolkit->embed(session->toolkit_data, session->ui->widget, &ready, &error)) {
    helper_session_fail(session, error);
    return false;
  }
  // When embed reports no size, the UI's last wish is sent instead; it is still zero if the UI
  // made none.
  if (ready.size.width == 0 || ready.size.height == 0) {
    ready.size = session->wish;
  }
  // Set before UI_READY is sent, so later size wishes go to the host as UI_RESIZE instead of into
  // wish.
  session->ready = true;
  remote_host_send(session->host, UI_READY, {ui_bytes(ready)});
  if (loaded_ui_has_idle(session->ui)) {
    session->toolkit->start_idle(session->toolkit_data, idle_period_ms(open.update_rate));
  }
  return true;
}

// The order matters. The UI's cleanup runs while its widgets still exist, then the toolkit
// destroys what prepare and embed made, and only then does loaded_ui_free close the binary.
void close_ui(HelperSession* session) {
  if (session->ui) {
    loaded_ui_cleanup(session->ui);
    session->toolkit->unembed(session->toolkit_data);
    loaded_ui_free(session->ui);
    session->ui = nullptr;
  }
}

void handle_open(HelperSession* session, const UiMessage& message) {
  UiOpen open{};
  UiOpenStrings strings;
  // A UI already open makes any further UI_OPEN an error that ends the helper; it is never
  // replaced.
  if (session->ui || !ui_message_read_open(message, &open, &strings)) {
    unreadable(session, session->ui ? "a second UI_OPEN" : "a malformed UI_OPEN");
    return;
  }
  open_ui(session, open, strings);
}

void handle_port_event(HelperSession* session, const UiMessage& message) {
  UiPortData port{};
  const void* data = nullptr;
  uint32_t size = 0;
  if (!ui_message_read_port_data(message, &port, &data, &size)) {
    unreadable(session, "a malformed UI_PORT_EVENT");
  } else if (session->ui) {
    loaded_ui_port_event(session->ui, port.port_index, port.protocol, data, size);
  }
}

void handle_size(HelperSession* session, const UiMessage& message) {
  UiSize size{};
  if (!ui_message_read_fixed(message, &size)) {
    unreadable(session, "a malformed UI_SIZE");
  } else if (session->ui && size.width > 0 && size.height > 0) {
    const bool told_ui = loaded_ui_resize(session->ui, size.width, size.height);
    session->toolkit->resize(session->toolkit_data, size, told_ui);
  }
}

void handle_ping(HelperSession* session, const UiMessage& message) {
  UiPing ping{};
  if (!ui_message_read_fixed(message, &ping)) {
    unreadable(session, "a malformed UI_PING");
  } else {
    // The ping's body goes back unchanged, so the host can match the pong to its ping.
    remote_host_send(session->host, UI_PONG, {ui_bytes(ping)});
  }
}

void handle(HelperSession* session, const UiMessage& message) {
  switch (message.type) {
  case UI_OPEN:
    handle_open(session, message);
    break;
  case UI_PORT_EVENT:
    handle_port_event(session, message);
    break;
  case UI_SIZE:
    handle_size(session, message);
    break;
  case UI_PING:
    handle_ping(session, message);
    break;
  case UI_CLOSE:
    close_ui(session);
    quit(session, 0);
    break;
  default:
    // A UI_URID comes only as the answer of a round trip, which takes it.
    unreadable(session, "a message of an unexpected type");
    break;
  }
}

} // namespace

HelperSession* helper_session_new(RemoteHost* host, const HelperToolkit* toolkit,
                                  void* toolkit_data) {
  auto* session = new (std::nothrow) HelperSession{};
  if (session) {
    session->host = host;
    session->toolkit = toolkit;
    session->toolkit_data = toolkit_data;
  }
  return session;
}

void helper_session_free(HelperSession* session) {
  if (session) {
    close_ui(session);
    delete session;
  }
}

void helper_session_dispatch(HelperSession* session) {
  // A UI that runs a loop of its own inside a call of ours comes back here;
  // the outer call goes on with the messages once the UI returns.
  if (session->dispatching) {
    return;
  }
  session->dispatching = true;
  while (!session->done) {
    // The message is stored in the session, and handle only gets a view of it, valid until the
    // next remote_host_next.
    const int status = remote_host_next(session->host, &session->message);
    if (status == UI_CHANNEL_EMPTY) {
      break;
    }
    if (status == UI_CHANNEL_CLOSED) {
      // The host is gone: the process exits with status 0 at once, skipping the UI's cleanup and
      // the toolkit's quit.
      _exit(0);
    }
    if (status == UI_CHANNEL_BAD) {
      // Once the stream is bad, nothing after it can be read, so dispatching stops here.
      unreadable(session, "a message over the size limit");
      break;
    }
    handle(session, host_message_view(session->message));
  }
  session->dispatching = false;
}

bool helper_session_idle(HelperSession* session) {
  // False ends the idle calls: after quitting, when no UI exists, or when the UI's idle returns
  // nonzero.
  return !session->done && session->ui && loaded_ui_idle(session->ui) == 0;
}

void helper_session_size_wish(HelperSession* session, int width, int height) {
  // Wishes with a zero or negative side are dropped; they would not fit the unsigned UiSize.
  if (width <= 0 || height <= 0) {
    return;
  }
  const UiSize size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  if (!session->ready) {
    session->wish = size;
    return;
  }
  remote_host_send(session->host, UI_RESIZE, {ui_bytes(size)});
}

void helper_session_fail(HelperSession* session, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", session->toolkit->program, why.c_str());
  // The reason goes to the host as the string's bytes, with no terminating zero.
  remote_host_send(session->host, UI_FAILED,
                   {{reinterpret_cast<const uint8_t*>(why.data()), why.size()}});
  quit(session, 1);
}
