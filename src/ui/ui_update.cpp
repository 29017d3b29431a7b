#include "ui/ui_update.hpp"

#include "engine/atom_number.hpp"
#include "engine/message.hpp"
#include "state/atom_check.hpp"
#include "state/atom_dumper.hpp"
#include "state/control.hpp"
#include "state/midi_mappings.hpp"
#include "state/property.hpp"
#include "ui/patch_message.hpp"
#include "ui/plugin_ui.hpp"
#include "ui/ui_host.hpp"
#include "ui/ui_write.hpp"

#include <cstdio>
#include <cstring>

namespace {

// The dump tells the two directions apart by color: magenta from the
// plugin.
constexpr int from_plugin_color = 35;

// A plugin tells of a change to its state that no port shows with an
// object of type state:StateChanged.
bool reports_state_change(UiHost* host, const LV2_Atom* atom) {
  return is_object_type(&host->atom_types, atom->type) &&
         atom->size >= sizeof(LV2_Atom_Object_Body) &&
         reinterpret_cast<const LV2_Atom_Object*>(atom)->body.otype ==
             host->urids.state_StateChanged;
}

void show_control(UiHost* host, Control* control) {
  control_hook_call(host->show_control, control);
}

// A plugin UI starts from its own defaults: it is told the values that the
// initial state and the control settings gave the plugin's inputs, which
// nothing else would tell it until they change.  Outputs come from the
// plugin with the next update.
void send_start_value(UiHost* host, const Control* control) {
  if (plugin_ui_exists(host) && host->ports[control->index].flow == FLOW_INPUT) {
    const auto value = static_cast<float>(control_value_to_double(&control->value, &host->forge));
    plugin_ui_port_event(host, control->index, sizeof(value), 0, &value);
  }
}

void log_read_failure(UiHost* host) {
  host_log(&host->log, LOG_LEVEL_ERROR, "%s", "Failed to read message from process ring");
}

// The body of a message of a known type, read into ui_read_buf.  Returns
// 0, or 1 after logging why; a body that does not fit the buffer, or is
// too short for its type, is skipped whole, so that the ring stays in step.
int read_output_body(UiHost* host, const MessageHeader& header) {
  ZixRing* ring = host->process.process_ring;
  const size_t min_size = header.type == EVENT_TRANSFER   ? sizeof(EventTransfer)
                          : header.type == CONTROL_CHANGE ? sizeof(ControlChange)
                          : header.type == MIDI_BINDING   ? sizeof(MidiBindingChange)
                          : header.type == MAPPED_VALUE   ? sizeof(MappedValue)
                                                          : sizeof(LatencyChange);
  if (header.size < min_size || header.size > host->ui_read_buf_size) {
    zix_ring_skip(ring, header.size);
    log_read_failure(host);
    return 1;
  }
  if (zix_ring_read(ring, host->ui_read_buf, header.size) != header.size) {
    log_read_failure(host);
    return 1;
  }
  return 0;
}

void deliver_event(UiHost* host, const void* body, uint32_t size) {
  const uint32_t port_index = read_message_body<EventTransfer>(body).port_index;
  const LV2_Atom* atom = event_transfer_atom(body);
  if (event_body_size(atom->size) > size) {
    log_read_failure(host); // consumed whole: the ring is still in step
    return;
  }
  atom_dumper_dump(host->atom_dumper, stdout, "Plugin => UI", atom, from_plugin_color);
  if (reports_state_change(host, atom)) {
    ++host->changes;
  }
  plugin_ui_deliver(host, port_index, static_cast<uint32_t>(sizeof(LV2_Atom) + atom->size),
                    host->urids.atom_eventTransfer, atom);
}

// The plugin's own UI hears of a property that a controller set as it
// would hear of the plugin's answer: a patch:Set on the plugin's control
// output, where the plugin has one.
void tell_ui_of_property(UiHost* host, const Control* control, uint32_t size, const void* body) {
  const std::vector<ProcessPort>& ports = host->process.ports;
  for (uint32_t i = 0; i < ports.size() && plugin_ui_exists(host); ++i) {
    const ProcessPort& port = ports[i];
    if (port.type == TYPE_EVENT && port.flow == FLOW_OUTPUT && port.is_control_designated) {
      alignas(8) uint8_t buffer[128];
      if (const LV2_Atom* set = forge_patch_set(&host->forge, &host->urids, buffer, sizeof(buffer),
                                                control->index, size, control->value_type, body)) {
        plugin_ui_port_event(host, i, static_cast<uint32_t>(sizeof(LV2_Atom) + set->size),
                             host->urids.atom_eventTransfer, set);
      }
      return;
    }
  }
}

// A value that a MIDI controller gave a control: shown like a value from
// the plugin, and a change of the plugin's state like one the user made.
void deliver_mapped_value(UiHost* host, const MappedValue& mapped) {
  Control* control = midi_target_control(host, mapped.target);
  if (!control) {
    return;
  }
  ++host->changes;
  if (control->type == PORT) {
    plugin_ui_deliver(host, control->index, sizeof(mapped.value), 0, &mapped.value);
    return;
  }
  alignas(8) uint8_t body[8];
  const uint32_t size = atom_number_body(&host->forge, control->value_type, mapped.value, body);
  if (size && control_value_set(&control->value, size, control->value_type, body) == 0) {
    tell_ui_of_property(host, control, size, body);
    show_control(host, control);
  }
}

// A controller that the audio thread bound while a control waited for one.
void deliver_learned_binding(UiHost* host, const MidiBindingChange& change) {
  if (Control* control = midi_mapping_learned(host, change)) {
    show_control(host, control); // which shows its new mapping too
  }
}

// What the periodic update does with one message of process_ring.  Returns
// 0, or 1 when it could not be read and the rest must wait for the next
// update.
int deliver_message(UiHost* host, const MessageHeader& header, bool* latency_changed) {
  if (header.type != CONTROL_CHANGE && header.type != EVENT_TRANSFER &&
      header.type != LATENCY_CHANGE && header.type != MIDI_BINDING && header.type != MAPPED_VALUE) {
    host_log(&host->log, LOG_LEVEL_ERROR, "%s", "Unknown message type in process ring");
    return 1;
  }
  if (read_output_body(host, header)) {
    return 1;
  }
  const void* body = host->ui_read_buf;
  if (header.type == CONTROL_CHANGE) {
    const auto change = read_message_body<ControlChange>(body);
    plugin_ui_deliver(host, change.port_index, sizeof(change.value), 0, &change.value);
  } else if (header.type == EVENT_TRANSFER) {
    deliver_event(host, body, header.size);
  } else if (header.type == MIDI_BINDING) {
    deliver_learned_binding(host, read_message_body<MidiBindingChange>(body));
  } else if (header.type == MAPPED_VALUE) {
    deliver_mapped_value(host, read_message_body<MappedValue>(body));
  } else {
    *latency_changed = true;
  }
  return 0;
}

// Prints "symbol = value" when an output control's value changes; the
// plugin sends outputs at every update, changed or not.
void print_output_change(UiHost* host, const Control* control, uint32_t size, const void* body) {
  if (!control->is_readable || size != sizeof(float)) {
    return;
  }
  float value = 0.0f;
  std::memcpy(&value, body, sizeof(value));
  const bool had_value = control->value.type == host->urids.atom_Float;
  if (had_value && control_value_to_double(&control->value, &host->forge) == value) {
    return;
  }
  std::printf("%s = %f\n", lilv_node_as_string(control->symbol.get()), value);
  std::fflush(stdout);
}

} // namespace

