#pragma once

// What the helper tests look for in a UI: its window inside the host's
// parent, the gain a fixture UI shows or writes, whether it has been drawn
// and whether its helper still answers pings.

#include "harness/desktop.hpp"
#include "harness/wait_for.hpp"
#include "test_host.hpp"
#include "ui_protocol/ui_message.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

inline std::string hex_id(unsigned long window) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%lx", window);
  return text;
}

inline bool contains(const std::vector<std::string>& windows, const std::string& window) {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The window of `ready`, once it is inside the parent.
inline std::string ready_window(TestHost& host, const Received& ready_message) {
  UiReady ready{};
  EXPECT_TRUE(ui_message_read_fixed(ready_message.view(), &ready));
  const std::string window = hex_id(static_cast<unsigned long>(ready.window));
  const std::string parent = hex_id(host.parent);
  EXPECT_TRUE(soon([&] { return contains(descendants_of(parent), window); }))
      << window << " is not inside " << parent;
  return window;
}

// The window below the parent that shows the fixture's gain.
inline std::string gain_window(TestHost& host) {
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

inline bool shows_gain(const std::string& window, const char* gain) {
  return soon([&] { return text_property(window, "BEXO_TEST_GAIN") == gain; });
}

// A left click at a quarter of the gain window's width: gain 0.5.
inline void click_quarter(const std::string& window) {
  ASSERT_TRUE(soon([&] { return viewable(window); }));
  const Geometry g = geometry_of(window);
  click(window, g.width / 4, g.height / 2);
}

inline bool pong(TestHost& host, uint32_t sequence, std::chrono::milliseconds limit) {
  const UiPing ping{sequence};
  host.send(UI_PING, {ui_bytes(ping)});
  const auto answer = host.await(UI_PONG, limit);
  UiPing back{};
  return answer && ui_message_read_fixed(answer->view(), &back) && back.sequence == sequence;
}

// The UI's next write is the gain `value`, as a float.
inline void expect_gain_written(TestHost& host, float value) {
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
inline bool drawn(const std::string& window) {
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
