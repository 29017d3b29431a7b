// A PipeWire daemon of the tests' own, for running the programs on
// PipeWire's JACK as most desktops do.

#pragma once

#include <string>
#include <sys/types.h>

/// The daemon (its stock configuration and dummy driver, clocked as the
/// private jackd is: 48 kHz, 256 frames), and WirePlumber as its session
/// manager on a session bus of its own, with every device monitor off so
/// that nothing of the machine's (sound cards, cameras, Bluetooth) is
/// touched.  All three live in one runtime directory of their own, which
/// also holds their logs and configuration.  Destroying it stops them and
/// removes the directory.
struct PrivatePipeWire {
  pid_t daemon = -1;
  pid_t session_bus = -1;
  pid_t session_manager = -1;
  std::string dir;

  PrivatePipeWire() = default;
  PrivatePipeWire(const PrivatePipeWire&) = delete;
  PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;
  ~PrivatePipeWire();
};

/// Starts `pipewire` and points this process's environment at it, as pw-jack
/// does: XDG_RUNTIME_DIR and XDG_CONFIG_HOME at its directory, libjack at
/// PipeWire's, no D-Bus session of the user's.  The command finds the
/// directory in BEXO_PRIVATE_PIPEWIRE and the daemon's pid in
/// BEXO_PRIVATE_PIPEWIRE_PID.  Returns true once the session manager has
/// published the "default" metadata that JACK's metadata needs; false, with
/// the logs on standard error, when a part did not start within 15 s.
bool private_pipewire_start(PrivatePipeWire* pipewire);
