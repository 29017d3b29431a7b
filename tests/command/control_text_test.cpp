// Control values read from text and printed as text, on the params fixture
// (properties of every value type and control ports) and the controls
// fixture (toggles, enumerations, outputs, units).  A value that is read
// must become exactly the atom the plugin is meant to get; one that is
// refused must say which control it was for and leave everything as it was.

#include "command/control_text.hpp"
#include "command_support.hpp"
#include "frontend/test_frontend.hpp"
#include "harness/files.hpp"
#include "harness/host_rig.hpp"
#include "state/control.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

template <typename Value>
std::string body_of(Value value) {
  std::string body(sizeof(value), '\0');
  std::memcpy(body.data(), &value, sizeof(value));
  return body;
}

std::string text_body(const std::string& text) {
  return std::string(text.c_str(), text.size() + 1);
}

using ForgeType = LV2_URID LV2_Atom_Forge::*;

struct ParseCase {
  const char* plugin;
  const char* symbol;
  std::string text;
  ForgeType type;     ///< The atom type of the setting; null when the text is refused.
  std::string body;   ///< The setting's body.
  const char* reason; ///< What a refusal says besides the control's symbol.
};

ParseCase good(const char* plugin, const char* symbol, std::string text, ForgeType type,
               std::string body) {
  return {plugin, symbol, std::move(text), type, std::move(body), nullptr};
}

ParseCase refused(const char* plugin, const char* symbol, std::string text, const char* reason) {
  return {plugin, symbol, std::move(text), nullptr, {}, reason};
}

class ControlText : public testing::Test {
protected:
  void SetUp() override {
    test_frontend_reset();
    for (const char* uri : {params_uri, controls_uri}) {
      auto& rig = rigs[uri];
      rig = std::make_unique<HostRig>();
      ASSERT_EQ(rig->open_manual(uri), 0) << uri;
    }
  }

  Control* control(const char* plugin, const char* symbol) {
    return rigs.at(plugin)->control(symbol);
  }
  const Host* host(const char* plugin) { return &rigs.at(plugin)->host; }

  std::map<std::string, std::unique_ptr<HostRig>> rigs;
};

