// Which of the plugin's UIs the open takes: the first the front end's
// native type fits, the one the options name, none with the generic-UI
// option; failing a native one, a UI of a type the front end embeds
// itself, then a UI with a window of its own; and why each other UI was
// passed over.

#include "open_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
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
                           {"Ignoring incompatible UI <urn:bexo:test:uis#a-foreign>: this "
                            "program shows no UI of type "
                            "<http://lv2plug.in/ns/extensions/ui#X11UI>",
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

// When no UI goes into the window as it is, a UI of a type the front end
// embeds itself comes next (unless its binary links the front end's own
// toolkit, or the front end refuses the type just now), then a UI with a
// window of its own; every other UI is logged as passed over, with why.
// synthv1 offers an X11 UI and an external one.
TEST_F(OpenHost, FallsBackToAnEmbeddedWindowThenToAWindowOfItsOwn) {
  constexpr char x11[] = "http://lv2plug.in/ns/extensions/ui#X11UI";
  constexpr char kx[] = "http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget";
  constexpr char old_external[] = "http://lv2plug.in/ns/extensions/ui#external";
  struct Case {
    const char* plugin;
    std::vector<std::string> embedded;
    const char* toolkit;
    const char* refused; ///< a type the front end refuses, or null
    const char* chosen;  ///< null: none
    const char* type;
    const char* why; ///< a reason logged for a UI passed over, or null
  };
  // synthv1 makes a Qt application of its own, which needs no display
  // for this.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const Case cases[] = {
      {"urn:bexo:test:x11ui-fixed",
       {x11},
       nullptr,
       nullptr,
       "urn:bexo:test:x11ui#fixed",
       x11,
       nullptr},
      {"urn:bexo:test:x11ui-fixed",
       {"urn:bexo:test:ui#Other", x11},
       nullptr,
       nullptr,
       "urn:bexo:test:x11ui#fixed",
       x11,
       nullptr},
      {"urn:bexo:test:x11ui-fixed",
       {},
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       "this program shows no UI of type <http://lv2plug.in/ns/extensions/ui#X11UI>"},
      {"urn:bexo:test:x11ui-fixed",
       {x11},
       "libX11",
       nullptr,
       nullptr,
       nullptr,
       "its binary links libX11*, a toolkit that this program runs already"},
      {"urn:bexo:test:x11ui-fixed", {x11}, nullptr, x11, nullptr, nullptr, "refused for the test"},
      {"urn:bexo:test:extui", {x11}, nullptr, nullptr, "urn:bexo:test:extui#ui", kx, nullptr},
      {"urn:bexo:test:extui-old",
       {},
       nullptr,
       nullptr,
       "urn:bexo:test:extui#old",
       old_external,
       nullptr},
      {"http://synthv1.sourceforge.net/lv2",
       {x11},
       "libQt6Gui",
       nullptr,
       "http://synthv1.sourceforge.net/lv2#ui_external",
       kx,
       nullptr},
      {"http://synthv1.sourceforge.net/lv2",
       {x11},
       "libQt5",
       nullptr,
       "http://synthv1.sourceforge.net/lv2#ui_x11",
       x11,
       "fits this program better"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + ", " + std::to_string(c.embedded.size()) +
                 " embedded types" + (c.toolkit ? std::string(", toolkit ") + c.toolkit : "") +
                 (c.refused ? ", one refused" : ""));
    test_frontend_reset();
    // A type suil wraps no X11 UI into, as bexo-qt's.
    test_frontend().native_ui_type = "http://lv2plug.in/ns/extensions/ui#Qt6UI";
    test_frontend().embedded_ui_types = c.embedded;
    test_frontend().toolkit_library = c.toolkit ? c.toolkit : "";
    if (c.refused) {
      test_frontend().ui_type_refusals[c.refused] = "refused for the test";
    }
    HostRig run;
    ASSERT_EQ(run.open(c.plugin), 0);
    const std::vector<std::string> info = run.logged(LOG_LEVEL_INFO);
    std::vector<std::string> passed_over;
    std::copy_if(info.begin(), info.end(), std::back_inserter(passed_over),
                 [](const std::string& line) {
                   return line.rfind("Ignoring incompatible UI <", 0) == 0 ||
                          line.rfind("Passing over UI <", 0) == 0;
                 });
    EXPECT_EQ(passed_over.size(), lilv_uis_size(run.host.uis) - (c.chosen ? 1 : 0));
    if (c.why) {
      EXPECT_TRUE(std::any_of(passed_over.begin(), passed_over.end(), [&](const std::string& l) {
        return l.find(c.why) != std::string::npos;
      })) << testing::PrintToString(passed_over);
    }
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
