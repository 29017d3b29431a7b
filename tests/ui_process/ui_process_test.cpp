// The helper programs that run a plugin UI in a process of its own
// (bexo-ui-gtk2, bexo-ui-gtk3, bexo-ui-qt5, bexo-ui-qt6), driven as the
// host drives them: the test makes the parent X window and the socket
// pair, starts the helper with its end as fd 3, opens a UI, answers its
// URID requests from a map of its own and looks at what the UI does
// through its windows.  The fixtures' GTK 2 and X11 UIs
// (tests/fixtures/gtk2ui, x11ui) publish their gain as the property
// BEXO_TEST_GAIN of their windows, and a left click at x sets the gain to
// 2 * x / width.  Their GTK 3 and Qt 6 UIs (gtkui, qtui) publish nothing:
// a click that pages their slider writes what they showed, one page off.

#include "harness/desktop.hpp"
#include "harness/wait_for.hpp"
#include "test_host.hpp"
#include "ui_protocol/ui_channel.hpp"
#include "ui_protocol/ui_message.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char gtk2_type[] = "http://lv2plug.in/ns/extensions/ui#GtkUI";
constexpr char x11_type[] = "http://lv2plug.in/ns/extensions/ui#X11UI";
constexpr char qt5_type[] = "http://lv2plug.in/ns/extensions/ui#Qt5UI";
constexpr char gtk3_type[] = "http://lv2plug.in/ns/extensions/ui#Gtk3UI";
constexpr char qt6_type[] = "http://lv2plug.in/ns/extensions/ui#Qt6UI";

std::string fixture(const std::string& bundle) {
  return std::string(BEXO_FIXTURE_LV2_DIR) + "/bexo-" + bundle + ".lv2";
}

UiSpec gtk2_ui(const std::string& variant) {
  const std::string bundle = fixture("gtk2ui");
  return {"urn:bexo:test:gtk2ui-" + variant,
          "urn:bexo:test:gtk2ui#" + variant,
          gtk2_type,
          bundle,
          bundle + "/gtk2ui_ui.so",
          {"in", "out", "gain"}};
}

UiSpec x11_ui() {
  const std::string bundle = fixture("x11ui");
  return {"urn:bexo:test:x11ui-resizable",
          "urn:bexo:test:x11ui#resizable",
          x11_type,
          bundle,
          bundle + "/x11ui_ui.so",
          {"in", "out", "gain"}};
}

// The gtkui or qtui fixture's UI `variant` of the type `type`.
UiSpec slider_ui(const std::string& name, const char* type, const std::string& variant) {
  const std::string bundle = fixture(name);
  return {"urn:bexo:test:" + name + "-" + variant,
          "urn:bexo:test:" + name + "#" + variant,
          type,
          bundle,
          bundle + "/" + name + "_ui.so",
          {"in", "out", "gain"}};
}

std::string hex_id(unsigned long window) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%lx", window);
  return text;
}