void plugin_ui_deliver(UiHost* host, uint32_t port_index, uint32_t buffer_size, uint32_t protocol,
                       const void* buffer) {
  plugin_ui_port_event(host, port_index, buffer_size, protocol, buffer);
  if (protocol == 0) {
    if (Control* control = find_port_control(&host->controls, port_index)) {
      if (host->print_controls) {
        print_output_change(host, control, buffer_size, buffer);
      }
      control_value_set(&control->value, buffer_size, host->urids.atom_Float, buffer);
      show_control(host, control);
    }
    return;
  }
  const auto* atom = static_cast<const LV2_Atom*>(buffer);
  if (!is_object_type(&host->atom_types, atom->type)) {
    return;
  }
  // The sizes inside come from the plugin, and the property walk trusts
  // them.
  if (!atom_is_whole(&host->atom_types, atom)) {
    // The plugin UI, if any, has it as the plugin sent it; the controls
    // take nothing from it.
    host_log(&host->log, LOG_LEVEL_ERROR, "%s", "Ignoring a malformed object from the plugin");
    return;
  }
  inspect_patch_message(host, reinterpret_cast<const LV2_Atom_Object*>(atom),
                        update_property_value_and_widget, host);
}

void plugin_ui_start(UiHost* host) {
  for (uint32_t i = 0; i < host->num_ports; ++i) {
    if (host->ports[i].type == TYPE_CONTROL) {
      if (Control* control = find_port_control(&host->controls, i)) {
        send_start_value(host, control);
        show_control(host, control);
      }
    }
  }

  // The plugin answers the same patch:Get that a restore has the audio
  // thread send with its properties.
  const uint32_t control_input = host->process.control_input_index;
  if (control_input != UINT32_MAX) {
    plugin_ui_write(host, control_input, sizeof(host->process.get_request),
                    host->urids.atom_eventTransfer, &host->process.get_request);
  }
}

bool deliver_plugin_output(UiHost* host) {
  bool latency_changed = false;
  host->ui_updating = true;
  ZixRing* ring = host->process.process_ring;
  const uint32_t readable = zix_ring_read_space(ring);
  for (uint32_t consumed = 0; consumed < readable;) {
    MessageHeader header{};
    if (zix_ring_read(ring, &header, sizeof(header)) != sizeof(header)) {
      host_log(&host->log, LOG_LEVEL_ERROR, "%s", "Failed to read header from process ring");
      break;
    }
    consumed += sizeof(header) + header.size;
    if (deliver_message(host, header, &latency_changed)) {
      break;
    }
  }
  host->ui_updating = false;
  return latency_changed;
}

int update_property_value_and_widget(LV2_URID property, const LV2_Atom* value, void* data) {
  auto* host = static_cast<UiHost*>(data);
  Control* control = find_property_control(&host->controls, property);
  if (!control) {
    return 0;
  }
  const int status = control_value_set(&control->value, value->size, value->type, value + 1);
  show_control(host, control);
  return status;
}

void show_restored_control(void* data, Control* control) {
  auto* host = static_cast<UiHost*>(data);
  if (plugin_ui_exists(host) && control->type == PORT) {
    const auto value = static_cast<float>(control_value_to_double(&control->value, &host->forge));
    plugin_ui_port_event(host, control->index, sizeof(value), 0, &value);
  }
  const bool updating = host->ui_updating;
  host->ui_updating = true; // a widget moved now must not send the value back
  show_control(host, control);
  host->ui_updating = updating;
}

void show_value_set_by_host(UiHost* host, Control* control) {
  if (control->type == PROPERTY) {
    if (plugin_ui_exists(host) && control->value.type) {
      tell_ui_of_property(host, control, control->value.size, control_value_body(&control->value));
    }
    const bool updating = host->ui_updating;
    host->ui_updating = true;
    show_control(host, control);
    host->ui_updating = updating;
    return;
  }
  show_restored_control(host, control);
}
