#pragma once

// How the ui_process target's input becomes what the helper sends: one
// flags byte for the whole run, then steps that each add bytes to the
// helper's stream (a well-formed message of a type the helper may send, a
// message of any type and body, raw bytes, or a long body) and may give the
// host its turn or the audio thread a cycle.

#include "fuzz_host.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

struct Host;

namespace ui_process_fuzz {

struct Step {
  size_t end; ///< Of the step's bytes in the stream.
  bool turn;  ///< The host reads after the step's bytes were sent.
  bool serve; ///< Through plugin_ui_serve_process, else ui_process_read.
  bool cycle; ///< The audio thread runs after the host's turn.
};

struct Script {
  bool shut;         ///< The helper shuts its end for writing at the end.
  bool hook_frees;   ///< The ended hook frees the process itself.
  bool final_serves; ///< The last turns go through plugin_ui_serve_process.
  std::vector<uint8_t> stream;
  std::vector<Step> steps;
};

/// The whole input as a script, for the plugin of `host`: its ports are
/// the ones a write mostly names.
Script read_script(FuzzInput& input, const Host& host);

} // namespace ui_process_fuzz
