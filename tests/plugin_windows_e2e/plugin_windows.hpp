#pragma once

// What the tests of plugin UIs in windows share: the two programs they
// run, each with its options; finding a program's main window and the
// UI's window inside it; the fixtures' gain as their UIs show it and the
// plugin plays it; and a saved state to start from.

#include "harness/desktop.hpp"
#include "harness/files.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

struct Program {
  const char* name; ///< Also what its screenshots' names start with.
  const char* path;
  std::vector<std::string> options;
  /// The update rate the options ask for; 0 for the program's own choice,
  /// the display's refresh rate within 1 to 60 Hz.
  float update_rate;
};

inline const Program programs[] = {
    {"bexo-gtk", BEXO_GTK_PATH, {"-r", "20"}, 20.0f},
    {"bexo-qt", BEXO_QT_PATH, {}, 0.0f},
};

// For GoogleTest's messages, which would show the bytes of the struct.
inline void PrintTo(const Program& program, std::ostream* out) {
  *out << program.name;
}

inline std::string program_name(const testing::TestParamInfo<Program>& info) {
  return info.param.name[5] == 'g' ? "BexoGtk" : "BexoQt";
}

inline std::vector<std::string> arguments(const Program& program, const std::string& argument) {
  std::vector<std::string> args = program.options;
  args.push_back(argument);
  return args;
}

/// The program's own top-level window of this title; "" when none showed.
/// A plugin's external UI takes the same title, from the same name.
std::string main_window(pid_t pid, const std::string& title);

/// The window of the plugin's UI: one of those `candidates` lists that
/// another X client than the program's main window `main` made (the UIs
/// open connections of their own) and that `is_it` accepts.  Its id in
/// decimal, or "" when none showed.
std::string plugin_ui_window(const std::string& main,
                             const std::function<std::vector<std::string>()>& candidates,
                             const std::function<bool(const std::string&)>& is_it);

/// The plugin UI's window inside the main window `main` that `is_it`
/// accepts (see plugin_ui_window), or "".
std::string ui_inside(const std::string& main,
                      const std::function<bool(const std::string&)>& is_it);

/// Whether the window is shown and at least 200 by 100: a real plugin's UI
/// rather than a window of a toolkit's own around it.
bool large_and_shown(const std::string& window);

/// Moves the program's main window to the right of the plugin's window,
/// both having opened at the screen's corner, so that clicks and pictures
/// of each reach that one.  The main window moves, not the plugin's: a UI
/// may well put its window back where it wants it once it is shown.
void set_apart(const std::string& main, const std::string& plugin);

/// Whether the window carries the X property, as the fixtures' UIs mark
/// their windows.
std::function<bool(const std::string&)> marked(const std::string& property);

/// Whether the fixture's UI shows the gain `text` ("%.3f"), or does so
/// within a few seconds.
bool shows_gain(const std::string& ui, const std::string& text);

/// Whether the plugin's UI drew into its window: a window it has not drawn
/// into holds its background, a color or a few, or, once uncovered (see
/// set_apart), still what covered it: the `covering` window's picture,
/// from the corner where both opened.
bool drawn(const std::string& window, const std::string& covering = "");

/// The fixtures' gain, whose JACK ports are "in" and "out", plays its
/// input times `gain`.
void expect_fixture_plays(const std::string& client, float gain);

/// Whether the fixture's gain comes to play its input times `gain` within
/// a few seconds: a UI in a process of its own shows a value it set before
/// the plugin, across the socket, has it.
bool fixture_comes_to_play(const std::string& client, float gain);

/// A folder holding the plugin's state as the programs save it, with the
/// gain at `gain`, which lilv reads back, as the programs will.
void write_saved_state(const TempDir& dir, const std::string& plugin, float gain);
