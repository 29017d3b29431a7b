// Plugin UIs that live in windows, in both programs, driven as a user
// drives them under the test display and the private JACK server: an X11 UI
// inside the main window, an external UI in a window of its own beside it.
// The fixtures' UIs (tests/fixtures/x11ui and extui) publish what they saw
// as properties of their own windows; what the plugin plays is checked
// frame by frame on its JACK output.  Screenshots go to the build's
// artifacts directory.

#include "harness/desktop.hpp"
#include "harness/files.hpp"
#include "harness/jack_world.hpp"
#include "harness/played_gain.hpp"
#include "harness/saved_values.hpp"
#include "harness/wait_for.hpp"
#include "plugin_windows.hpp"
#include "session_e2e/close_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

/// The update rate the program says it runs at, from its log.
float update_rate_of(const ProgramRun& run) {
  constexpr char key[] = "Update rate: ";
  std::string output;
  soon([&] {
    output = run.output();
    return output.find(key) != std::string::npos;
  });
  const size_t at = output.find(key);
  return at == std::string::npos ? 0.0f
                                 : std::strtof(output.c_str() + at + sizeof(key) - 1, nullptr);
}

class PluginWindows : public testing::TestWithParam<Program> {};

// Started on a saved state, the UI shows the saved gain while the plugin
// plays it; the program drives the UI's idle interface; a click in the UI
// sets the gain; and the window is fixed or follows the user's resizing as
// the UI declares (ui:noUserResize and ui:fixedSize, or ui:resize).
TEST_P(PluginWindows, AnX11UiLivesInsideTheMainWindowStartsFromTheSavedGainAndSizesAsItSays) {
  const Program& program = GetParam();
  struct Case {
    const char* plugin;
    const char* title; ///< The plugin's name: the window's title and the JACK client's name.
    bool fixed;
  };
  const Case cases[] = {
      {"urn:bexo:test:x11ui-fixed", "Bexo Test X11 UI (Fixed)", true},
      {"urn:bexo:test:x11ui-resizable", "Bexo Test X11 UI (Resizable)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    TempDir state;
    ASSERT_NO_FATAL_FAILURE(write_saved_state(state, c.plugin, 0.5f));
    ProgramRun run(program.path, arguments(program, state.path()), {}, true);
    ASSERT_GT(run.pid, 0);
    const std::string main = main_window(run.pid, c.title);
    ASSERT_FALSE(main.empty()) << run.output();
    const std::string ui = ui_inside(main, marked("BEXO_TEST_IDLE"));
    ASSERT_FALSE(ui.empty()) << "no window of the UI's inside the main window";
    EXPECT_TRUE(soon([&] { return viewable(ui); })) << "the UI's window is not shown";

    EXPECT_TRUE(shows_gain(ui, "0.500")) << "the UI was not told the saved gain";
    expect_fixture_plays(c.title, 0.5f);
    const long idle = number_property(ui, "BEXO_TEST_IDLE");
    EXPECT_TRUE(soon([&] { return number_property(ui, "BEXO_TEST_IDLE") > idle; }))
        << "nothing calls the UI's idle interface";

    EXPECT_EQ(fixed_size(main), c.fixed);
    // The user drags the window larger; a width the clicks below divide
    // exactly, so that the gain they set is one the played frames show
    // exactly.
    const Geometry window_before = geometry_of(main);
    const Geometry ui_before = geometry_of(ui);
    const int wider = 200 + (4 - (ui_before.width + 200) % 4) % 4;
    const int higher = 100;
    resize_window(main, window_before.width + wider, window_before.height + higher);
    ASSERT_TRUE(soon([&] { return geometry_of(main).width == window_before.width + wider; }))
        << "the window was not resized";
    if (c.fixed) {
      // The UI is idled from the program's loop: twice more, and the loop
      // has handled the resizing.
      const long now = number_property(ui, "BEXO_TEST_IDLE");
      ASSERT_TRUE(soon([&] { return number_property(ui, "BEXO_TEST_IDLE") > now + 1; }));
      const Geometry g = geometry_of(ui);
      EXPECT_EQ(g.width, ui_before.width) << "a UI of a fixed size was stretched";
      EXPECT_EQ(g.height, ui_before.height) << "a UI of a fixed size was stretched";
    } else {
      EXPECT_TRUE(soon([&] {
        const Geometry g = geometry_of(ui);
        return g.width == ui_before.width + wider && g.height == ui_before.height + higher;
      })) << "the UI's window did not grow with the window: "
          << geometry_of(ui).width << "x" << geometry_of(ui).height << " from " << ui_before.width
          << "x" << ui_before.height;
    }

    const Geometry g = geometry_of(ui);
    ASSERT_EQ(g.width % 4, 0);
    click(ui, g.width * 3 / 4, g.height / 2);
    EXPECT_TRUE(shows_gain(ui, "1.500")) << "the click did not reach the UI";
    expect_fixture_plays(c.title, 1.5f);
    screenshot(main, std::string(program.name) + (c.fixed ? "-x11ui-fixed" : "-x11ui-resizable"),
               BEXO_ARTIFACTS_DIR);
    EXPECT_EQ(run.terminate(), 0) << run.output();
  }
}

// The external UI's window opens beside the main window, which shows the
// panel that tells of it; started on a saved state, the UI shows the saved
// gain while the plugin plays it; the program runs the UI at its update
// rate; a click in it sets the gain; the panel's button shows it again
// once it is gone; and when the user closes it the run ends, as when the
// main window is closed.
TEST_P(PluginWindows, AnExternalUiRunsInItsOwnWindowComesBackFromThePanelAndItsCloseEndsTheRun) {
  const Program& program = GetParam();
  struct Case {
    const char* plugin;
    const char* title; ///< The plugin's name: both windows' title and the JACK client's name.
    const char* screenshot;
  };
  const Case cases[] = {
      {"urn:bexo:test:extui", "Bexo Test External UI", "-external-ui-panel"},
      {"urn:bexo:test:extui-old", "Bexo Test External UI (Old)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    TempDir state;
    ASSERT_NO_FATAL_FAILURE(write_saved_state(state, c.plugin, 0.5f));
    ProgramRun run(program.path, arguments(program, state.path()), {}, true);
    ASSERT_GT(run.pid, 0);
    const std::string main = main_window(run.pid, c.title);
    ASSERT_FALSE(main.empty()) << run.output();
    const std::string ui = plugin_ui_window(main, top_level_windows, marked("BEXO_TEST_RUNS"));
    ASSERT_FALSE(ui.empty()) << "no window of the UI's own";
    EXPECT_EQ(window_name(ui), c.title) << "the UI was not given the plugin's name";
    set_apart(main, ui);
    EXPECT_LT(geometry_of(main).width, 600)
        << "the generic panel instead of the one about the UI's window";
    if (c.screenshot) {
      screenshot(main, program.name + std::string(c.screenshot), BEXO_ARTIFACTS_DIR);
    }
    EXPECT_TRUE(shows_gain(ui, "0.500")) << "the UI was not told the saved gain";
    expect_fixture_plays(c.title, 0.5f);

    const float rate = update_rate_of(run);
    if (program.update_rate > 0.0f) {
      EXPECT_EQ(rate, program.update_rate);
    } else {
      EXPECT_GE(rate, 1.0f);
      EXPECT_LE(rate, 60.0f);
    }
    const auto start = std::chrono::steady_clock::now();
    const long runs_before = number_property(ui, "BEXO_TEST_RUNS");
    std::this_thread::sleep_for(2s);
    const long runs = number_property(ui, "BEXO_TEST_RUNS") - runs_before;
    const std::chrono::duration<double> span = std::chrono::steady_clock::now() - start;
    const double per_second = static_cast<double>(runs) / span.count();
    // A rate of the program's own choosing is the display's, up to 60 Hz,
    // which the timers of a loaded machine lag behind the most.
    const double slowest = rate / (program.update_rate > 0.0f ? 2 : 4);
    EXPECT_GE(per_second, slowest) << "the UI is run less often than the update rate, " << rate;
    EXPECT_LE(per_second, rate * 2) << "the UI is run more often than the update rate, " << rate;

    const Geometry g = geometry_of(ui);
    ASSERT_EQ(g.width % 4, 0);
    click(ui, g.width * 3 / 4, g.height / 2);
    EXPECT_TRUE(shows_gain(ui, "1.500")) << "the click did not reach the UI";
    expect_fixture_plays(c.title, 1.5f);

    // Gone from the screen (another program's doing, or a window manager's
    // minimizing), the window comes back through the panel's button.
    shell("xdotool windowunmap --sync " + ui);
    ASSERT_FALSE(viewable(ui));
    focus(main);
    press_keys("alt+s");
    EXPECT_TRUE(soon([&] { return viewable(ui); })) << "Show Plugin Window did not show it";

    ASSERT_TRUE(close_window(ui));
    EXPECT_EQ(run.exit_status(), 0) << "closing the UI's window did not end the run cleanly\n"
                                    << run.output();
    EXPECT_FALSE(has_jack_ports(c.title)) << "the JACK client outlived the program";
  }
}

// A real plugin's external UI: x42's VU meter, drawn with OpenGL, opens a
// window of its own, and SIGTERM ends the run as ever.
TEST_P(PluginWindows, X42VuMeterOpensItsOwnWindowAndSigtermEndsTheRun) {
  const Program& program = GetParam();
  constexpr char title[] = "VU Meter (Mono)";
  ProgramRun run(program.path, arguments(program, "http://gareus.org/oss/lv2/meters#VUmono"), {},
                 true);
  ASSERT_GT(run.pid, 0);
  const std::string main = main_window(run.pid, title);
  ASSERT_FALSE(main.empty()) << run.output();
  const std::string meter =
      plugin_ui_window(main, top_level_windows,
                       [&](const std::string& window) { return window_name(window) == title; });
  ASSERT_FALSE(meter.empty()) << "no window of the meter's own";
  set_apart(main, meter);
  EXPECT_TRUE(soon([&] { return drawn(meter, main); })) << "the meter drew nothing";
  screenshot(meter, std::string(program.name) + "-x42-vumono", BEXO_ARTIFACTS_DIR);
  EXPECT_EQ(run.terminate(), 0) << run.output();
  EXPECT_FALSE(has_jack_ports(title)) << "the JACK client outlived the program";
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, PluginWindows, testing::ValuesIn(programs), program_name);

// bexo-qt embeds an X11 UI itself (suil has no wrapper into Qt 6): x42-eq's,
// drawn with OpenGL through GLX, shows inside the main window.  bexo-gtk's
// embedding through suil is tested in tests/gtk/e2e.
TEST(BexoQtPluginWindows, X42EqDrawsInsideTheMainWindow) {
  ProgramRun run(BEXO_QT_PATH, {"http://gareus.org/oss/lv2/fil4#mono"}, {}, true);
  ASSERT_GT(run.pid, 0);
  const std::string main = main_window(run.pid, "x42-eq - Parametric Equalizer Mono");
  ASSERT_FALSE(main.empty()) << run.output();
  const std::string ui = ui_inside(main, large_and_shown);
  ASSERT_FALSE(ui.empty()) << "no window of the plugin's inside the main window";
  const Geometry outer = geometry_of(main);
  const Geometry inner = geometry_of(ui);
  EXPECT_GE(inner.x, outer.x);
  EXPECT_GE(inner.y, outer.y);
  EXPECT_LE(inner.x + inner.width, outer.x + outer.width) << "the UI sticks out of the window";
  EXPECT_LE(inner.y + inner.height, outer.y + outer.height) << "the UI sticks out of the window";
  EXPECT_TRUE(soon([&] { return drawn(ui); })) << "the UI drew nothing";
  screenshot(main, "bexo-qt-x42-eq", BEXO_ARTIFACTS_DIR);
  EXPECT_EQ(run.terminate(), 0) << run.output();
}

// A UI that keeps its size is all there is of the window below the menu
// bar: nothing of the window shows beside or below it, although the UI
// asks for its size while it is being made.
TEST(BexoQtPluginWindows, AFixedX11UiFillsTheWindowBelowTheMenuBar) {
  ProgramRun run(BEXO_QT_PATH, {"urn:bexo:test:x11ui-fixed"}, {}, true);
  ASSERT_GT(run.pid, 0);
  const std::string main = main_window(run.pid, "Bexo Test X11 UI (Fixed)");
  ASSERT_FALSE(main.empty()) << run.output();
  const std::string ui = ui_inside(main, marked("BEXO_TEST_IDLE"));
  ASSERT_FALSE(ui.empty()) << "no window of the UI's inside the main window";
  const Geometry outer = geometry_of(main);
  const Geometry inner = geometry_of(ui);
  EXPECT_EQ(inner.x, outer.x);
  EXPECT_EQ(inner.width, outer.width) << "the window is wider than the UI";
  EXPECT_EQ(inner.y + inner.height, outer.y + outer.height) << "the window is higher than the UI";
  EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
