// What Bexo answers to each OSC packet, on a host opened through the rig:
// a set of any kind of control is what a get then answers, and the plugin
// runs with it; every refusal, including whatever a peer can send that is
// not a well-formed message, is answered with one error and changes
// nothing, neither a control nor what goes to the plugin.

#include "fixtures/controls/controls_ports.hpp"
#include "fixtures/params/params_ports.hpp"
#include "harness/files.hpp"
#include "harness/host_rig.hpp"
#include "harness/saved_values.hpp"
#include "harness/wait_for.hpp"
#include "osc/osc_handler.hpp"
#include "osc_peer.hpp"
#include "state/control.hpp"
#include "state/saved_state.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>
#include <vector>
#include <zix/ring.h>

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Saving must never reach the user's home: HOME is a directory of the
// program's own, from before the first test to the end.
const TempDir home;
// Runs during static initialization, after `home` above is made, so HOME points into it before any
// test starts; the flag only exists to make the call happen then, and setenv's third argument
// replaces any HOME already set.
[[maybe_unused]] const bool home_set = setenv("HOME", home.path().c_str(), 1) == 0;

// Turns each answer into its osc_text form, so tests compare readable lines such as "/bexo/value
// s:gain f:0.5"; a result with no answers gives an empty list, which the tests use to mean "not
// answered".
Texts texts_of(const OscResult& result) {
  Texts texts;
  for (const OscAnswer& answer : result.answers) {
    texts.push_back(osc_text(osc_answer_bytes(answer)));
  }
  return texts;
}

// Every control's value as the UI side holds it, and what the plugin runs
// with.
struct Values {
  // Each control's value type and its raw body bytes, kept as a string, so equality compares types
  // and bodies byte for byte, strings and paths included.
  std::vector<std::pair<uint32_t, std::string>> controls;
  std::vector<float> ports;
  bool operator==(const Values&) const = default;
};

// Controls are taken in the order host.controls holds them, so two snapshots of one host compare
// position by position.
Values values_of(const Host& host) {
  Values values;
  for (const ControlPtr& control : host.controls.controls) {
    const ControlValue& value = control->value;
    values.controls.emplace_back(
        value.type, std::string(static_cast<const char*>(control_value_body(&value)), value.size));
  }
  // What the plugin runs with, as opposed to the UI side's values above.
  values.ports = host.process.control_values;
  return values;
}

// The params fixture, running, with nothing waiting for the plugin.  The
// front ends take packets only after their first update, which gives the
// UI side the values the plugin started with.
class OscHandler : public testing::Test {
protected:
  // ASSERT_EQ here ends SetUp on failure, and gtest then skips the test body, so no test runs on a
  // half-opened host.
  void SetUp() override {
    ASSERT_EQ(rig.open_manual("urn:bexo:test:params"), 0);
    ASSERT_EQ(rig.activate(), 0);
    rig.update();
    rig.discard_ui_messages();
  }

  // The packet goes in unframed, as one datagram would; the result carries both the answers and
  // the subscription wish.
  OscResult handle(const Bytes& packet) {
    return osc_handle_packet(&rig.host, packet.data(), packet.size());
  }
  Texts answers(const Bytes& packet) { return texts_of(handle(packet)); }

  HostRig rig;
};

