#pragma once

// bexo-gtk's "MIDI Controls" window: every MIDI mapping of the run, each
// with a button that removes it, and below them a way to learn one that
// needs no panel (with the plugin's own UI shown): choose a control, press
// "Learn", move the controller.  Main thread only.

struct Host;

/// "win.midi-controls": present the window, made first when there is none.
void show_midi_controls_dialog(Host* host);

/// Bring the window, if it is open, up to date with the host's mappings.
void refresh_midi_controls_dialog(Host* host);
