#pragma once

// Opening the plugin: the one fixed sequence that turns a configured Host
// into an open one, ready to be activated, the same for both programs and
// every test.  A step that fails logs why and leaves what it made in
// place, for host_close to release or for the process's end.

struct Host;

/// The results of host_open other than 0.
enum HostOpenStatus : int {
  HOST_OPEN_BAD_OPTION = -1,  ///< A size option is beyond any sane value
  HOST_OPEN_NO_PLUGIN = -2,   ///< State unreadable, nothing picked, plugin not installed
  HOST_OPEN_NO_MEMORY = -3,   ///< No memory for the port buffers, the rings or the UI's buffer
  HOST_OPEN_NO_UI = -5,       ///< The UI asked for is missing or cannot be hosted
  HOST_OPEN_NO_AUDIO = -6,    ///< The audio backend could not be opened
  HOST_OPEN_NO_FEATURES = -7, ///< No memory for the feature list
  HOST_OPEN_BAD_FEATURE = -8, ///< The plugin requires a feature that is not offered
  HOST_OPEN_NO_INSTANCE = -9, ///< The plugin could not be instantiated
  HOST_OPEN_BAD_PORT = -10,   ///< A mandatory port is of no known kind
  HOST_OPEN_NO_SESSION = -11, ///< The session manager refused the program or sent no open
  HOST_OPEN_QUIT = -12,       ///< A signal ended the program before the plugin was chosen
  HOST_OPEN_NAME_TAKEN = -13, ///< The JACK name the exact-name option asks for is taken
};

/// Open the plugin named by `arg` (a plugin, preset or state URI, or a state
/// file path; none lets the front end pick a plugin); in a session
/// (session.hpp), the session manager's open decides first.  In order: the
/// world and vocabulary; the plugin, its initial state, its UI, the
/// process state, the workers and the ports; the audio backend (the one in
/// `host->audio`, or JACK's when none was chosen), which fixes the sample
/// rate, block length and MIDI buffer size; then the controls, the ring
/// size and update rate, the options and feature list, the instance, its
/// buffers and rings, the initial state, the command line's control
/// settings, and each port's connection.  Needs `frontend` set, and
/// `backend` unless an audio backend was chosen.  Returns 0 or a
/// HostOpenStatus.  A front end may let the process
/// end after a failure without host_close.
int host_open(Host* host, const char* arg);
