#pragma once

// bexo-cli's command line: bexo-gtk's options less those of a window, the
// one plugin-or-state argument, and the options of a program without one.
// Statuses: 0 for success, 1 after printing why on the standard error
// stream.

#include <string>
#include <vector>

struct HostOptions;

/// What bexo-cli's own options ask for, beside the host's options.
struct CliCommandLine {
  std::string argument;               ///< The plugin or state to open; empty for none.
  std::vector<std::string> controls;  ///< Each --control's "SYMBOL=VALUE", in order.
  std::vector<std::string> midi_maps; ///< Each --midi-map's mapping, in order.
  bool exit_on_eof = false;           ///< The end of standard input ends the program.
  bool answered = false;              ///< --help or --version was answered: run nothing.
};

/// Read the arguments into `line` and `options` (the texts of the host's
/// option arrays stay `line`'s; see cli_options_arrays).  Answers --help
/// and --version on the standard output stream.  Returns 0, or 1 after
/// printing why an argument is wrong.
int cli_read_command_line(int argc, char** argv, CliCommandLine* line, HostOptions* options);

/// Point the host's option arrays at the texts of `line` (the arrays are
/// the host's to free).  Returns 0, or 1 when no memory could be had.
int cli_options_arrays(CliCommandLine* line, HostOptions* options);
