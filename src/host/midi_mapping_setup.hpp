#pragma once

// The MIDI mappings a run starts with: those saved with the state it starts
// from, then the command line's, each replacing what it overlaps
// (engine/midi_map.hpp).  Part of opening the host.

#include <lilv/lilv.h>

struct Host;

/// Check the form of every --midi-map option before anything is opened.
/// Returns 0, or HOST_OPEN_BAD_OPTION after logging the first bad one.
int check_midi_map_options(Host* host);

/// Make the MIDI targets of the controls, take the mappings saved with
/// `initial_state` (when it came from a file; a mapping that no longer fits
/// the plugin is left out with a warning) and those of the options, and
/// give them to the audio thread.  Returns 0, or HOST_OPEN_BAD_OPTION after
/// logging an option that names a control the plugin lacks or one that no
/// controller can drive.
int take_start_mappings(Host* host, const LilvState* initial_state);
