// Which JACK server a test runs on.  The suites run on both jackd and
// PipeWire's JACK; where JACK leaves a behaviour open and the two differ,
// a test checks what the server it runs on promises.

#pragma once

#include <cstdlib>
#include <string>
#include <vector>

/// True when the test runs on the private PipeWire daemon (bexo-test-env
/// --pipewire), false on a private jackd.
inline bool on_pipewire() {
  return std::getenv("BEXO_PRIVATE_PIPEWIRE") != nullptr;
}

/// What points a program's libjack at the server named `name`:
/// JACK_DEFAULT_SERVER for jackd's libjack, PIPEWIRE_REMOTE for PipeWire's,
/// which takes no JACK server name and connects to the daemon that names.
inline std::vector<std::string> server_environment(const std::string& name) {
  return {"JACK_DEFAULT_SERVER=" + name, "PIPEWIRE_REMOTE=" + name};
}

/// Points this process's own libjack at the server named `name`, as
/// server_environment does for a program.
inline void use_server(const std::string& name) {
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  setenv("PIPEWIRE_REMOTE", name.c_str(), 1);
}
