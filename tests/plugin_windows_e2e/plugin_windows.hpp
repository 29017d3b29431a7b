#pragma once

// What the plugin-window tests share: the two programs they run, each with
// its options, and finding a program's main window and the plugin UI's
// window on the test display.

#include "harness/desktop.hpp"
#include "harness/wait_for.hpp"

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
inline std::string main_window(pid_t pid, const std::string& title) {
  std::string found;
  soon(
      [&] {
        for (const std::string& window : windows_of_pid(pid, 0ms)) {
          if (window_name(window) == title) {
            found = window;
          }
        }
        return !found.empty();
      },
      15s);
  return found;
}

/// The window of the plugin's UI: one of those `candidates` lists that
/// another X client than the program's main window `main` made (the UIs
/// open connections of their own) and that `is_it` accepts.  Its id in
/// decimal, or "" when none showed.
inline std::string plugin_ui_window(const std::string& main,
                                    const std::function<std::vector<std::string>()>& candidates,
                                    const std::function<bool(const std::string&)>& is_it) {
  std::string found;
  soon(
      [&] {
        for (const std::string& window : candidates()) {
          if (!same_client(window, main) && is_it(window)) {
            found = std::to_string(std::stoul(window, nullptr, 0));
            return true;
          }
        }
        return false;
      },
      10s);
  return found;
}

/// Whether the window carries the X property, as the fixtures' UIs mark
/// their windows.
inline std::function<bool(const std::string&)> marked(const std::string& property) {
  return [property](const std::string& window) { return has_property(window, property); };
}
