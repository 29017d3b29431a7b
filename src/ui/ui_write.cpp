#include "ui/ui_write.hpp"

#include "state/atom_check.hpp"
#include "state/atom_dumper.hpp"
#include "state/control.hpp"
#include "state/property.hpp"
#include "state/ui_writes.hpp"
#include "ui/patch_message.hpp"
#include "ui/ui_host.hpp"

#include <cstdio>
#include <cstring>
#include <zix/ring.h>

namespace {

// The dump tells the two directions apart by color: cyan towards the
// plugin.
constexpr int to_plugin_color = 36;

const char* uri_or_empty(const char* uri) {
  return uri ? uri : "";
}

void log_write_failure(UiHost* host, ZixStatus status) {
  host_log(&host->log, LOG_LEVEL_ERROR, "Failed to write to plugin from UI (%s)",
           zix_strerror(status));
}

void write_float(UiHost* host, uint32_t port_index, uint32_t buffer_size, const void* buffer) {
  if (buffer_size != sizeof(float)) {
    log_write_failure(host, ZIX_STATUS_BAD_ARG);
    return;
  }
  float value = 0.0f;
  std::memcpy(&value, buffer, sizeof(value));
  send_control_change(host, port_index, value);
  // The control holds what the plugin is given, for a save made before
  // the audio thread took the value.
  if (Control* control = find_port_control(&host->controls, port_index);
      control && control->is_writable) {
    control_value_set(&control->value, sizeof(value), host->urids.atom_Float, &value);
  }
  ++host->changes;
}

void write_atom(UiHost* host, uint32_t port_index, uint32_t buffer_size, const void* buffer) {
  const auto* atom = static_cast<const LV2_Atom*>(buffer);
  if (buffer_size < sizeof(LV2_Atom) || sizeof(LV2_Atom) + uint64_t{atom->size} != buffer_size) {
    log_write_failure(host, ZIX_STATUS_BAD_ARG);
    return;
  }
  if (is_object_type(&host->atom_types, atom->type)) {
    // The sizes inside come from the UI, and the property walk trusts them.
    if (!atom_is_whole(&host->atom_types, atom)) {
      log_write_failure(host, ZIX_STATUS_BAD_ARG);
      return;
    }
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    inspect_patch_message(host, object, update_property_value, &host->controls);
    // Setting a property changes the state; a MIDI note or a UI's
    // request for news does not.
    if (object->body.otype == host->urids.patch_Set ||
        object->body.otype == host->urids.patch_Put) {
      ++host->changes;
    }
  }
  atom_dumper_dump(host->atom_dumper, stdout, "UI => Plugin", atom, to_plugin_color);
  if (!event_fits_ring(host, atom->size)) {
    // No wait would make room for it: the ring is too small, which the
    // user can change.
    host_log(&host->log, LOG_LEVEL_ERROR,
             "UI event of %u bytes is larger than the ring to the plugin (%u bytes)", buffer_size,
             zix_ring_capacity(host->process.ui_ring));
    return;
  }
  // An event that finds no room is counted, and told of once per update.
  send_event(host, port_index, atom->size, atom->type, LV2_ATOM_BODY_CONST(atom));
}

} // namespace

void plugin_ui_write(UiHost* host, uint32_t port_index, uint32_t buffer_size, uint32_t protocol,
                     const void* buffer) {
  if (port_index >= host->num_ports) {
    host_log(&host->log, LOG_LEVEL_ERROR, "UI wrote to invalid port index %u", port_index);
  } else if (protocol == 0) {
    write_float(host, port_index, buffer_size, buffer);
  } else if (protocol == host->urids.atom_eventTransfer) {
    write_atom(host, port_index, buffer_size, buffer);
  } else {
    // Locked: the plugin and its worker may be mapping new URIs meanwhile.
    host_log(&host->log, LOG_LEVEL_ERROR, "UI wrote with unsupported protocol %u (%s)", protocol,
             uri_or_empty(locked_unmap(host->urid_mapper, protocol)));
  }
}

int apply_control_value(UiHost* host, Control* control, uint32_t size, uint32_t type,
                        const void* body) {
  const uint32_t control_input = host->process.control_input_index;
  const bool send_property =
      !host->ui_updating && control->type == PROPERTY && control_input != UINT32_MAX;
  // A property value is sent as a whole message or not at all; one that
  // cannot be sent is refused before the control takes it.
  const LV2_Atom* set = send_property
                            ? forge_patch_set(&host->forge, &host->urids, host->ui_read_buf,
                                              static_cast<uint32_t>(host->ui_read_buf_size),
                                              control->index, size, type, body)
                            : nullptr;
  if (send_property && !set) {
    host_log(&host->log, LOG_LEVEL_WARNING, "Value of %s is too large to send (%u bytes)",
             lilv_node_as_string(control->symbol.get()), size);
    return 1;
  }

  if (const int status = control_value_set(&control->value, size, type, body)) {
    return status;
  }
  if (host->ui_updating) {
    return 0; // the value came from the plugin
  }
  if (control->type == PORT) {
    if (type == host->urids.atom_Float) {
      const auto value = static_cast<float>(control_value_to_double(&control->value, &host->forge));
      send_control_change(host, control->index, value);
      ++host->changes;
    }
    return 0;
  }
  if (set) {
    plugin_ui_write(host, control_input, static_cast<uint32_t>(sizeof(LV2_Atom) + set->size),
                    host->urids.atom_eventTransfer, set);
  }
  return 0; // without a control input the value is only kept
}
