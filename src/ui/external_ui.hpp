#pragma once

// Plugin UIs that open a window of their own instead of a widget to embed:
// the de-facto external-UI extension, in its kxstudio form and in the older
// form many plugins still ask for.  The UI's "widget" is a small table of
// functions; the host shows it, runs it from the periodic update and is
// told through its own table when the user closed the window.  Main thread
// only.

#include <lilv/lilv.h>
#include <lv2/ui/ui.h>
#include <string>

struct UiHost;

inline constexpr char external_ui_kx_type[] = "http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget";
inline constexpr char external_ui_kx_host[] = "http://kxstudio.sf.net/ns/lv2ext/external-ui#Host";
inline constexpr char external_ui_old_type[] = "http://lv2plug.in/ns/extensions/ui#external";
inline constexpr char external_ui_old_host[] = "http://nedko.arnaudov.name/lv2/external_ui/";

/// What an external UI hands the host as its widget.
struct ExternalUiWidget {
  void (*run)(ExternalUiWidget* widget);
  void (*show)(ExternalUiWidget* widget);
  void (*hide)(ExternalUiWidget* widget);
};

/// What the host hands an external UI as the data of both host features.
struct ExternalUiHostFeature {
  void (*ui_closed)(LV2UI_Controller controller);
  const char* plugin_human_id;
};

/// The host's side of an external UI.
struct ExternalUi {
  ExternalUiHostFeature feature; ///< ui_closed set by external_ui_init.
  std::string human_id;          ///< What plugin_human_id points to.
  ExternalUiWidget* widget;      ///< Once the UI is instantiated.
  bool visible;                  ///< Shown and not closed or hidden since.
  bool closed;                   ///< The user closed it; not yet handled.
};

/// Whether `ui` is an external UI; if so, stores its type (one of the
/// UI's own class nodes) in `type`.
bool ui_is_external(const LilvUI* ui, const LilvNode** type);

/// Whether `uri` is one of the external-UI widget types.
bool is_external_ui_type(const char* uri);

/// Fill the host feature's data, naming the plugin `human_id` (the UIs
/// use it as their window's title).
void external_ui_init(ExternalUi* ui, const char* human_id);

/// Whether the host runs an external UI.
bool external_ui_exists(const UiHost* host);

/// Show the UI's window (again), or hide it.  Nothing without an external UI.
void external_ui_show(UiHost* host);
void external_ui_hide(UiHost* host);

/// Call the UI's run function while it is shown, as the periodic update
/// does; returns true when the user closed the window since the last call
/// (once: the UI is then no longer shown or run until shown again).
bool external_ui_run(UiHost* host);
