// Following the controls as they change, on the controls fixture, whose
// echo_out output reports what echo_in was set to: each change is reported
// once, whatever made it, and a watch of the outputs sees only those.

#include "command/command.hpp"
#include "command/control_watch.hpp"
#include "command_support.hpp"
#include "frontend/test_frontend.hpp"
#include "harness/host_rig.hpp"
#include "state/control.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

std::vector<std::string> symbols(const std::vector<const Control*>& controls) {
  std::vector<std::string> names;
  for (const Control* control : controls) {
    names.emplace_back(lilv_node_as_string(control->symbol.get()));
  }
  return names;
}

class Watch : public testing::Test {
protected:
  void SetUp() override {
    test_frontend_reset();
    ASSERT_EQ(rig.open_manual(controls_uri), 0);
    ASSERT_EQ(rig.activate(), 0);
    run();
    control_watch_reset(&all, &rig.host);
    control_watch_reset(&outputs, &rig.host);
  }

  // Cycles of the plugin, each with what it reported taken in: enough for
  // several reports, or until echo_out holds `echo` if that comes first.
  void run(const char* echo = nullptr) {
    for (int i = 0; i < 400; ++i) {
      rig.cycle();
      rig.update();
      if (echo && command_run(&rig.host, "get echo_out").lines ==
                      Names{std::string("echo_out = ") + echo}) {
        return;
      }
    }
    EXPECT_EQ(echo, nullptr) << "echo_out never became " << echo;
  }

  std::vector<std::string> changed(ControlWatch& watch) {
    return symbols(control_watch_changes(&watch, &rig.host, &watch == &outputs));
  }

  HostRig rig;
  ControlWatch all;
  ControlWatch outputs;
};

TEST_F(Watch, EachChangeIsReportedOnceAndOutputsAlone) {
  EXPECT_EQ(changed(all), Names{});
  EXPECT_EQ(changed(outputs), Names{});

  // A command's change is seen at once; the plugin's echo after its cycle.
  ASSERT_TRUE(command_run(&rig.host, "set echo_in 42").error.empty());
  EXPECT_EQ(changed(all), Names{"echo_in"});
  EXPECT_EQ(changed(all), Names{});
  run("42");
  EXPECT_EQ(changed(all), Names{"echo_out"});
  EXPECT_EQ(changed(outputs), Names{"echo_out"});

  // The plugin keeps reporting the same value: that is no change.
  run();
  EXPECT_EQ(changed(all), Names{});
  EXPECT_EQ(changed(outputs), Names{});

  // Several at once come in list order; inputs never reach the outputs' watch.
  ASSERT_TRUE(command_run(&rig.host, "set echo_in -3").error.empty());
  ASSERT_TRUE(command_run(&rig.host, "set mute on").error.empty());
  ASSERT_TRUE(command_run(&rig.host, "set gain 0.5").error.empty());
  EXPECT_EQ(changed(outputs), Names{});
  run("-3");
  EXPECT_EQ(changed(outputs), Names{"echo_out"});
  EXPECT_EQ(changed(all), (Names{"gain", "mute", "echo_in", "echo_out"}));

  // A reset takes the present values as seen.
  ASSERT_TRUE(command_run(&rig.host, "set echo_in 7").error.empty());
  run("7");
  control_watch_reset(&all, &rig.host);
  EXPECT_EQ(changed(all), Names{});
  EXPECT_EQ(changed(outputs), Names{"echo_out"});
}

TEST_F(Watch, AWatchNeverResetReportsEveryValueOnce) {
  ControlWatch fresh;
  const std::vector<const Control*> first = control_watch_changes(&fresh, &rig.host, false);
  size_t holding = 0;
  for (const ControlPtr& control : rig.host.controls.controls) {
    holding += control->value.type != 0;
  }
  EXPECT_GT(holding, 0u);
  EXPECT_EQ(first.size(), holding);
  EXPECT_TRUE(control_watch_changes(&fresh, &rig.host, false).empty());
}

} // namespace