TEST_F(ControlText, TextBecomesTheAtomOfTheControlsTypeOrIsRefusedNamingTheControl) {
  const TempDir dir;
  fs::create_directory(dir.file("sub"));
  std::ofstream(dir.file("take.wav")) << "RIFF";
  const std::string file = fs::canonical(dir.file("take.wav")).string();
  const std::string relative = fs::relative(file).string();
  ASSERT_FALSE(fs::path(relative).is_absolute());

  const ParseCase cases[] = {
      // Control ports take floats within their bounds.
      good(params_uri, "gain", "1.5", &LV2_Atom_Forge::Float, body_of(1.5f)),
      good(params_uri, "gain", "0", &LV2_Atom_Forge::Float, body_of(0.0f)),
      good(params_uri, "gain", "2", &LV2_Atom_Forge::Float, body_of(2.0f)),
      good(params_uri, "depth", "7", &LV2_Atom_Forge::Float, body_of(7.0f)),
      good(controls_uri, "steps", "-5", &LV2_Atom_Forge::Float, body_of(-5.0f)),
      good(controls_uri, "cutoff", "20000", &LV2_Atom_Forge::Float, body_of(20000.0f)),
      // Toggles also take words, in any case.
      good(controls_uri, "mute", "on", &LV2_Atom_Forge::Float, body_of(1.0f)),
      good(controls_uri, "mute", "No", &LV2_Atom_Forge::Float, body_of(0.0f)),
      good(controls_uri, "enable", "TRUE", &LV2_Atom_Forge::Float, body_of(1.0f)),
      // An enumeration takes a label in any case, or a choice's value.
      good(controls_uri, "shape", "triangle", &LV2_Atom_Forge::Float, body_of(2.0f)),
      good(controls_uri, "shape", "SQUARE", &LV2_Atom_Forge::Float, body_of(5.0f)),
      good(controls_uri, "shape", "1", &LV2_Atom_Forge::Float, body_of(1.0f)),
      // Properties get an atom of their own type.
      good(params_uri, "int", "-100", &LV2_Atom_Forge::Int, body_of(int32_t{-100})),
      good(params_uri, "int", "42", &LV2_Atom_Forge::Int, body_of(int32_t{42})),
      good(params_uri, "mixed", "16", &LV2_Atom_Forge::Int, body_of(int32_t{16})),
      good(params_uri, "long", "-5000000000", &LV2_Atom_Forge::Long, body_of(int64_t{-5000000000})),
      good(params_uri, "float", "0.1", &LV2_Atom_Forge::Float, body_of(0.1f)),
      good(params_uri, "double", "0.1", &LV2_Atom_Forge::Double, body_of(0.1)),
      good(params_uri, "double", "-1", &LV2_Atom_Forge::Double, body_of(-1.0)),
      good(params_uri, "bool", "yes", &LV2_Atom_Forge::Bool, body_of(int32_t{1})),
      good(params_uri, "bool", "Off", &LV2_Atom_Forge::Bool, body_of(int32_t{0})),
      good(params_uri, "bool", "1", &LV2_Atom_Forge::Bool, body_of(int32_t{1})),
      good(params_uri, "string", "two words", &LV2_Atom_Forge::String, text_body("two words")),
      good(params_uri, "string", "", &LV2_Atom_Forge::String, text_body("")),
      good(params_uri, "path", dir.path() + "/sub/../take.wav", &LV2_Atom_Forge::Path,
           text_body(file)),
      good(params_uri, "path", relative, &LV2_Atom_Forge::Path, text_body(file)),

      // Numbers outside what the control takes.
      refused(params_uri, "gain", "2.5", "out of the range of"),
      refused(params_uri, "gain", "-0.1", "out of the range of"),
      refused(params_uri, "int", "101", "out of the range of"),
      refused(params_uri, "mixed", "17", "out of the range of"),
      refused(params_uri, "double", "1.5", "out of the range of"),
      refused(params_uri, "depth", "11", "out of the range of"),
      refused(params_uri, "depth", "1.5", "takes whole numbers"),
      refused(params_uri, "int", "0.5", "takes whole numbers"),
      refused(params_uri, "long", "2.5", "takes whole numbers"),
      refused(controls_uri, "shape", "3", "takes one of"),
      // What no type of the control could hold: an undeclared bound is no
      // licence to wrap around.
      refused(params_uri, "long", "1e30", "takes"),
      refused(params_uri, "long", "-9223372036854775809e3", "takes"),
      refused(params_uri, "bool", "2", "takes"),
      refused(params_uri, "bool", "1e30", "takes"),
      // No number at all.
      refused(params_uri, "gain", "", "is not a value of"),
      refused(params_uri, "gain", "nan", "is not a value of"),
      refused(params_uri, "gain", "inf", "is not a value of"),
      refused(params_uri, "long", "-infinity", "is not a value of"),
      refused(params_uri, "long", "1e400", "is not a value of"),
      refused(params_uri, "gain", "1.5x", "is not a value of"),
      refused(params_uri, "gain", "on", "is not a value of"),
      refused(params_uri, "depth", "Two", "is not a value of"), // scale points, no enumeration
      refused(controls_uri, "shape", "sawtooth", "is not a value of"),
      refused(controls_uri, "mute", "maybe", "is not a value of"),
      refused(params_uri, "bool", "maybe", "is not a value of"),
      // Text that the plugin would read only in part.
      refused(params_uri, "string", std::string("a\0b", 3), "null character"),
      refused(params_uri, "path", relative + std::string("\0x", 2), "null character"),
      // No such file.
      refused(params_uri, "path", dir.file("missing.wav"), "no file"),
      refused(params_uri, "path", "", "no file"),
      // What the plugin sets itself.
      refused(params_uri, "level", "1", "cannot be set: it is an output"),
      refused(controls_uri, "latency", "0", "cannot be set: it is an output"),
      refused(params_uri, "count", "1", "cannot be set: the plugin does not let it be set"),
  };

  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " <- \"" + c.text + "\"");
    Control* subject = control(c.plugin, c.symbol);
    ASSERT_NE(subject, nullptr);
    const Host* h = host(c.plugin);
    const std::vector<std::pair<uint32_t, std::string>> before = host_values(*h).controls;
    ControlSetting setting{12345, "untouched"};
    std::string why;
    const int status = control_text_parse(h, subject, c.text, &setting, &why);
    if (c.type) {
      ASSERT_EQ(status, 0) << why;
      EXPECT_EQ(setting.type, h->forge.*c.type);
      EXPECT_EQ(setting.body, c.body);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_NE(why.find(quote_name(c.symbol)), std::string::npos) << why;
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      EXPECT_EQ(setting.type, 12345u);
      EXPECT_EQ(setting.body, "untouched");
    }
    EXPECT_EQ(host_values(*h).controls, before) << "reading a value changed a control";
  }
}

