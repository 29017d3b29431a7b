#pragma once

// One run of bexo-gtk as a user starts it, under the test display and the
// private JACK server, with a home of its own so that presets it saves stay
// out of the user's.

#include "harness/desktop.hpp"
#include "harness/wait_for.hpp"

#include <cstdlib>
#include <string>
#include <vector>

struct GtkRun : ProgramRun {
  explicit GtkRun(const std::vector<std::string>& args,
                  const std::vector<std::string>& extra_env = {}, bool capture = false)
      : ProgramRun(BEXO_GTK_PATH, args, extra_env, capture) {}
};

/// The window of the plugin as bexo-gtk titles it; "" when none appeared.
/// The plugin's window is the one with the role the program gives it.
inline std::string plugin_window(const std::string& title) {
  const std::string window = window_of(title);
  return !window.empty() && text_property(window, "WM_WINDOW_ROLE") == "plugin_ui" ? window : "";
}

/// Whether the pixel is the accent blue that GTK's default theme fills
/// a scale's trough with, up to its value, and marks selected rows with.
inline bool accent_blue(const uint8_t* rgb) {
  return rgb[2] >= 160 && rgb[2] - rgb[0] >= 100 && rgb[2] > rgb[1] + 40;
}

/// Whether the window of this title is gone, or goes within a few seconds.
inline bool window_closes(const std::string& title) {
  return soon([&] { return window_of(title, std::chrono::milliseconds(0)).empty(); });
}

// The filled part of the topmost scale's trough: a band of accent blue three
// to six pixels high with none of it right above or below.  That tells it
// from the thinner focus ring of an entry, and from selected text, whose
// glyphs break the blue.
inline PixelRun scale_fill(const Picture& p) {
  const auto blue_in = [&](int y, int x0, int length) {
    for (int x = x0; x < x0 + length; ++x) {
      if (accent_blue(p.at(x, y))) {
        return true;
      }
    }
    return false;
  };
  for (int y = 1; y < p.height; ++y) {
    const PixelRun top = row_run(p, y, 20, accent_blue);
    if (top.length == 0 || blue_in(y - 1, top.x, top.length)) {
      continue;
    }
    int rows = 1;
    for (; y + rows < p.height; ++rows) {
      const PixelRun next = row_run(p, y + rows, 20, accent_blue);
      if (next.length == 0 || std::abs(next.x - top.x) > 2 ||
          std::abs(next.length - top.length) > 4) {
        break;
      }
    }
    if (rows >= 3 && rows <= 6 && y + rows < p.height && !blue_in(y + rows, top.x, top.length)) {
      return top;
    }
  }
  return {};
}
