#pragma once

// bexo-cli's front end: the record it keeps beside the Host.

#include "cli/command_line.hpp"
#include "command/control_watch.hpp"

#include <string>
#include <vector>

struct Host;
struct OscServer;

struct CliApp {
  CliCommandLine line;
  bool quit = false;              ///< The run is to end (gui_close was called).
  bool monitoring = false;        ///< Output controls are printed as they change.
  ControlWatch outputs;           ///< The output values last printed.
  bool reading = true;            ///< The standard input has not ended.
  std::string partial;            ///< A script's line not ended yet.
  bool dropping = false;          ///< The line being read is too long: it is dropped.
  std::vector<std::string> lines; ///< Whole lines read, not run yet.
  OscServer* osc = nullptr;       ///< The OSC server, when one was asked for.
};

/// The front end's record of `host`.
CliApp* cli_app(Host* host);
