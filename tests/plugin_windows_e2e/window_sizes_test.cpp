// Windows that fit what they show, in both programs, on the test display
// (bexo-test-env's Xvfb of 1280 by 1024, without a window manager, so its
// work area is the whole screen): a plugin UI larger than two thirds of the
// screen, the most Qt opens a window at by itself, shows whole; one larger
// than the screen keeps its size and scrolls in a window that fits; and a
// generic panel of some 200 controls fits and scrolls.  The fixtures' UIs
// (tests/fixtures/x11ui) draw the gain as a bar over the left part of their
// window, the rest their background.  Screenshots go to the build's
// artifacts directory.

#include "harness/desktop.hpp"
#include "harness/wait_for.hpp"
#include "plugin_windows.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr Geometry screen{0, 0, 1280, 1024};

std::string text(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " + std::to_string(g.x) +
         "," + std::to_string(g.y);
}

bool inside(const Geometry& inner, const Geometry& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool color_is(const uint8_t* rgb, uint8_t red, uint8_t green, uint8_t blue) {
  return rgb[0] == red && rgb[1] == green && rgb[2] == blue;
}

/// Whether the main window shows all four corners of the fixture's UI in
/// the UI's own colors, the bar's green left and the background right (at
/// the default gain of 1, half the width): nothing of it is cut off or
/// covered, by a scroll bar for one.
bool shows_whole(const std::string& main, const std::string& ui) {
  const Geometry outer = geometry_of(main);
  const Geometry inner = geometry_of(ui);
  const Picture picture = capture(main);
  if (picture.empty() || !inside(inner, outer)) {
    return false;
  }
  const int left = inner.x - outer.x + 1;
  const int right = left + inner.width - 3;
  const int top = inner.y - outer.y + 1;
  const int bottom = top + inner.height - 3;
  const auto bar = [&](int x, int y) { return color_is(picture.at(x, y), 0x40, 0xc0, 0x60); };
  const auto background = [&](int x, int y) {
    return color_is(picture.at(x, y), 0x20, 0x30, 0x48);
  };
  return bar(left, top) && bar(left, bottom) && background(right, top) && background(right, bottom);
}

/// How far the contents of `after` moved up from `before`, by up to half
/// the height: the rows of its second quarter, left of the right edge's 40
/// pixels (where a scroll bar shows), as rows further down of `before`; 0
/// when they did not move.
int moved_up(const Picture& before, const Picture& after) {
  if (before.empty() || after.width != before.width || after.height != before.height) {
    return 0;
  }
  const int top = before.height / 4;
  const int bottom = before.height / 2;
  const int right = before.width - 40;
  const auto shifted_by = [&](int d) {
    for (int y = top; y < bottom; y += 2) {
      for (int x = 0; x < right; x += 2) {
        if (!std::equal(after.at(x, y), after.at(x, y) + 3, before.at(x, y + d))) {
          return false;
        }
      }
    }
    return true;
  };
  if (shifted_by(0)) {
    return 0;
  }
  for (int d = 1; d < before.height / 2; ++d) {
    if (shifted_by(d)) {
      return d;
    }
  }
  return 0;
}

class WindowSizes : public testing::TestWithParam<Program> {};

// 1000 by 760, which the UI keeps through its window's size hints alone,
// as setBfree's organ keeps its size: more than two thirds of the screen
// either way.
TEST_P(WindowSizes, AUiLargerThanTwoThirdsOfTheScreenShowsWhole) {
  const Program& program = GetParam();
  ProgramRun run(program.path, arguments(program, "urn:bexo:test:x11ui-large"), {}, true);
  ASSERT_GT(run.pid, 0);
  const std::string main = main_window(run.pid, "Bexo Test X11 UI (Large)");
  ASSERT_FALSE(main.empty()) << run.output();
  const std::string ui = ui_inside(main, marked("BEXO_TEST_IDLE"));
  ASSERT_FALSE(ui.empty()) << "no window of the UI's inside the main window";
  EXPECT_TRUE(soon([&] { return viewable(ui) && shows_whole(main, ui); }))
      << "the UI, " << text(geometry_of(ui)) << ", does not show whole in the window, "
      << text(geometry_of(main));
  const Geometry g = geometry_of(ui);
  EXPECT_EQ(g.width, 1000) << "the UI was squeezed";
  EXPECT_EQ(g.height, 760) << "the UI was squeezed";
  EXPECT_TRUE(inside(geometry_of(main), screen)) << text(geometry_of(main));
  screenshot(main, std::string(program.name) + "-x11ui-large", BEXO_ARTIFACTS_DIR);
  EXPECT_EQ(run.terminate(), 0) << run.output();
}

// 1600 by 1200, declared fixed: the window takes the screen, the UI keeps
// its size, and the scroll bars at the window's right and bottom edges
// (a dozen pixels in: past GTK's frame, on either program's bars) move it.
TEST_P(WindowSizes, AUiLargerThanTheScreenKeepsItsSizeAndScrollsInAWindowThatFits) {
  const Program& program = GetParam();
  ProgramRun run(program.path, arguments(program, "urn:bexo:test:x11ui-huge"), {}, true);
  ASSERT_GT(run.pid, 0);
  const std::string main = main_window(run.pid, "Bexo Test X11 UI (Huge)");
  ASSERT_FALSE(main.empty()) << run.output();
  const std::string ui = ui_inside(main, marked("BEXO_TEST_IDLE"));
  ASSERT_FALSE(ui.empty()) << "no window of the UI's inside the main window";
  ASSERT_TRUE(soon([&] {
    const Geometry g = geometry_of(main);
    return g.width == screen.width && g.height == screen.height;
  })) << "the window does not take the screen: "
      << text(geometry_of(main));
  EXPECT_TRUE(inside(geometry_of(main), screen)) << text(geometry_of(main));
  screenshot(main, std::string(program.name) + "-x11ui-huge", BEXO_ARTIFACTS_DIR);

  const Geometry window = geometry_of(main);
  const Geometry start = geometry_of(ui);
  EXPECT_EQ(start.width, 1600) << "the UI was squeezed";
  EXPECT_EQ(start.height, 1200) << "the UI was squeezed";
  // Turned until the UI moves: the program may take a while to see its
  // window at the size the X server gave it, and its bars where they are.
  EXPECT_TRUE(soon([&] {
    click(main, window.width - 12, window.height / 2, 1, 5);
    return geometry_of(ui).y < start.y;
  })) << "the wheel on the vertical scroll bar did not move the UI";
  EXPECT_TRUE(soon([&] {
    click(main, window.width / 2, window.height - 12, 1, 5);
    return geometry_of(ui).x < start.x;
  })) << "the wheel on the horizontal scroll bar did not move the UI";
  const Geometry scrolled = geometry_of(ui);
  EXPECT_EQ(scrolled.width, 1600) << "the UI was squeezed";
  EXPECT_EQ(scrolled.height, 1200) << "the UI was squeezed";
  screenshot(main, std::string(program.name) + "-x11ui-huge-scrolled", BEXO_ARTIFACTS_DIR);
  EXPECT_EQ(run.terminate(), 0) << run.output();
}

// The panel fixture has 200 controls and no UI of its own.  The wheel at the window's right edge
// scrolls the panel (on the scroll bar, or beside the controls, which would take the wheel
// themselves).
TEST_P(WindowSizes, AGenericPanelOfTwoHundredControlsFitsTheScreenAndScrolls) {
  const Program& program = GetParam();
  ProgramRun run(program.path, arguments(program, "urn:bexo:test:panel"), {}, true);
  ASSERT_GT(run.pid, 0);
  const std::string main = main_window(run.pid, "Bexo Test Panel of 200 Controls");
  ASSERT_FALSE(main.empty()) << run.output();
  // Two pictures alike in a row: the panel is drawn, at the window's size.
  Picture before;
  EXPECT_TRUE(soon([&] {
    const Picture now = capture(main);
    const bool settled = !now.empty() && now.width == before.width && now.height == before.height &&
                         now.rgb == before.rgb;
    before = now;
    return settled && inside(geometry_of(main), screen);
  })) << "the panel's window does not fit the screen: "
      << text(geometry_of(main));
  screenshot(main, std::string(program.name) + "-generic-panel-200", BEXO_ARTIFACTS_DIR);

  const Geometry window = geometry_of(main);
  click(main, window.width - 12, window.height / 2, 1, 5);
  Picture after;
  EXPECT_TRUE(soon([&] {
    after = capture(main);
    return moved_up(before, after) > 0;
  })) << "the panel did not scroll";
  EXPECT_EQ(run.terminate(), 0) << run.output();
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, WindowSizes, testing::ValuesIn(programs), program_name);

} // namespace
