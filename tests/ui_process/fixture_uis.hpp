#pragma once

// The UIs the helper tests open, as UI_OPEN names them.  The fixtures' GTK
// 2 and X11 UIs (tests/fixtures/gtk2ui, x11ui) publish their gain as the
// property BEXO_TEST_GAIN of their windows, and a left click at x sets the
// gain to 2 * x / width.  Their GTK 3 and Qt 6 UIs (gtkui, qtui) publish
// nothing: a click that pages their slider writes what they showed, one
// page off.

#include "test_host.hpp"

#include <string>

inline constexpr char gtk2_type[] = "http://lv2plug.in/ns/extensions/ui#GtkUI";
inline constexpr char x11_type[] = "http://lv2plug.in/ns/extensions/ui#X11UI";
inline constexpr char qt5_type[] = "http://lv2plug.in/ns/extensions/ui#Qt5UI";
inline constexpr char gtk3_type[] = "http://lv2plug.in/ns/extensions/ui#Gtk3UI";
inline constexpr char qt6_type[] = "http://lv2plug.in/ns/extensions/ui#Qt6UI";

inline std::string fixture(const std::string& bundle) {
  return std::string(BEXO_FIXTURE_LV2_DIR) + "/bexo-" + bundle + ".lv2";
}

inline UiSpec gtk2_ui(const std::string& variant) {
  const std::string bundle = fixture("gtk2ui");
  return {"urn:bexo:test:gtk2ui-" + variant,
          "urn:bexo:test:gtk2ui#" + variant,
          gtk2_type,
          bundle,
          bundle + "/gtk2ui_ui.so",
          {"in", "out", "gain"}};
}

inline UiSpec x11_ui() {
  const std::string bundle = fixture("x11ui");
  return {"urn:bexo:test:x11ui-resizable",
          "urn:bexo:test:x11ui#resizable",
          x11_type,
          bundle,
          bundle + "/x11ui_ui.so",
          {"in", "out", "gain"}};
}

// The gtkui or qtui fixture's UI `variant` of the type `type`.
inline UiSpec slider_ui(const std::string& name, const char* type, const std::string& variant) {
  const std::string bundle = fixture(name);
  return {"urn:bexo:test:" + name + "-" + variant,
          "urn:bexo:test:" + name + "#" + variant,
          type,
          bundle,
          bundle + "/" + name + "_ui.so",
          {"in", "out", "gain"}};
}
