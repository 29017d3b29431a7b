// Plugin UIs that run in a process of their own, inside the program's main
// window: GTK 2 UIs in bexo-gtk, and in bexo-qt where Qt's GTK platform
// theme has loaded GTK 3; GTK 3 UIs in bexo-qt and Qt 6 UIs in bexo-gtk.
// The GTK 2 fixture's UIs (tests/fixtures/gtk2ui) publish what they saw as
// properties of their own windows; what the plugin plays is checked frame
// by frame.  A UI that
// crashes or hangs takes only its own process with it.

#include "harness/desktop.hpp"
#include "harness/files.hpp"
#include "harness/wait_for.hpp"
#include "plugin_windows.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The two ways a GTK 2 UI comes to run apart.
struct Apart {
  const char* program;
  std::vector<std::string> env;
  const char* name;
};

const Apart gtk2_apart[] = {
    {BEXO_GTK_PATH, {}, "bexo-gtk"},
    {BEXO_QT_PATH, {"QT_QPA_PLATFORMTHEME=gtk3"}, "bexo-qt-with-gtk3"},
};

// The process of the program `parent` that runs the helper `name`, or -1.
pid_t helper_of(pid_t parent, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid;
    std::string comm;
    std::string state;
    pid_t ppid = 0;
    if (stat >> pid >> comm >> state >> ppid && ppid == parent && comm == "(" + name + ")") {
      return static_cast<pid_t>(std::stol(pid));
    }
  }
  return -1;
}

bool gone(pid_t pid) {
  return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// SIGTERM ends the program with status 0, and its helper with it.
void expect_clean_end(ProgramRun& run, pid_t helper) {
  EXPECT_EQ(run.terminate(), 0) << run.output();
  EXPECT_TRUE(soon([&] { return gone(helper); })) << "the UI's helper was left running";
}

// Started on a saved state, the UI shows the saved gain while the plugin
// plays it, and a click in it sets the gain, all across the process
// boundary.
TEST(UiProcess, AGtk2UiRunsApartStartsFromTheSavedGainAndTakesClicks) {
  for (const Apart& a : gtk2_apart) {
    SCOPED_TRACE(a.name);
    TempDir state;
    ASSERT_NO_FATAL_FAILURE(write_saved_state(state, "urn:bexo:test:gtk2ui-resizable", 0.5f));
    ProgramRun run(a.program, {state.path()}, a.env, true);
    ASSERT_GT(run.pid, 0);
    const std::string title = "Bexo Test GTK 2 UI (Resizable)";
    const std::string main = main_window(run.pid, title);
    ASSERT_FALSE(main.empty()) << run.output();
    const std::string ui = ui_inside(main, marked("BEXO_TEST_GAIN"));
    ASSERT_FALSE(ui.empty()) << "no window of the UI's inside the main window\n" << run.output();
    const pid_t helper = helper_of(run.pid, "bexo-ui-gtk2");
    EXPECT_GT(helper, 0) << "the UI does not run in a helper";
    EXPECT_NE(run.output().find("The plugin's UI <urn:bexo:test:gtk2ui#resizable> runs in a "
                                "process of its own"),
              std::string::npos)
        << run.output();
    EXPECT_TRUE(soon([&] { return viewable(ui); })) << "the UI's window is not shown";
    EXPECT_TRUE(shows_gain(ui, "0.500")) << "the UI was not told the saved gain";
    expect_fixture_plays(title, 0.5f);

    // Resized with the window to a width that a quarter divides, so that a
    // click at three quarters means a gain of 1.5 exactly.
    const Geometry before = geometry_of(ui);
    const int wider = 200 + (4 - (before.width + 200) % 4) % 4;
    const Geometry window = geometry_of(main);
    resize_window(main, window.width + wider, window.height + 60);
    ASSERT_TRUE(soon([&] { return geometry_of(ui).width == before.width + wider; }))
        << "the UI did not grow with the window";
    const Geometry g = geometry_of(ui);
    click(ui, g.width * 3 / 4, g.height / 2);
    EXPECT_TRUE(shows_gain(ui, "1.500")) << "the click did not reach the UI";
    EXPECT_TRUE(fixture_comes_to_play(title, 1.5f)) << "the click did not reach the plugin";
    expect_fixture_plays(title, 1.5f);
    screenshot(main, std::string(a.name) + "-gtk2ui-apart", BEXO_ARTIFACTS_DIR);
    expect_clean_end(run, helper);
  }
}

// A UI that crashes, or hangs past the host's patience, leaves the plugin
// playing as it was and the generic panel in the UI's place, and the log
// says what became of the UI.
TEST(UiProcess, ACrashingOrHangingUiLeavesThePluginPlayingAndThePanelShown) {
  struct Case {
    const char* plugin;
    const char* title;
    const char* ended;
  };
  const Case cases[] = {
      {"urn:bexo:test:gtk2ui-crash", "Bexo Test GTK 2 UI (Crash)",
       "The plugin's UI <urn:bexo:test:gtk2ui#crash> ended: it was killed by signal 4 (Illegal "
       "instruction)"},
      {"urn:bexo:test:gtk2ui-hang", "Bexo Test GTK 2 UI (Hang)",
       "The plugin's UI <urn:bexo:test:gtk2ui#hang> ended: it did not answer for 5 s"},
  };
  for (const Apart& a : gtk2_apart) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(a.name) + " " + c.plugin);
      ProgramRun run(a.program, {c.plugin}, a.env, true);
      ASSERT_GT(run.pid, 0);
      const std::string main = main_window(run.pid, c.title);
      ASSERT_FALSE(main.empty()) << run.output();
      const std::string ui = ui_inside(main, marked("BEXO_TEST_GAIN"));
      ASSERT_FALSE(ui.empty()) << run.output();
      const pid_t helper = helper_of(run.pid, "bexo-ui-gtk2");
      const Geometry g = geometry_of(ui);
      click(ui, g.width / 4, g.height / 2);
      EXPECT_TRUE(soon([&] { return run.output().find(c.ended) != std::string::npos; }, 15s))
          << run.output();
      EXPECT_TRUE(soon([&] { return !viewable(ui); })) << "the UI's window is still there";
      expect_fixture_plays(c.title, 1.0f);
      screenshot(main, std::string(a.name) + "-" + (c.plugin + 14) + "-fallback-panel",
                 BEXO_ARTIFACTS_DIR);
      expect_clean_end(run, helper);
    }
  }
}

