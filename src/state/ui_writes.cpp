/*
 * Carries values from the UI side into the plugin's ui_ring, keeping a per-port backlog for
 * control changes that did not fit and counting events that did not. send_control_change first
 * flushes the backlog through send_waiting_controls, writes directly only when nothing waits, and
 * otherwise stores the value in its port's slot. num_waiting must always equal the number of set
 * flags in waiting. Refused events raise unreported, which report_lost_events logs and resets.
 */
#include "state/ui_writes.hpp"

#include "engine/message.hpp"
#include "state/state_host.hpp"

#include <zix/ring.h>

namespace {

// The waiting values are made on first need, on the main thread, so that
// a host whose ring never fills never makes them.
void make_backlog(StateHost* host) {
  UiWrites& writes = host->ui_writes;
  // The size check means the vectors are sized to num_ports once, and later calls leave the
  // backlog as it is.
  if (writes.waiting.size() != host->num_ports) {
    writes.waiting.assign(host->num_ports, 0);
    writes.values.assign(host->num_ports, 0.0f);
    writes.num_waiting = 0;
  }
}

ZixStatus write_control(StateHost* host, uint32_t port_index, float value) {
  const ZixStatus status = ring_write_control(host->process.ui_ring, port_index, value);
  // A zero ZixStatus is success, so sent counts only writes the ring accepted.
  if (!status) {
    ++host->ui_writes.sent;
  }
  return status;
}

} // namespace

void send_control_change(StateHost* host, uint32_t port_index, float value) {
  UiWrites& writes = host->ui_writes;
  if (port_index >= host->num_ports) {
    return;
  }
  // The older values go first; while any still waits there is no room.
  if (writes.num_waiting) {
    send_waiting_controls(host);
  }
  // A direct write is tried only when the flush left nothing waiting; if ports still wait, the
  // ring is full and the new value joins the backlog without a try.
  if (!writes.num_waiting && !write_control(host, port_index, value)) {
    return;
  }
  make_backlog(host);
  // A port that already waits keeps one slot: three changes to port 5 while the ring is full leave
  // one value waiting and num_waiting up by one, while coalesced rises by three.
  if (!writes.waiting[port_index]) {
    writes.waiting[port_index] = 1;
    ++writes.num_waiting;
  }
  writes.values[port_index] = value;
  ++writes.coalesced;
}

ZixStatus send_event(StateHost* host, uint32_t port_index, uint32_t size, uint32_t type,
                     const void* body) {
  if (const ZixStatus status =
          ring_write_event(host->process.ui_ring, port_index, size, type, body)) {
    ++host->ui_writes.refused;
    ++host->ui_writes.unreported;
    return status;
  }
  ++host->ui_writes.sent;
  return ZIX_STATUS_SUCCESS;
}

bool event_fits_ring(const StateHost* host, uint32_t size) {
  return event_message_size(size) <= zix_ring_capacity(host->process.ui_ring);
}

void forget_waiting_control(StateHost* host, uint32_t port_index) {
  UiWrites& writes = host->ui_writes;
  // The size check makes this harmless before the backlog was ever made, while waiting is still
  // empty.
  if (port_index < writes.waiting.size() && writes.waiting[port_index]) {
    writes.waiting[port_index] = 0;
    --writes.num_waiting;
  }
}

void send_waiting_controls(StateHost* host) {
  UiWrites& writes = host->ui_writes;
  for (uint32_t i = 0; writes.num_waiting && i < writes.waiting.size(); ++i) {
    if (writes.waiting[i]) {
      // The loop stops at the first refusal, and a flag is cleared only after its value was
      // accepted.
      if (write_control(host, i, writes.values[i])) {
        return; // no more room; the rest waits for the next update
      }
      writes.waiting[i] = 0;
      --writes.num_waiting;
    }
  }
}

void report_lost_events(StateHost* host) {
  UiWrites& writes = host->ui_writes;
  if (writes.unreported == 1) {
    host_log(&host->log, LOG_LEVEL_WARNING, "%s",
             "Lost 1 event from the UI to the plugin: no room in the ring");
  } else if (writes.unreported > 1) {
    host_log(&host->log, LOG_LEVEL_WARNING,
             "Lost %u events from the UI to the plugin: no room in the ring", writes.unreported);
  }
  // Reset on every call, so each report covers only what was refused since the last one.
  writes.unreported = 0;
}