TEST_F(OscHandler, WhatIsSetIsWhatGetAnswersForPortsAndEveryKindOfProperty) {
  // The sample file is made to exist because a set of `path` to a missing file is refused.
  const TempDir dir;
  const std::string sample = dir.file("take.wav");
  std::ofstream(sample) << "RIFF";
  const struct Case {
    const char* symbol;
    OscValue value;
    std::string answer; ///< what follows the symbol in the answer
  } cases[] = {
      {"gain", 0.25f, "f:0.25"},
      {"gain", 1.5, "f:1.5"},
      {"gain", int32_t{2}, "f:2"},
      {"gain", int64_t{0}, "f:0"},
      {"mix", "0.75", "f:0.75"},
      {"depth", int32_t{7}, "f:7"},
      {"int", int32_t{-42}, "f:-42"},
      {"int", "100", "f:100"},
      {"long", int64_t{5000000000}, "f:5e+09"},
      {"float", 2.5f, "f:2.5"},
      {"double", -0.125, "f:-0.125"},
      {"bool", "on", "f:1"},
      {"bool", int32_t{0}, "f:0"},
      {"bool", 1.0f, "f:1"},
      {"string", "two  words", "s:two  words"},
      {"string", "", "s:"},
      {"path", sample, "s:" + sample},
  };
  // Before the plugin ran, its output has no value to answer.
  EXPECT_EQ(answers(osc_message("/bexo/get", {"level"})),
            Texts{"/bexo/error s:`level' has no value yet"});
  // Cases run in order, and later sets of a symbol replace earlier ones: gain ends at int64 0, int
  // at "100", bool at 1.0f and string at "". Each set must get no answer, and the get right after
  // it must echo the value as the answer column shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " " + c.answer);
    EXPECT_EQ(answers(osc_message("/bexo/set", {c.symbol, c.value})), Texts{});
    EXPECT_EQ(answers(osc_message("/bexo/get", {c.symbol})),
              Texts{std::string("/bexo/value s:") + c.symbol + " " + c.answer});
  }

  // The plugin runs with the ports' values and took every property: what
  // it reports back leaves each as it was set.
  rig.cycle();
  rig.update();
  rig.cycle();
  rig.update();
  // Checked after the rounds above: gain was last set to int64 0, so 0.0f; mix from the text
  // "0.75"; depth from int32 7.
  EXPECT_EQ(rig.host.process.control_values[params::Gain], 0.0f);
  EXPECT_EQ(rig.host.process.control_values[params::Mix], 0.75f);
  EXPECT_EQ(rig.host.process.control_values[params::Depth], 7.0f);
  // The last value each symbol was given in `cases`, e.g. `bool` was set to "on", then 0, then
  // 1.0f, so it keeps f:1.
  const struct Kept {
    const char* symbol;
    std::string answer;
  } kept[] = {{"gain", "f:0"},     {"mix", "f:0.75"},      {"depth", "f:7"},       {"int", "f:100"},
              {"long", "f:5e+09"}, {"float", "f:2.5"},     {"double", "f:-0.125"}, {"bool", "f:1"},
              {"string", "s:"},    {"path", "s:" + sample}};
  // After the plugin ran and reported, gets must still answer these, so nothing the plugin sent
  // back overwrote a set.
  for (const Kept& k : kept) {
    EXPECT_EQ(answers(osc_message("/bexo/get", {k.symbol})),
              Texts{std::string("/bexo/value s:") + k.symbol + " " + k.answer});
  }
  // And the output follows, once the plugin reports it: level is gain
  // times mix.
  EXPECT_EQ(answers(osc_message("/bexo/set", {"gain", 2.0f})), Texts{});
  // Retries the cycle and update until the output arrives: gain 2 times mix 0.75 gives level 1.5,
  // which exists only after the plugin has run with the new gain and reported.
  EXPECT_TRUE(wait_for([&] {
    rig.cycle();
    rig.update();
    return answers(osc_message("/bexo/get", {"level"})) == Texts{"/bexo/value s:level f:1.5"};
  }));
}

