// bexo-ui-gtk2 driven as the host drives it: the test makes the parent X
// window and the socket pair, starts the helper with its end as fd 3, opens
// one of the fixtures' GTK 2 or X11 UIs, answers its URID requests from a
// map of its own and looks at what the UI does through its windows.

#include "fixture_uis.hpp"
#include "harness/desktop.hpp"
#include "harness/wait_for.hpp"
#include "test_host.hpp"
#include "ui_checks.hpp"
#include "ui_protocol/ui_message.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

class Gtk2Ui : public testing::TestWithParam<const char*> {};

// A GTK 2 UI goes into the parent, shows what the host sends, writes what
// a click sets, takes the host's size, answers pings and closes cleanly.
TEST_P(Gtk2Ui, LivesInTheParentWindowBothWays) {
  TestHost host(helper(BEXO_UI_GTK2_PATH));
  host.open(gtk2_ui(GetParam()));
  const auto ready = host.await(UI_READY);
  ASSERT_TRUE(ready);
  UiReady wanted{};
  ASSERT_TRUE(ui_message_read_fixed(ready->view(), &wanted));
  EXPECT_GE(wanted.size.width, 320U);
  EXPECT_GE(wanted.size.height, 80U);
  const std::string window = ready_window(host, *ready);
  const std::string gain = gain_window(host);
  ASSERT_FALSE(gain.empty());

  host.port_event(1.5f);
  EXPECT_TRUE(shows_gain(gain, "1.500"));

  click_quarter(gain);
  expect_gain_written(host, 0.5f);

  const UiSize given{400, 150};
  host.send(UI_SIZE, {ui_bytes(given)});
  EXPECT_TRUE(soon([&] {
    const Geometry g = geometry_of(window);
    const Geometry inside = geometry_of(gain);
    return g.width == 400 && g.height == 150 && inside.width == 400 && inside.height == 150;
  }));

  EXPECT_TRUE(pong(host, 7, 5s));
  host.send(UI_CLOSE, {});
  EXPECT_EQ(host.status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, Gtk2Ui, testing::Values("fixed", "resizable"));

// An X11 UI's own window goes into the parent, gets the host's values, and
// is called idle at the update rate.
TEST(X11Ui, LivesInTheParentWindowOfBexoUiGtk2) {
  TestHost host(helper(BEXO_UI_GTK2_PATH));
  host.open(x11_ui());
  const auto ready = host.await(UI_READY);
  ASSERT_TRUE(ready);
  const std::string window = ready_window(host, *ready);
  EXPECT_TRUE(has_property(window, "BEXO_TEST_GAIN"));
  host.port_event(0.75f);
  EXPECT_TRUE(shows_gain(window, "0.750"));
  EXPECT_TRUE(soon([&] { return number_property(window, "BEXO_TEST_IDLE") > 2; }));
  host.send(UI_CLOSE, {});
  EXPECT_EQ(host.status(), 0);
}

// What the host sends while it answers a URID request waits for the
// round trip and is handled afterwards, in order.
TEST(RoundTrips, MessagesDuringAMapAreHandledAfterIt) {
  TestHost host(helper(BEXO_UI_GTK2_PATH));
  const UiPortData port{gain_port, 0};
  const float gain = 0.25f;
  Received event{UI_PORT_EVENT, {}};
  for (const auto part : {ui_bytes(port), ui_bytes(gain)}) {
    event.body.insert(event.body.end(), part.begin(), part.end());
  }
  const UiPing ping_value{99};
  const auto ping = ui_bytes(ping_value);
  host.before_first_answer = {{UI_PING, {ping.begin(), ping.end()}}, event};
  host.open(gtk2_ui("resizable"));
  ASSERT_TRUE(host.await(UI_READY));
  const auto answer = host.await(UI_PONG);
  UiPing back{};
  ASSERT_TRUE(answer && ui_message_read_fixed(answer->view(), &back));
  EXPECT_EQ(back.sequence, 99U);
  EXPECT_TRUE(shows_gain(gain_window(host), "0.250"));
}

} // namespace