bool contains(const std::vector<std::string>& windows, const std::string& window) {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

std::vector<std::string> helper(const char* path) {
  return {path, "--socket=3"};
}

// The window of `ready`, once it is inside the parent.
std::string ready_window(TestHost& host, const Received& ready_message) {
  UiReady ready{};
  EXPECT_TRUE(ui_message_read_fixed(ready_message.view(), &ready));
  const std::string window = hex_id(static_cast<unsigned long>(ready.window));
  const std::string parent = hex_id(host.parent);
  EXPECT_TRUE(soon([&] { return contains(descendants_of(parent), window); }))
      << window << " is not inside " << parent;
  return window;
}

// The window below the parent that shows the fixture's gain.
std::string gain_window(TestHost& host) {
  std::string found;
  soon([&] {
    for (const std::string& window : descendants_of(hex_id(host.parent))) {
      if (has_property(window, "BEXO_TEST_GAIN")) {
        found = window;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool shows_gain(const std::string& window, const char* gain) {
  return soon([&] { return text_property(window, "BEXO_TEST_GAIN") == gain; });
}

// A left click at a quarter of the gain window's width: gain 0.5.
void click_quarter(const std::string& window) {
  ASSERT_TRUE(soon([&] { return viewable(window); }));
  const Geometry g = geometry_of(window);
  click(window, g.width / 4, g.height / 2);
}

bool pong(TestHost& host, uint32_t sequence, std::chrono::milliseconds limit) {
  const UiPing ping{sequence};
  host.send(UI_PING, {ui_bytes(ping)});
  const auto answer = host.await(UI_PONG, limit);
  UiPing back{};
  return answer && ui_message_read_fixed(answer->view(), &back) && back.sequence == sequence;
}

// The UI's next write is the gain `value`, as a float.
void expect_gain_written(TestHost& host, float value) {
  const auto write = host.await(UI_WRITE);
  ASSERT_TRUE(write);
  UiPortData port{};
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(ui_message_read_port_data(write->view(), &port, &data, &size));
  float written = 0.0f;
  ASSERT_EQ(size, sizeof(written));
  std::memcpy(&written, data, sizeof(written));
  EXPECT_EQ(port.port_index, gain_port);
  EXPECT_EQ(port.protocol, 0U);
  EXPECT_NEAR(written, value, 0.02f);
}

// Whether the window shows more than a background: the UI has been laid
// out and drawn.
bool drawn(const std::string& window) {
  const Picture picture = capture(window);
  if (picture.empty()) {
    return false;
  }
  const auto differs = [&](int x, int y) {
    return !std::equal(picture.at(x, y), picture.at(x, y) + 3, picture.at(0, 0));
  };
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (differs(x, y)) {
        return true;
      }
    }
  }
  return false;
}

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

// A UI that cannot be made is reported with the reason, and the helper
// ends with a failure status.
TEST(Failures, AUiThatCannotBeMadeIsReported) {
  struct Case {
    const char* program;
    UiSpec spec;
    std::string text;
  };
  UiSpec no_such_ui = gtk2_ui("resizable");
  no_such_ui.ui = "urn:bexo:test:gtk2ui#nope";
  UiSpec no_binary = gtk2_ui("resizable");
  no_binary.binary = no_binary.bundle + "/missing.so";
  UiSpec other_type = gtk2_ui("resizable");
  other_type.type = qt5_type;
  std::vector<Case> cases = {
      {BEXO_UI_GTK2_PATH, no_such_ui, no_such_ui.binary + " has no UI urn:bexo:test:gtk2ui#nope"},
      {BEXO_UI_GTK2_PATH, no_binary, "cannot load " + no_binary.binary + ": "},
      {BEXO_UI_GTK2_PATH, other_type, "bexo-ui-gtk2 cannot show UIs of type " + other_type.type},
      {BEXO_UI_GTK3_PATH, gtk2_ui("resizable"),
       std::string("bexo-ui-gtk3 cannot show UIs of type ") + gtk2_type},
      {BEXO_UI_QT6_PATH, slider_ui("qtui", qt5_type, "resizable"),
       std::string("bexo-ui-qt6 cannot show UIs of type ") + qt5_type},
  };
  if (*BEXO_UI_QT5_PATH != '\0') {
    cases.push_back({BEXO_UI_QT5_PATH, gtk2_ui("resizable"),
                     std::string("bexo-ui-qt5 cannot show UIs of type ") + gtk2_type});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestHost host(helper(c.program));
    host.open(c.spec);
    const auto failed = host.await(UI_FAILED);
    ASSERT_TRUE(failed);
    std::string_view text;
    ASSERT_TRUE(ui_message_read_text(failed->view(), &text));
    EXPECT_TRUE(text.starts_with(c.text)) << text;
    EXPECT_EQ(host.status(), 1);
  }
}

// The host's socket closing ends the helper, whether or not it shows a
// UI yet.
TEST(Endings, AHelperEndsWhenTheHostGoes) {
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "with a UI" : "before a UI");
    TestHost host(helper(BEXO_UI_GTK2_PATH));
    if (opened) {
      host.open(gtk2_ui("resizable"));
      ASSERT_TRUE(host.await(UI_READY));
    }
    close(host.fd);
    host.fd = -1;
    EXPECT_EQ(host.status(5s), 0);
  }
}

// A UI that crashes takes its helper with it, by the UI's own signal, and
// one that hangs leaves the host's pings unanswered.
TEST(Endings, ACrashingOrHangingUiShowsToTheHost) {
  {
    TestHost host(helper(BEXO_UI_GTK2_PATH));
    host.open(gtk2_ui("crash"));
    ASSERT_TRUE(host.await(UI_READY));
    click_quarter(gain_window(host));
    EXPECT_EQ(host.status(), 128 + SIGILL);
  }
  TestHost host(helper(BEXO_UI_GTK2_PATH));
  host.open(gtk2_ui("hang"));
  ASSERT_TRUE(host.await(UI_READY));
  ASSERT_TRUE(pong(host, 1, 5s));
  click_quarter(gain_window(host));
  EXPECT_FALSE(pong(host, 2, 2s));
}

// A helper holds nothing of its parent's but the socket, dies with its
// parent, and started by hand says what it is for.
TEST(Process, AHelperKeepsToItsSocketAndItsParent) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  {
    TestHost host(helper(BEXO_UI_GTK2_PATH), pipe_fds[1]);
    close(pipe_fds[1]);
    pollfd entry{pipe_fds[0], POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 10000), 1) << "the helper kept the parent's pipe open";
    EXPECT_EQ(entry.revents & POLLHUP, POLLHUP);
    close(pipe_fds[0]);
  }
  {
    // The shell is the helper's parent; when it dies, so must the helper,
    // which closes its end of the socket.
    const std::string start = std::string(BEXO_UI_GTK2_PATH) + " --socket=3 & wait";
    TestHost host({"/bin/sh", "-c", start});
    ASSERT_TRUE(soon([&] { return pong(host, 1, 1s); }, 10s));
    kill(host.pid, SIGKILL);
    EXPECT_EQ(host.status(), 128 + SIGKILL);
    ASSERT_TRUE(ui_channel_wait(host.fd, 10000)) << "the helper outlived its parent";
    char byte = 0;
    EXPECT_EQ(read(host.fd, &byte, 1), 0);
  }
  for (const char* path :
       {BEXO_UI_GTK2_PATH, BEXO_UI_GTK3_PATH, BEXO_UI_QT5_PATH, BEXO_UI_QT6_PATH}) {
    if (*path == '\0') {
      continue;
    }
    ProgramRun run(path, {}, {}, true);
    EXPECT_EQ(run.exit_status(), 1);
    EXPECT_NE(run.output().find("bexo-qt and bexo-gtk"), std::string::npos) << run.output();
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
