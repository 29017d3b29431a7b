#pragma once

// The entry points of the fuzz targets.  Each takes one input of any length
// and returns 0; a fault stops the program (a sanitizer report, or
// fuzz_check when the host is left inconsistent).  libFuzzer's programs
// call one each, the replay test calls all of them in one process.

#include <cstddef>
#include <cstdint>

/// Raw bytes in ui_ring, then the audio thread's pass over it.
int fuzz_ui_ring(const uint8_t* data, size_t size);
/// Raw bytes in process_ring, then the main thread's delivery (with the dumper).
int fuzz_process_ring(const uint8_t* data, size_t size);
/// A hostile plugin UI's port writes.
int fuzz_ui_write(const uint8_t* data, size_t size);
/// What a UI process's helper sends the host over its socket.
int fuzz_ui_process(const uint8_t* data, size_t size);
/// Patch inspection and the atom dumper on one atom.
int fuzz_atoms(const uint8_t* data, size_t size);
/// An event output as a faulty plugin leaves it, walked after the run.
int fuzz_event_buffer(const uint8_t* data, size_t size);
/// "symbol=value" settings of the -c option.
int fuzz_control_setting(const uint8_t* data, size_t size);
/// Events of the MIDI control input, or a saved state's mapping text.
int fuzz_midi_control(const uint8_t* data, size_t size);
/// Lines of text commands, as a script or a terminal sends them.
int fuzz_command(const uint8_t* data, size_t size);
/// What an OSC peer sends, as a datagram and as a stream.
int fuzz_osc(const uint8_t* data, size_t size);

/// Keeps the host's dump output and libFuzzer's own apart: standard output
/// goes to /dev/null.  The fuzzer programs call it once, before any input.
void fuzz_quiet_stdout();
