// The rule for the default width of a window that shows the generic panel;
// its height is GTK's, within the work area (tests/plugin_windows_e2e).

#include "gtk/window_size.hpp"

#include <gtest/gtest.h>

namespace {

TEST(GenericPanelWindow, DefaultWidthIsAtLeast640AndRoomForTheScrollBarAnd24InsideTheWorkArea) {
  struct Case {
    int panel;
    int box;
    int work_area;
    int width;
  };
  const Case cases[] = {
      {300, 300, 1280, 640},    {700, 650, 1280, 724}, {650, 700, 1280, 724},
      {2000, 2000, 1280, 1256}, {300, 300, 600, 576},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generic_panel_window_width(c.panel, c.box, c.work_area), c.width)
        << c.panel << " " << c.box << " " << c.work_area;
  }
}

} // namespace
