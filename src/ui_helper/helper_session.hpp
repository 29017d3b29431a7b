#pragma once

// What a helper program does with the host's messages, whatever its
// toolkit: make the UI on UI_OPEN and put it into the host's window, hand
// it values, sizes and idle calls, answer pings, and end on UI_CLOSE or
// when the host goes.  The toolkit's part comes in a HelperToolkit table.
// Everything runs on the toolkit's main loop, from which the program calls
// helper_session_dispatch() whenever the socket has something to read:
// so a UI that blocks the loop leaves the host's pings unanswered.
//
// How the program ends: UI_CLOSE frees the UI and quits with status 0; a
// UI that cannot be made is reported with UI_FAILED and quits with 1; a
// message that cannot be read quits with 1; a host that is gone ends the
// process at once with status 0, since nothing is left to save or tell.

#include "ui_helper/loaded_ui.hpp"
#include "ui_helper/remote_host.hpp"

#include <cstdint>
#include <lv2/ui/ui.h>
#include <string>
#include <string_view>

struct HelperToolkit {
  const char* program; ///< The helper's name, for what it prints.
  /// The data of ui:parent for a UI of `ui_type` going into the host's
  /// window `parent` (null: none).  False, with `*error`, when the program
  /// cannot show UIs of that type.
  bool (*prepare)(void* data, std::string_view ui_type, uint64_t parent, void** ui_parent,
                  std::string* error);
  /// Puts the UI's widget into the host's window: its window and the size
  /// it asks for (0 for no wish) in `*ready`.  False, with `*error`, when
  /// it cannot.
  bool (*embed)(void* data, LV2UI_Widget widget, UiReady* ready, std::string* error);
  /// The host gave the UI's window `size`; `told_ui` when the UI's own
  /// resize interface has been called already.
  void (*resize)(void* data, UiSize size, bool told_ui);
  /// From now on, calls helper_session_idle() every `period_ms`, until it
  /// returns false.
  void (*start_idle)(void* data, unsigned period_ms);
  /// Calls helper_session_dispatch() from the loop soon.  May be called
  /// from any thread.
  void (*wake)(void* data);
  /// Destroys what prepare and embed made, after the UI's cleanup.
  void (*unembed)(void* data);
  /// Leaves the main loop; the program then exits with `status`.
  void (*quit)(void* data, int status);
};

struct HelperSession {
  RemoteHost* host;
  const HelperToolkit* toolkit;
  void* toolkit_data;
  LoadedUi* ui;
  bool ready;       ///< UI_READY was sent.
  bool done;        ///< Quitting: nothing more is handled.
  bool dispatching; ///< In helper_session_dispatch(), which a UI may reenter.
  UiSize wish;      ///< The UI's last size wish before UI_READY.
  HostMessage message;
};

/// A session on `host` (which it does not own) for the toolkit `toolkit`
/// (which is called with `toolkit_data`).  Null when memory runs out.
HelperSession* helper_session_new(RemoteHost* host, const HelperToolkit* toolkit,
                                  void* toolkit_data);

/// Frees the UI if one is left, and the record.  Null is allowed.
void helper_session_free(HelperSession* session);

/// Handles every message the host has sent so far.
void helper_session_dispatch(HelperSession* session);

/// One idle call of the UI.  False when the UI wants no more.
bool helper_session_idle(HelperSession* session);

/// The UI asks for another size (its ui:resize, or its toolkit's own
/// size request): told to the host, with UI_READY when it is not sent yet.
void helper_session_size_wish(HelperSession* session, int width, int height);

/// Tells the host the UI cannot be shown, and why, and quits with status 1.
void helper_session_fail(HelperSession* session, const std::string& why);