// A message made of raw parts, for what liblo would never make.
Bytes raw(std::initializer_list<std::string> parts) {
  // Bytes are joined as given, with no padding or alignment, so a test can build packets that are
  // cut short, misaligned or mistyped.
  Bytes bytes;
  for (const std::string& part : parts) {
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

// Drops the last `count` bytes, which must be at most the packet's size; the tests use it to cut
// off a message's last 4-byte word.
Bytes without_last(Bytes bytes, size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

TEST_F(OscHandler, EveryRefusalIsOneErrorAndChangesNothing) {
  const TempDir dir;
  // A folder already holding one file: saving into it must be refused and must leave notes.txt and
  // nothing else, as the last checks show.
  fs::create_directory(dir.file("mine"));
  std::ofstream(dir.file("mine/notes.txt")) << "keep";
  // One NUL byte, used to pad the raw packets below to multiples of 4.
  const std::string z(1, '\0');
  const std::string nan_text = "nan";
  // "/bexo/get" is 9 bytes plus 3 NULs, 12 in all, and ",s" plus 2 NULs is 4, giving a well-formed
  // header for a get of one string; the string itself is added per case.
  const std::string get_gain = std::string("/bexo/get") + z + z + z + ",s" + z + z;
  // A well-formed bundle: "#bundle\0" (8), a time tag of 7 zeros and a 1 (8), then an element size
  // of 0x18 = 24, which is get_gain's 16 bytes plus "gain" and 4 NULs. Only bundles themselves are
  // refused, not their contents.
  const Bytes bundle = raw({"#bundle" + z, std::string(7, '\0') + "\1",
                            std::string("\0\0\0\x18", 4), get_gain, "gain" + z + z + z + z});
  // `why` is matched as a substring (see the find below), so some cases give only part of an
  // error's text.
  const std::string set_takes = "/bexo/set takes a symbol and a value (s f)";
  const std::string get_takes = "/bexo/get takes a symbol (s)";
  const struct Case {
    const char* name;
    Bytes packet;
    std::string why;
  } cases[] = {
      // Arguments of the wrong kinds.
      {"set without a value", osc_message("/bexo/set", {"gain"}), set_takes},
      {"set of nothing", osc_message("/bexo/set"), set_takes},
      {"set in the wrong order", osc_message("/bexo/set", {0.5f, "gain"}), set_takes},
      {"set with one too many", osc_message("/bexo/set", {"gain", 0.5f, 1.0f}), set_takes},
      {"set to a blob", osc_message("/bexo/set", {"gain", OscValue::blob({1, 2, 3})}), set_takes},
      {"get of nothing", osc_message("/bexo/get"), get_takes},
      {"get of two", osc_message("/bexo/get", {"gain", "mix"}), get_takes},
      {"get of a number", osc_message("/bexo/get", {int32_t{2}}), get_takes},
      {"preset of nothing", osc_message("/bexo/preset"),
       "/bexo/preset takes a preset's URI or label (s)"},
      {"save of a number", osc_message("/bexo/save", {1.0f}), "/bexo/save takes a folder (s)"},
      {"subscribe with an argument", osc_message("/bexo/subscribe", {int32_t{1}}),
       "/bexo/subscribe takes no arguments"},
      {"unsubscribe with an argument", osc_message("/bexo/unsubscribe", {"now"}),
       "/bexo/unsubscribe takes no arguments"},
      // Refused operations.
      {"unknown symbol", osc_message("/bexo/set", {"nothing", 1.0f}), "no control `nothing'"},
      {"empty symbol", osc_message("/bexo/set", {"", 1.0f}), "a control's symbol is missing"},
      {"get of an unknown symbol", osc_message("/bexo/get", {"nothing"}), "no control `nothing'"},
      {"beyond the range", osc_message("/bexo/set", {"gain", 3.0f}),
       "3 is out of the range of `gain' (0 to 2)"},
      {"below the range", osc_message("/bexo/set", {"gain", int32_t{-1}}),
       "-1 is out of the range of `gain' (0 to 2)"},
      {"far beyond as a double", osc_message("/bexo/set", {"gain", 1e300}),
       "1e+300 is out of the range of `gain'"},
      {"NaN", osc_message("/bexo/set", {"gain", std::numeric_limits<float>::quiet_NaN()}),
       "`nan' is not a value of `gain'"},
      {"infinity", osc_message("/bexo/set", {"gain", std::numeric_limits<float>::infinity()}),
       "`inf' is not a value of `gain'"},
      {"NaN as text", osc_message("/bexo/set", {"gain", nan_text}),
       "`nan' is not a value of `gain'"},
      {"a word", osc_message("/bexo/set", {"gain", "loud"}), "`loud' is not a value of `gain'"},
      {"an output port", osc_message("/bexo/set", {"level", 1.0f}),
       "`level' cannot be set: it is an output"},
      {"a property only the plugin sets", osc_message("/bexo/set", {"count", int32_t{3}}),
       "`count' cannot be set"},
      {"a fraction for an integer", osc_message("/bexo/set", {"int", 0.5f}),
       "`int' takes whole numbers"},
      {"beyond an integer's range", osc_message("/bexo/set", {"int", int64_t{1} << 40}),
       "is out of the range of `int'"},
      {"beyond what a long holds", osc_message("/bexo/set", {"long", int64_t{INT64_MAX}}),
       "`long' takes whole numbers from"},
      {"two for a switch", osc_message("/bexo/set", {"bool", int32_t{2}}),
       "`bool' takes on/off, 1 or 0"},
      {"a missing file", osc_message("/bexo/set", {"path", "/nonexistent/take.wav"}),
       "no file `/nonexistent/take.wav'"},
      {"an unknown preset", osc_message("/bexo/preset", {"nothing"}), "no preset `nothing'"},
      {"an empty preset", osc_message("/bexo/preset", {""}), "a preset's URI or label is missing"},
      {"save nowhere", osc_message("/bexo/save", {""}), "a folder to save into is missing"},
      {"save among other files", osc_message("/bexo/save", {dir.file("mine")}),
       "holds other files"},
      {"unknown message", osc_message("/bexo/frobnicate", {"gain"}),
       "unknown message /bexo/frobnicate"},
      {"below a known one", osc_message("/bexo/get/gain"), "unknown message /bexo/get/gain"},
      {"the prefix alone", osc_message("/bexo", {"gain"}), "unknown message /bexo"},
      // Not a well-formed message.
      {"nothing at all", {}, "malformed message"},
      {"three bytes", raw({"/b" + z}), "malformed message"},
      {"a path without its end", raw({"/bex"}), "malformed message"},
      {"a path without a slash",
       raw({"bexo/get" + z + z + z + z, ",s" + z + z, "gain" + z + z + z + z}),
       "malformed message"},
      {"the string cut off", without_last(osc_message("/bexo/get", {"gain"}), 4),
       "malformed message"},
      {"the float cut off", without_last(osc_message("/bexo/set", {"gain", 1.0f}), 4),
       "malformed message"},
      {"a byte more", raw({get_gain, "gain" + z + z + z + z, z}), "malformed message"},
      {"a string without its null", raw({get_gain, "gain"}), "malformed message"},
      {"an unknown type tag", raw({std::string("/bexo/get") + z + z + z + ",x" + z + z, "gain"}),
       "malformed message"},
      {"more types than arguments",
       raw({std::string("/bexo/get") + z + z + z + ",ss" + z, "gain" + z + z + z + z}),
       "malformed message"},
      {"a blob longer than the packet",
       raw({std::string("/bexo/set") + z + z + z + ",sb" + z, "gain" + z + z + z + z,
            std::string("\0\0\1\0", 4), "abcd"}),
       "malformed message"},
      {"a bundle", bundle, "bundles are not taken: send messages"},
  };
  // One round lets the plugin report before the snapshot, and the UI messages are dropped so the
  // ring starts empty; any byte in it afterwards was put there by a refusal.
  rig.cycle();
  rig.update();
  rig.discard_ui_messages();
  const Values before = values_of(rig.host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OscResult result = handle(c.packet);
    const Texts texts = texts_of(result);
    // ASSERT rather than EXPECT, because texts[0] is read next and must exist.
    ASSERT_EQ(texts.size(), 1u);
    // rfind with position 0 tests only the prefix: the answer must start with "/bexo/error s:".
    EXPECT_EQ(texts[0].rfind("/bexo/error s:", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find(c.why), std::string::npos) << texts[0];
    // A refusal never changes the peer's subscription, even for the subscribe and unsubscribe
    // cases.
    EXPECT_EQ(result.subscription, OSC_SUBSCRIPTION_KEPT);
    EXPECT_EQ(zix_ring_read_space(rig.host.process.ui_ring), 0u) << "the plugin was sent something";
  }
  // Compared once, after every case, against the snapshot taken before the first.
  EXPECT_EQ(values_of(rig.host), before);
  EXPECT_EQ(read_text(dir.file("mine/notes.txt")), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("mine")), fs::directory_iterator()), 1);
}

// Only an exact /bexo/subscribe or /bexo/unsubscribe with no arguments changes the wish. The same
// path with an argument, or a path below it, is kept and answered once with an error; a get is
// answered once; an accepted set is not answered.
TEST_F(OscHandler, SubscriptionWishesAreTheirsAlone) {
  const struct Case {
    Bytes packet;
    OscSubscription wish;
    size_t answers;
  } cases[] = {
      {osc_message("/bexo/subscribe"), OSC_SUBSCRIBE, 0},
      {osc_message("/bexo/unsubscribe"), OSC_UNSUBSCRIBE, 0},
      {osc_message("/bexo/subscribe", {"all"}), OSC_SUBSCRIPTION_KEPT, 1},
      {osc_message("/bexo/get", {"gain"}), OSC_SUBSCRIPTION_KEPT, 1},
      {osc_message("/bexo/set", {"gain", 0.5f}), OSC_SUBSCRIPTION_KEPT, 0},
      {osc_message("/bexo/subscribe/now"), OSC_SUBSCRIPTION_KEPT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(osc_text(c.packet));
    const OscResult result = handle(c.packet);
    EXPECT_EQ(result.subscription, c.wish);
    EXPECT_EQ(result.answers.size(), c.answers);
  }
}

// The controls fixture, not running: a preset is restored at once.
class OscPresetsAndSave : public testing::Test {
protected:
  // The host is not activated here, which is why a loaded preset shows in the port value at once
  // without any cycle.
  void SetUp() override { ASSERT_EQ(rig.open_manual("urn:bexo:test:controls"), 0); }

  Texts answers(const Bytes& packet) {
    return texts_of(osc_handle_packet(&rig.host, packet.data(), packet.size()));
  }
  // Reads the port value the plugin would run with, not the UI side's control.
  float gain() const { return rig.host.process.control_values[controls::Gain]; }

  HostRig rig;
};

TEST_F(OscPresetsAndSave, PresetsLoadByLabelOrUriAndSaveAnswersTheFolder) {
  // The same message takes a preset's label, "Soft" giving gain 0.5, or its URI, the loud one
  // giving 1.8.
  EXPECT_EQ(answers(osc_message("/bexo/preset", {"Soft"})), Texts{});
  EXPECT_FLOAT_EQ(gain(), 0.5f);
  EXPECT_EQ(answers(osc_message("/bexo/get", {"gain"})), Texts{"/bexo/value s:gain f:0.5"});
  EXPECT_EQ(answers(osc_message("/bexo/preset", {"urn:bexo:test:controls#preset-loud"})), Texts{});
  EXPECT_FLOAT_EQ(gain(), 1.8f);

  const TempDir dir;
  const std::string target = dir.file("state");
  // The answer echoes the folder as it was sent, and the folder must then hold a saved state whose
  // gain is the 1.8 just loaded.
  EXPECT_EQ(answers(osc_message("/bexo/save", {target})), Texts{"/bexo/saved s:" + target});
  EXPECT_EQ(saved_state_dir_kind(target.c_str()), STATE_DIR_SAVED);
  EXPECT_EQ(saved_port_value(saved_state_file(target.c_str()), "gain"), 1.8f);
  // Over a state saved there before, which it replaces.
  EXPECT_EQ(answers(osc_message("/bexo/set", {"gain", 0.125f})), Texts{});
  // The same folder with a trailing slash is answered with the slash kept, and the new gain of
  // 0.125 replaces the 1.8 saved there before.
  EXPECT_EQ(answers(osc_message("/bexo/save", {target + "/"})),
            Texts{"/bexo/saved s:" + target + "/"});
  EXPECT_EQ(saved_port_value(saved_state_file(target.c_str()), "gain"), 0.125f);
}

} // namespace
