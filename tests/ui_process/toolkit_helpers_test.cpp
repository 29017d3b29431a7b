// The helpers of the other toolkits, bexo-ui-gtk3, bexo-ui-qt6 and, where
// Qt 5 is, bexo-ui-qt5, each with a UI of its toolkit in the host's parent
// window: the fixtures' slider UIs and abGate's Qt 5 UI.

#include "fixture_uis.hpp"
#include "harness/desktop.hpp"
#include "harness/wait_for.hpp"
#include "test_host.hpp"
#include "ui_checks.hpp"
#include "ui_protocol/ui_message.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// The fixtures' GTK 3 and Qt 6 UIs, each in its helper: the UI goes into
// the parent, shows the gain the host sent, writes what a click sets,
// takes the host's size and closes cleanly.  A click of the button that
// pages a slider in the UI's toolkit moves it one page (0.1) towards the
// click from where it showed the host's 1.5: a UI that had not been told
// would page up from its own 0.
TEST(SliderUis, LiveInTheParentWindowOfTheirHelper) {
  struct Case {
    const char* program;
    UiSpec spec;
    int paging_button;
  };
  const Case cases[] = {
      {BEXO_UI_GTK3_PATH, slider_ui("gtkui", gtk3_type, "resizable"), 2},
      {BEXO_UI_QT6_PATH, slider_ui("qtui", qt6_type, "resizable"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TestHost host(helper(c.program));
    host.open(c.spec);
    // Handled once the UI is made, before it is first laid out.
    host.port_event(1.5f);
    const auto ready = host.await(UI_READY);
    ASSERT_TRUE(ready);
    UiReady wanted{};
    ASSERT_TRUE(ui_message_read_fixed(ready->view(), &wanted));
    EXPECT_GT(wanted.size.width, 0U);
    EXPECT_GT(wanted.size.height, 0U);
    const std::string window = ready_window(host, *ready);
    ASSERT_TRUE(soon([&] { return viewable(window) && drawn(window); }));

    // Large enough that the slider spans most of the window, whatever
    // size the UI asked for.
    const UiSize given{400, 150};
    host.send(UI_SIZE, {ui_bytes(given)});
    EXPECT_TRUE(soon([&] {
      const Geometry now = geometry_of(window);
      return now.width == 400 && now.height == 150;
    }));
    ASSERT_TRUE(soon([&] { return drawn(window); }));
    click(window, 100, 75, 1, c.paging_button);
    expect_gain_written(host, 1.4f);

    EXPECT_TRUE(pong(host, 5, 5s));
    host.send(UI_CLOSE, {});
    EXPECT_EQ(host.status(), 0);
  }
}

// abGate's Qt 5 UI, a real one, goes into the parent and closes cleanly.
TEST(Qt5Ui, AbGateLivesInTheParentWindowOfBexoUiQt5) {
  const std::string bundle = "/usr/lib/lv2/abGate.lv2";
  if (std::string(BEXO_UI_QT5_PATH).empty()) {
    GTEST_SKIP() << "bexo-ui-qt5 is not built: Qt 5 is not installed";
  }
  if (!std::filesystem::exists(bundle + "/libabGateQt.so")) {
    GTEST_SKIP() << "abGate (package abgate) is not installed";
  }
  TestHost host(helper(BEXO_UI_QT5_PATH));
  host.open({"http://hippie.lt/lv2/gate",
             "http://hippie.lt/lv2/gate/guiQt5",
             qt5_type,
             bundle,
             bundle + "/libabGateQt.so",
             {"output", "input", "switch", "threshold", "attack", "hold", "decay", "gaterange"}});
  const auto ready = host.await(UI_READY);
  ASSERT_TRUE(ready);
  const std::string window = ready_window(host, *ready);
  EXPECT_TRUE(soon([&] { return viewable(window); }));
  EXPECT_TRUE(pong(host, 3, 5s));
  host.send(UI_CLOSE, {});
  EXPECT_EQ(host.status(), 0);
}

} // namespace
