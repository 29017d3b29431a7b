#pragma once

// The plugin's own UI, hosted through suil inside a parent widget that the
// front end provides.  Main thread only.

#include "ui/ui_process.hpp"

#include <cstdint>
#include <lilv/lilv.h>

struct UiHost;

/// Make the suil host and instantiate the chosen UI (`host->ui`) for the
/// front end's widget type `container_type`, inside `parent`.  Sets
/// `ui_host`, and `ui_instance` when suil could instantiate the UI (nothing
/// is logged when it could not: the front end shows the generic panel).
/// An external UI (see external_ui.hpp) gets no parent and is loaded as it
/// is, whatever the container type; a UI of the container's own type is
/// loaded without a wrapper.
void plugin_ui_create(UiHost* host, const char* container_type, void* parent);

/// Start the chosen UI, one that runs apart (`host->ui_runs_apart`), in a
/// UI process, its window inside the X window `parent`.  Sets
/// `ui_process` and returns 0 with the UI's window and size wish in
/// `*ready`, or returns 1 after logging why.
int plugin_ui_start_process(UiHost* host, unsigned long parent, UiProcessHooks hooks,
                            UiReady* ready);

/// Serve the UI process, if there is one: what it sent, and whether it
/// still answers.  When it ended, its `ended` hook is called and it is
/// freed.
/// The periodic update calls it, and a front end whenever its socket has
/// something to read.
void plugin_ui_serve_process(UiHost* host);

/// End the UI process, if there is one, without calling its hooks: the
/// host closes, or the front end drops the UI's window.
void plugin_ui_end_process(UiHost* host);

/// Whether the plugin's own UI is shown, in this process or its own.
bool plugin_ui_exists(const UiHost* host);

/// Hand the plugin's UI, wherever it runs, a value of the plugin's.
void plugin_ui_port_event(UiHost* host, uint32_t port_index, uint32_t buffer_size,
                          uint32_t protocol, const void* buffer);

/// Tell the plugin's UI that the front end resized its window, in the
/// display's pixels: through its resize interface in this process, or its
/// own process.
void plugin_ui_window_resized(UiHost* host, int width, int height);

/// Tell the user that the chosen UI could not be made, when the front end
/// shows the generic panel instead; nothing when no UI was chosen or the
/// generic panel was asked for.
void warn_without_plugin_ui(UiHost* host);

/// Let a UI that runs without a wrapper of suil's do its periodic work
/// (its idle interface), as the periodic update does; nothing for any
/// other UI, or once the UI said it was closed.
void plugin_ui_idle(UiHost* host);

/// Whether the UI lets the user resize it: false without a UI, and for a
/// UI that lists `ui:fixedSize` or `ui:noUserResize` as optional features.
bool plugin_ui_resizable(LilvWorld* world, const LilvUI* ui);

/// The index of the port with this symbol, or UINT32_MAX: the port-index
/// function that suil hands to plugin UIs.
uint32_t port_index_by_symbol(UiHost* host, const char* symbol);
