#pragma once

// The plugin's output on its way to the UI side: what the plugin sends
// through process_ring comes back at the UI update rate to its UI, the
// host's controls and their widgets; patch messages among it keep the
// property controls current.  What goes the other way is in ui_write.hpp.
// Main thread only.

#include <cstdint>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

struct Control;
struct UiHost;

/// Hand one output of the plugin to its UI, and to the host's controls.
void plugin_ui_deliver(UiHost* host, uint32_t port_index, uint32_t buffer_size, uint32_t protocol,
                       const void* buffer);

/// Show every port control's value and ask the plugin for its properties.
void plugin_ui_start(UiHost* host);

/// Deliver everything the plugin sent through process_ring since the last
/// call.  A message that cannot be read is logged as an error and ends the
/// pass.  Returns true when the plugin reported a new latency, which the
/// audio backend must then be told of.
bool deliver_plugin_output(UiHost* host);

/// The property sink for what the plugin reports; `host` is the UiHost.
/// Stores the value in the property's control and shows it.  Returns 0,
/// also when no control has that URID, or 1 when no memory could be had
/// (the control is shown all the same).
int update_property_value_and_widget(LV2_URID property, const LV2_Atom* value, void* host);

/// The StateHost's control_restored hook; `host` is the UiHost.  Hands a
/// restored port value to the plugin UI and shows the control, without
/// sending it back.
void show_restored_control(void* host, Control* control);

/// A value that the host itself gave a control (a command, a remote peer):
/// the plugin UI hears it as it hears the plugin's own values, and the
/// control is shown, without the value being sent back.
void show_value_set_by_host(UiHost* host, Control* control);
