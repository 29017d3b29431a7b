// Plugin UIs of a toolkit other than the program's own, shown in the
// program's process through the project's toolkit modules: GTK 2 UIs in
// bexo-qt (the fixture's, Calf's, abGate's), Qt 5 UIs in bexo-gtk (abGate's);
// and Calf's in bexo-gtk, which runs it in a process of its own.  The
// fixture's UIs (tests/fixtures/gtk2ui) publish what they saw as properties
// of their own windows; what the plugin plays is checked frame by frame.

#include "harness/desktop.hpp"
#include "harness/files.hpp"
#include "harness/wait_for.hpp"
#include "plugin_windows.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::chrono_literals;

// Started on a saved state, the GTK 2 UI shows the saved gain while the
// plugin plays it; a click in it sets the gain; it keeps its size or
// follows the window's as it declares.
TEST(ToolkitUis, AGtk2UiLivesInsideBexoQtStartsFromTheSavedGainAndTakesClicks) {
  struct Case {
    const char* plugin;
    const char* title;
    bool fixed;
  };
  const Case cases[] = {
      {"urn:bexo:test:gtk2ui-fixed", "Bexo Test GTK 2 UI (Fixed)", true},
      {"urn:bexo:test:gtk2ui-resizable", "Bexo Test GTK 2 UI (Resizable)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    TempDir state;
    ASSERT_NO_FATAL_FAILURE(write_saved_state(state, c.plugin, 0.5f));
    ProgramRun run(BEXO_QT_PATH, {state.path()}, {}, true);
    ASSERT_GT(run.pid, 0);
    const std::string main = main_window(run.pid, c.title);
    ASSERT_FALSE(main.empty()) << run.output();
    const std::string ui = ui_inside(main, marked("BEXO_TEST_GAIN"));
    ASSERT_FALSE(ui.empty()) << "no window of the UI's inside the main window\n" << run.output();
    EXPECT_TRUE(soon([&] { return viewable(ui); })) << "the UI's window is not shown";
    EXPECT_TRUE(shows_gain(ui, "0.500")) << "the UI was not told the saved gain";
    expect_fixture_plays(c.title, 0.5f);
    EXPECT_EQ(fixed_size(main), c.fixed);

    const Geometry before = geometry_of(ui);
    const int wider = 200 + (4 - (before.width + 200) % 4) % 4;
    const Geometry window = geometry_of(main);
    resize_window(main, window.width + wider, window.height + 60);
    if (!c.fixed) {
      EXPECT_TRUE(soon([&] { return geometry_of(ui).width == before.width + wider; }))
          << "the UI did not grow with the window";
    }
    const Geometry g = geometry_of(ui);
    ASSERT_EQ(g.width % 4, 0);
    click(ui, g.width * 3 / 4, g.height / 2);
    EXPECT_TRUE(shows_gain(ui, "1.500")) << "the click did not reach the UI";
    expect_fixture_plays(c.title, 1.5f);
    screenshot(main, c.fixed ? "bexo-qt-gtk2ui-fixed" : "bexo-qt-gtk2ui-resizable",
               BEXO_ARTIFACTS_DIR);
    EXPECT_EQ(run.terminate(), 0) << run.output();
  }
}

// In bexo-qt's process the UI reads the running plugin through
// instance-access, as Calf's graphs do.
TEST(ToolkitUis, AGtk2UiInBexoQtReadsThePluginThroughInstanceAccess) {
  ProgramRun run(BEXO_QT_PATH, {"urn:bexo:test:gtk2ui-instance"}, {}, true);
  ASSERT_GT(run.pid, 0);
  const std::string main = main_window(run.pid, "Bexo Test GTK 2 UI (Instance)");
  ASSERT_FALSE(main.empty()) << run.output();
  const std::string ui = ui_inside(main, marked("BEXO_TEST_INSTANCE"));
  ASSERT_FALSE(ui.empty()) << "the UI did not show\n" << run.output();
  const long frames = number_property(ui, "BEXO_TEST_INSTANCE");
  EXPECT_TRUE(soon([&] { return number_property(ui, "BEXO_TEST_INSTANCE") > frames + 48000; }))
      << "the UI does not see the plugin run";
  EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Real plugins whose best UI is of another toolkit than the program's:
// each shows inside the main window and draws, and SIGTERM ends the run.
// Calf's compressor draws its curve through instance-access.
TEST(ToolkitUis, RealPluginsShowTheirOwnUiOfAnotherToolkit) {
  struct Case {
    const char* program;
    const char* plugin;
    const char* title;
    const char* ui;
    const char* screenshot;
  };
  const Case cases[] = {
      {BEXO_QT_PATH, "http://calf.sourceforge.net/plugins/Compressor", "Calf Compressor",
       "http://calf.sourceforge.net/plugins/gui/gtk2-gui", "bexo-qt-calf-compressor"},
      {BEXO_QT_PATH, "http://hippie.lt/lv2/gate", "abGate", "http://hippie.lt/lv2/gate/gui",
       "bexo-qt-abgate"},
      {BEXO_GTK_PATH, "http://hippie.lt/lv2/gate", "abGate", "http://hippie.lt/lv2/gate/guiQt5",
       "bexo-gtk-abgate"},
      {BEXO_GTK_PATH, "http://calf.sourceforge.net/plugins/Compressor", "Calf Compressor",
       "http://calf.sourceforge.net/plugins/gui/gtk2-gui", "bexo-gtk-calf-compressor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.plugin);
    ProgramRun run(c.program, {c.plugin}, {}, true);
    ASSERT_GT(run.pid, 0);
    const std::string main = main_window(run.pid, c.title);
    ASSERT_FALSE(main.empty()) << run.output();
    EXPECT_NE(run.output().find(std::string("UI: ") + c.ui + "\n"), std::string::npos)
        << run.output();
    const std::string ui = ui_inside(main, large_and_shown);
    ASSERT_FALSE(ui.empty()) << "no window of the plugin's inside the main window";
    EXPECT_TRUE(soon([&] { return drawn(ui); })) << "the UI drew nothing";
    screenshot(main, c.screenshot, BEXO_ARTIFACTS_DIR);
    EXPECT_EQ(run.terminate(), 0) << run.output();
  }
}

} // namespace