// What "controls" and "get" print must read back: each bound of a range
// and each choice of an enumeration, as printed, is taken again, and a
// choice's label and its printed value give the same value.
TEST_F(ControlText, PrintedBoundsAndChoicesAreTakenBack) {
  size_t checked = 0;
  for (const char* plugin : {params_uri, controls_uri}) {
    const Host* h = host(plugin);
    for (const ControlPtr& c : h->controls.controls) {
      const std::string symbol = lilv_node_as_string(c->symbol.get());
      if (control_text_refusal(h, c.get())) {
        continue;
      }
      SCOPED_TRACE(symbol);
      const std::string range = control_range_text(h, c.get());
      std::vector<std::pair<std::string, std::string>> same; // texts that mean one value
      if (const size_t to = range.find(" to "); to != std::string::npos) {
        same = {{range.substr(0, to), range.substr(0, to)},
                {range.substr(to + 4), range.substr(to + 4)}};
      } else if (c->is_enumeration) {
        for (const ScalePoint& point : c->points) {
          same.emplace_back(point.label, number_text(point.value));
        }
      }
      for (const auto& [first, second] : same) {
        ControlSetting a;
        ControlSetting b;
        std::string why;
        EXPECT_EQ(control_text_parse(h, c.get(), first, &a, &why), 0)
            << "\"" << first << "\" of \"" << range << "\": " << why;
        EXPECT_EQ(control_text_parse(h, c.get(), second, &b, &why), 0)
            << "\"" << second << "\" of \"" << range << "\": " << why;
        EXPECT_EQ(a.body, b.body);
        ++checked;
      }
    }
  }
  // The sample-rate relative and the property bounds are among them.
  EXPECT_GE(checked, 20u);
}

TEST_F(ControlText, ValuesRangesAndUnitsAsTheyArePrinted) {
  struct Printed {
    const char* plugin;
    const char* symbol;
    const char* value; ///< Null: checked apart.
    const char* range;
    const char* unit;
    bool output;
  } const cases[] = {
      {params_uri, "gain", "1", "0 to 2", "", false},
      {params_uri, "mix", "0.5", "0 to 1", "", false},
      {params_uri, "level", "", "0 to 2", "", true}, // nothing reported yet
      {params_uri, "long", "", "any whole number", "", false},
      {params_uri, "string", "hello", "text", "", false}, // the plugin's defaults
      {params_uri, "path", nullptr, "file", "", false},
      {params_uri, "count", "", "0 to 1000", "", true},
      {controls_uri, "shape", "1", "Sine=1, Triangle=2, Square=5", "", false},
      {controls_uri, "mute", "0", "on/off", "", false},
      {controls_uri, "enable", "1", "on/off", "", false},
      {controls_uri, "cutoff", "1000", "20 to 20000", "Hz", false},
      {controls_uri, "latency_set", "0", "0 to 4096", "frames", false},
  };
  for (const Printed& p : cases) {
    SCOPED_TRACE(p.symbol);
    const Control* c = control(p.plugin, p.symbol);
    ASSERT_NE(c, nullptr);
    const Host* h = host(p.plugin);
    if (p.value) {
      EXPECT_EQ(control_value_text(h, c), p.value);
    }
    EXPECT_EQ(control_range_text(h, c), p.range);
    EXPECT_EQ(control_unit_text(h, c), p.unit);
    EXPECT_EQ(control_is_output(c), p.output);
  }

  const std::string path = control_value_text(host(params_uri), control(params_uri, "path"));
  EXPECT_TRUE(fs::path(path).is_absolute()) << path;
  EXPECT_EQ(fs::path(path).filename(), "sample.txt");

  // Values as the plugin may report them: whole numbers in full, floats
  // and doubles in the shortest text that reads back as them.
  struct Reported {
    const char* symbol;
    ForgeType type;
    std::string body;
    const char* text;
  } const reported[] = {
      {"long", &LV2_Atom_Forge::Long, body_of(int64_t{9007199254740993}), "9007199254740993"},
      {"long", &LV2_Atom_Forge::Long, body_of(int64_t{-5000000000}), "-5000000000"},
      {"int", &LV2_Atom_Forge::Int, body_of(int32_t{-2147483647 - 1}), "-2147483648"},
      {"float", &LV2_Atom_Forge::Float, body_of(0.1f), "0.1"},
      {"double", &LV2_Atom_Forge::Double, body_of(0.1), "0.1"},
      {"bool", &LV2_Atom_Forge::Bool, body_of(int32_t{1}), "1"},
      {"string", &LV2_Atom_Forge::String, text_body("two words"), "two words"},
  };
  for (const Reported& r : reported) {
    SCOPED_TRACE(r.text);
    Control* c = control(params_uri, r.symbol);
    ASSERT_EQ(control_value_set(&c->value, static_cast<uint32_t>(r.body.size()),
                                host(params_uri)->forge.*r.type, r.body.data()),
              0);
    EXPECT_EQ(control_value_text(host(params_uri), c), r.text);
  }

  // Shortest texts that read back as the same float.
  EXPECT_EQ(number_text(0.1f), "0.1");
  EXPECT_EQ(number_text(-90.0), "-90");
  EXPECT_EQ(number_text(1e-05f), "1e-05");
  EXPECT_EQ(quote_name("gain"), "`gain'");
}

} // namespace
