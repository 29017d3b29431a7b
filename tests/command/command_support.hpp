#pragma once

// What the command tests share: the fixture plugins' URIs, a home of the
// program's own (a save must never reach the user's), a working directory
// that a test may change for a while, and a record of every control's value
// and of what waits in ui_ring, to show that a refusal changed nothing.

#include "harness/files.hpp"
#include "harness/host_rig.hpp"
#include "harness/ring_messages.hpp"
#include "state/control.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr char params_uri[] = "urn:bexo:test:params";
inline constexpr char controls_uri[] = "urn:bexo:test:controls";

/// HOME at a temporary directory for the whole program, made before any
/// test runs and removed when the program ends.
inline const std::string& command_test_home() {
  static const TempDir home;
  static const bool set = setenv("HOME", home.path().c_str(), 1) == 0;
  (void)set;
  return home.path();
}
[[maybe_unused]] inline const std::string& command_test_home_at_start = command_test_home();

/// The working directory is `dir` while this lives.
class ScopedCwd {
public:
  explicit ScopedCwd(const std::string& dir) : saved(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  ~ScopedCwd() {
    std::error_code error;
    std::filesystem::current_path(saved, error);
  }

private:
  std::filesystem::path saved;
};

/// Every control's value as the UI side holds it (type and body bytes),
/// and the values the audio thread runs the plugin with.
struct HostValues {
  std::vector<std::pair<uint32_t, std::string>> controls;
  std::vector<float> ports;

  bool operator==(const HostValues&) const = default;
};

inline HostValues host_values(const Host& host) {
  HostValues values;
  for (const ControlPtr& control : host.controls.controls) {
    const ControlValue& value = control->value;
    values.controls.emplace_back(
        value.type, std::string(static_cast<const char*>(control_value_body(&value)), value.size));
  }
  values.ports = host.process.control_values;
  return values;
}

/// Every message now waiting in ui_ring, taken out of it.
inline std::vector<RingMessage> sent_to_plugin(HostRig& rig) {
  return read_ring_messages(rig.host.process.ui_ring);
}
