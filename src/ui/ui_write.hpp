#pragma once

// What the UI side sends the plugin: a plugin UI's port writes, checked
// before they are queued, and the values the host's own controls set.
// Patch messages on their way keep the property controls current.  Main
// thread only.

#include <cstdint>

struct Control;
struct UiHost;

/// What the plugin UI wrote (suil's port write function calls this):
/// validate it and queue it for the plugin.  A write to a port that does
/// not exist, of the wrong size or with an unsupported protocol is logged as
/// an error and dropped.  When ui_ring is full a control value waits for
/// room (see send_control_change) and an event is refused and counted (see
/// send_event).
void plugin_ui_write(UiHost* host, uint32_t port_index, uint32_t buffer_size, uint32_t protocol,
                     const void* buffer);

/// Store a value in a control and, unless it came from the plugin (during
/// an update), send it to the plugin; a port's value that finds ui_ring
/// full waits for room (see send_control_change).  Returns 0, or 1 when the
/// value could not be stored (no memory for it) or, for a property, is too
/// large to send (a warning says so; nothing is stored or sent then).
int apply_control_value(UiHost* host, Control* control, uint32_t size, uint32_t type,
                        const void* body);