// SIGTERM while the UI hangs ends the program at once, with status 0, and
// its helper with it: a session manager's SIGTERM must end the program.
TEST(UiProcess, SigtermWhileTheUiHangsEndsEverything) {
  for (const Apart& a : gtk2_apart) {
    SCOPED_TRACE(a.name);
    ProgramRun run(a.program, {"urn:bexo:test:gtk2ui-hang"}, a.env, true);
    ASSERT_GT(run.pid, 0);
    const std::string main = main_window(run.pid, "Bexo Test GTK 2 UI (Hang)");
    ASSERT_FALSE(main.empty()) << run.output();
    const std::string ui = ui_inside(main, marked("BEXO_TEST_GAIN"));
    ASSERT_FALSE(ui.empty()) << run.output();
    const pid_t helper = helper_of(run.pid, "bexo-ui-gtk2");
    click(ui, 10, 10);
    std::this_thread::sleep_for(500ms); // into its pause()
    expect_clean_end(run, helper);
  }
}

// The GTK 3 UI in bexo-qt and the Qt 6 UI in bexo-gtk, neither of which
// the program can host in its own process, each run in their helper inside
// the main window: started on a saved state, the UI shows the saved gain
// while the plugin plays it, and clicks that page the UI's slider move the
// gain up from what the UI showed, for the plugin too.
TEST(UiProcess, AToolkitUiTheProgramCannotHostRunsApartInsideTheWindow) {
  struct Case {
    const char* name;
    const char* program;
    const char* helper;
    const char* plugin;
    const char* title;
    int paging_button; ///< Pages the slider rather than setting it.
  };
  const Case cases[] = {
      {"bexo-qt-gtkui", BEXO_QT_PATH, "bexo-ui-gtk3", "urn:bexo:test:gtkui-resizable",
       "Bexo Test GTK UI (Resizable)", 2},
      {"bexo-gtk-qtui", BEXO_GTK_PATH, "bexo-ui-qt6", "urn:bexo:test:qtui-resizable",
       "Bexo Test Qt UI (Resizable)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir state;
    ASSERT_NO_FATAL_FAILURE(write_saved_state(state, c.plugin, 0.5f));
    ProgramRun run(c.program, {state.path()}, {}, true);
    ASSERT_GT(run.pid, 0);
    const std::string main = main_window(run.pid, c.title);
    ASSERT_FALSE(main.empty()) << run.output();
    const std::string ui =
        ui_inside(main, [](const std::string& w) { return viewable(w) && drawn(w); });
    ASSERT_FALSE(ui.empty()) << "no window of the UI's inside the main window\n" << run.output();
    const pid_t helper = helper_of(run.pid, c.helper);
    EXPECT_GT(helper, 0) << "the UI does not run in " << c.helper;
    EXPECT_NE(run.output().find("runs in a process of its own"), std::string::npos) << run.output();
    expect_fixture_plays(c.title, 0.5f);

    // Five pages (0.1 each) up from the saved 0.5 make 1.0, a gain the
    // check of what is played can tell exactly; a UI that had not been
    // told would page from its own 0 to 0.5.  Apart, so that no two make
    // a double click.
    const Geometry g = geometry_of(ui);
    for (int page = 0; page < 5; ++page) {
      click(ui, g.width * 3 / 4, g.height / 2, 1, c.paging_button);
      std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(fixture_comes_to_play(c.title, 1.0f)) << "the clicks did not reach the plugin";
    expect_fixture_plays(c.title, 1.0f);
    screenshot(main, std::string(c.name) + "-apart", BEXO_ARTIFACTS_DIR);
    expect_clean_end(run, helper);
  }
}

} // namespace
