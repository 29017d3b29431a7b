// Which of the plugin's UIs the open takes: the first the front end's
// native type fits, the one the options name, none with the generic-UI
// option; failing a native one, a UI of the front end's fallback type,
// then a UI with a window of its own.

#include "open_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct UiCase {
  const char* native_type; ///< null: the front end has none
  const char* ui_uri;
  bool generic;
  std::vector<std::string> ui_lines; ///< info lines between "Plugin:" and "JACK name:"
  const char* chosen;
};

class OpenUi : public OpenHost, public testing::WithParamInterface<UiCase> {};

TEST_P(OpenUi, ChoosesTheFirstUiTheFrontEndCanEmbed) {
  const UiCase& c = GetParam();
  if (c.native_type) {
    test_frontend().native_ui_type = c.native_type;
  }
  host.options.ui_uri = const_cast<char*>(c.ui_uri);
  host.options.generic_ui = c.generic;
  ASSERT_EQ(open("urn:bexo:test:uis"), 0);
  host.options.ui_uri = nullptr; // not the parser's: not for host_close to free

  const std::vector<std::string> info = logged(LOG_LEVEL_INFO);
  ASSERT_GE(info.size(), 2u);
  auto jack = std::find_if(info.begin(), info.end(),
                           [](const std::string& s) { return s.rfind("JACK name:", 0) == 0; });
  EXPECT_EQ(std::vector<std::string>(info.begin() + 1, jack), c.ui_lines);
  if (c.chosen) {
    ASSERT_NE(host.ui, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(host.ui)), c.chosen);
    EXPECT_STREQ(lilv_node_as_uri(host.ui_type), "urn:bexo:test:ui#TestUI");
  } else {
    EXPECT_EQ(host.ui, nullptr);
  }
}

constexpr const char* test_ui = "urn:bexo:test:ui#TestUI";

INSTANTIATE_TEST_SUITE_P(
    Choices, OpenUi,
    testing::Values(UiCase{test_ui,
                           nullptr,
                           false,
                           {"Ignoring incompatible UI <urn:bexo:test:uis#a-foreign>",
                            "Ignored UI type <http://lv2plug.in/ns/extensions/ui#X11UI>",
                            "UI: urn:bexo:test:uis#b-native"},
                           "urn:bexo:test:uis#b-native"},
                    UiCase{test_ui,
                           "urn:bexo:test:uis#d-resizable",
                           false,
                           {"UI: urn:bexo:test:uis#d-resizable"},
                           "urn:bexo:test:uis#d-resizable"},
                    UiCase{
                        test_ui, "urn:bexo:test:uis#a-foreign", true, {}, nullptr}, // generic wins
                    UiCase{nullptr, nullptr, false, {}, nullptr}));

// When no UI goes into the window as it is, a UI of the front end's
// fallback type comes next (unless its binary links the front end's own
// toolkit), then a UI with a window of its own; every other UI is logged
// as passed over.  synthv1 offers an X11 UI and an external one.
TEST_F(OpenHost, FallsBackToAnEmbeddedWindowThenToAWindowOfItsOwn) {
  constexpr char x11[] = "http://lv2plug.in/ns/extensions/ui#X11UI";
  constexpr char kx[] = "http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget";
  constexpr char old_external[] = "http://lv2plug.in/ns/extensions/ui#external";
  struct Case {
    const char* plugin;
    const char* fallback;
    const char* toolkit;
    const char* chosen; ///< null: none
    const char* type;
  };
  // synthv1 makes a Qt application of its own, which needs no display
  // for this.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const Case cases[] = {
      {"urn:bexo:test:x11ui-fixed", x11, nullptr, "urn:bexo:test:x11ui#fixed", x11},
      {"urn:bexo:test:x11ui-fixed", nullptr, nullptr, nullptr, nullptr},
      {"urn:bexo:test:x11ui-fixed", x11, "libX11", nullptr, nullptr},
      {"urn:bexo:test:extui", x11, nullptr, "urn:bexo:test:extui#ui", kx},
      {"urn:bexo:test:extui-old", nullptr, nullptr, "urn:bexo:test:extui#old", old_external},
      {"http://synthv1.sourceforge.net/lv2", x11, "libQt6Gui",
       "http://synthv1.sourceforge.net/lv2#ui_external", kx},
      {"http://synthv1.sourceforge.net/lv2", x11, "libQt5",
       "http://synthv1.sourceforge.net/lv2#ui_x11", x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + (c.fallback ? " with a fallback" : "") +
                 (c.toolkit ? std::string(", toolkit ") + c.toolkit : ""));
    test_frontend_reset();
    // A type suil wraps no X11 UI into, as bexo-qt's.
    test_frontend().native_ui_type = "http://lv2plug.in/ns/extensions/ui#Qt6UI";
    test_frontend().fallback_ui_type = c.fallback ? c.fallback : "";
    test_frontend().toolkit_library = c.toolkit ? c.toolkit : "";
    HostRig run;
    ASSERT_EQ(run.open(c.plugin), 0);
    const std::vector<std::string> info = run.logged(LOG_LEVEL_INFO);
    const auto ignored = std::count_if(info.begin(), info.end(), [](const std::string& line) {
      return line.rfind("Ignoring incompatible UI", 0) == 0;
    });
    EXPECT_EQ(static_cast<size_t>(ignored), lilv_uis_size(run.host.uis) - (c.chosen ? 1 : 0));
    if (!c.chosen) {
      EXPECT_EQ(run.host.ui, nullptr);
      continue;
    }
    ASSERT_NE(run.host.ui, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(run.host.ui)), c.chosen);
    EXPECT_STREQ(lilv_node_as_uri(run.host.ui_type), c.type);
    EXPECT_EQ(std::count(info.begin(), info.end(), std::string("UI: ") + c.chosen), 1);
  }
}

// The UI the options name may be one with a window of its own.
TEST_F(OpenHost, TheNamedUiMayOpenAWindowOfItsOwn) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  test_frontend().native_ui_type = "http://lv2plug.in/ns/extensions/ui#Gtk3UI";
  host.options.ui_uri = const_cast<char*>("http://synthv1.sourceforge.net/lv2#ui_external");
  ASSERT_EQ(open("http://synthv1.sourceforge.net/lv2"), 0);
  host.options.ui_uri = nullptr; // not the parser's: not for host_close to free
  ASSERT_NE(host.ui, nullptr);
  EXPECT_STREQ(lilv_node_as_uri(host.ui_type),
               "http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget");
}

} // namespace
