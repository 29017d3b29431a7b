#pragma once

// Which controls changed since the last look, for printing the plugin's
// outputs as they change and for a remote peer that follows the controls.
// It compares the values the UI side holds, so it sees every change that
// reached it, whatever made it: the plugin, a MIDI controller, a preset,
// a window or a command.  Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct Control;
struct StateHost;

struct ControlWatch {
  /// Per control of the host's list, in its order: the value last seen.
  struct Seen {
    uint32_t type = 0;
    std::string body;
  };
  std::vector<Seen> seen;
};

/// Take the present values as seen.
void control_watch_reset(ControlWatch* watch, const StateHost* host);

/// The controls whose value changed since the last reset or call (only the
/// plugin's outputs when `outputs_only`), in list order; their new values
/// count as seen.
std::vector<const Control*> control_watch_changes(ControlWatch* watch, const StateHost* host,
                                                  bool outputs_only);
