/*
 * Helpers for the plugin-window tests, built on the desktop and JACK harnesses. They find a
 * program's windows by polling with soon, tell a plugin UI's window apart from the program's own
 * by its X client, judge whether a window was drawn into from a captured picture, check the played
 * gain on live JACK ports, and write a preset folder for the programs to start from.
 */
#include "plugin_windows.hpp"

#include "harness/jack_world.hpp"
#include "harness/played_gain.hpp"
#include "harness/saved_values.hpp"
#include "harness/wait_for.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

using namespace std::chrono_literals;

// Every top-level window of the process is checked on each poll, so when several share the title
// the last one listed wins.
std::string main_window(pid_t pid, const std::string& title) {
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

std::string plugin_ui_window(const std::string& main,
                             const std::function<std::vector<std::string>()>& candidates,
                             const std::function<bool(const std::string&)>& is_it) {
  std::string found;
  soon(
      [&] {
        for (const std::string& window : candidates()) {
          if (!same_client(window, main) && is_it(window)) {
            // Base 0 lets stoul accept either a hexadecimal "0x…" id or a decimal one; both come
            // out as decimal.
            found = std::to_string(std::stoul(window, nullptr, 0));
            return true;
          }
        }
        return false;
      },
      10s);
  return found;
}

std::string ui_inside(const std::string& main,
                      const std::function<bool(const std::string&)>& is_it) {
  return plugin_ui_window(
      main, [&] { return descendants_of(main); }, is_it);
}

bool large_and_shown(const std::string& window) {
  const Geometry g = geometry_of(window);
  return viewable(window) && g.width >= 200 && g.height >= 100;
}

// The main window's top-left goes 40 pixels right of the plugin window's right edge and 40 below
// its top.
void set_apart(const std::string& main, const std::string& plugin) {
  const Geometry g = geometry_of(plugin);
  move_window(main, g.x + g.width + 40, g.y + 40);
}

std::function<bool(const std::string&)> marked(const std::string& property) {
  return [property](const std::string& window) { return has_property(window, property); };
}

bool shows_gain(const std::string& ui, const std::string& text) {
  return soon([&] { return text_property(ui, "BEXO_TEST_GAIN") == text; });
}

bool drawn(const std::string& window, const std::string& covering) {
  const Picture picture = capture(window);
  const Picture cover = covering.empty() ? Picture{} : capture(covering);
  std::set<uint32_t> colors;
  int points = 0;
  int as_covered = 0;
  // Every second pixel in each direction is sampled; only samples inside the covering picture
  // count towards points.
  for (int y = 0; y < picture.height; y += 2) {
    for (int x = 0; x < picture.width; x += 2) {
      const uint8_t* p = picture.at(x, y);
      colors.insert(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
      if (x < cover.width && y < cover.height) {
        ++points;
        as_covered += std::equal(p, p + 3, cover.at(x, y)) ? 1 : 0;
      }
    }
  }
  // Both must hold: at least 16 distinct RGB colors, and no more than half the compared samples
  // equal to the covering window's.
  return colors.size() >= 16 && as_covered <= points / 2;
}

void expect_fixture_plays(const std::string& client, float gain) {
  expect_plays_times(client, gain, "in", "out");
}

// One look at a tenth of a second of what the plugin plays.
bool plays_times_now(const std::string& client, float gain) {
  using namespace std::chrono_literals;
  Source source(1, 0);
  Sink sink(1, 0);
  // Any failure to set up ports returns false rather than failing the test, so
  // fixture_comes_to_play's polling can retry.
  if (!source.ok() || !sink.ok() || !source.activate() || !sink.activate() ||
      !connect_ports(source.client, source.audio_name(0), client + ":in") ||
      !connect_ports(sink.client, client + ":out", sink.audio_name(0))) {
    return false;
  }
  sink.check_stream(0, 0, gain);
  // Passes only once more than 4800 frames were checked within 2 s, polled every 10 ms, and none
  // of them was bad.
  return wait_for([&] { return sink.checked_frames(0) > 4800; }, 2s, 10ms) &&
         sink.bad_frames(0) == 0;
}

bool fixture_comes_to_play(const std::string& client, float gain) {
  return soon([&] { return plays_times_now(client, gain); });
}

void write_saved_state(const TempDir& dir, const std::string& plugin, float gain) {
  const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                               "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
  std::ofstream(dir.file("manifest.ttl"))
      << prefixes << "<state.ttl> a pset:Preset ;\n  lv2:appliesTo <" << plugin
      << "> ;\n  rdfs:seeAlso <state.ttl> .\n";
  std::ofstream(dir.file("state.ttl"))
      << prefixes << "<> a pset:Preset ;\n  lv2:appliesTo <" << plugin
      << "> ;\n  lv2:port [ lv2:symbol \"gain\" ; pset:value " << gain << " ] .\n";
  // A fatal assertion in a void helper; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop.
  ASSERT_EQ(saved_port_value(dir.file("state.ttl")), gain);
}
