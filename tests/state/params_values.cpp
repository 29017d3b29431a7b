/*
 * Test helpers that push a full set of params values into an open host and then check that they
 * arrived. send_params_values writes the three control ports as a UI would and the eight
 * properties as patch messages. params_difference compares the host's property controls and the
 * audio side's port array with the expected set, and wait_for_params_values repeats updates until
 * both match. The path field holds a bundle file name, so sending and comparing both resolve it
 * through bundle_file first.
 */
#include "state/params_values.hpp"

#include "engine/message.hpp"
#include "fixtures/params/params_ports.hpp"
#include "state/state_support.hpp"
#include "ui/ui_write.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

namespace {

// Resolves links and dot segments so two spellings of one bundle file compare equal; when
// resolution fails, for instance because the file does not exist, the path comes back unchanged
// and the comparison falls back to plain text.
std::string canonical(const std::string& path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? path : real.string();
}

} // namespace

// Gain times mix is 1.25 × 0.75 = 0.9375 here and 0.5 × 0.2 = 0.1 in changed_values. The long
// value needs 41 bits, so it only survives if it travels as a 64-bit Long.
const ParamsValues saved_values{1.25f, 0.75f,  6.0f, 17,           (int64_t{1} << 40) + 5,
                                3.5f,  -0.125, true, "saved text", "other.txt",
                                11};
// Each field differs from saved_values, so a restore that misses any one of them shows up in
// params_difference.
const ParamsValues changed_values{0.5f, 0.2f,  2.0f,      -4,           -9, 8.25f,
                                  0.5,  false, "changed", "sample.txt", 3};

// lilv_node_get_path returns an allocated string, so it is joined with the name and copied before
// lilv_free releases it.
std::string bundle_file(HostRig& rig, const std::string& name) {
  char* dir = lilv_node_get_path(lilv_plugin_get_bundle_uri(rig.host.plugin), nullptr);
  const std::string path = (std::filesystem::path(dir) / name).string();
  lilv_free(dir);
  return path;
}

int send_params_values(HostRig& rig, const ParamsValues& v) {
  const LV2_Atom_Forge& f = rig.host.forge;
  bool failed = false;
  // Any nonzero status marks the send as failed, but the remaining messages are still sent, so one
  // full ring does not hide the others.
  const auto sent = [&failed](ZixStatus status) { failed = failed || status; };
  // Depth first: once the level shows gain and mix, depth has arrived too.
  // As a UI writes them, so that the controls hold them as well.
  for (const auto& [index, value] :
       {std::pair{params::Depth, v.depth}, std::pair{params::Gain, v.gain},
        std::pair{params::Mix, v.mix}}) {
    // Protocol 0 is a plain float control write; each value is a float, so the size is 4.
    plugin_ui_write(&rig.host, index, sizeof(value), 0, &value);
  }
  // A Bool atom body is a 4-byte integer, so the C++ bool is widened before being sent.
  const int32_t b = v.b ? 1 : 0;
  const std::string path = bundle_file(rig, v.path);
  sent(rig.send_property(param("int").c_str(), 4, f.Int, &v.i));
  sent(rig.send_property(param("long").c_str(), 8, f.Long, &v.l));
  sent(rig.send_property(param("float").c_str(), 4, f.Float, &v.f));
  sent(rig.send_property(param("double").c_str(), 8, f.Double, &v.d));
  sent(rig.send_property(param("bool").c_str(), 4, f.Bool, &b));
  // The size counts the terminating NUL, as string and path atoms carry it.
  sent(rig.send_property(param("string").c_str(), static_cast<uint32_t>(v.s.size() + 1), f.String,
                         v.s.c_str()));
  sent(rig.send_property(param("path").c_str(), static_cast<uint32_t>(path.size() + 1), f.Path,
                         path.c_str()));
  // Mixed is sent as Int, the type its control picks first when the description allows both Float
  // and Int.
  sent(rig.send_property(param("mixed").c_str(), 4, f.Int, &v.mixed));
  return failed ? 1 : 0;
}

std::string params_difference(HostRig& rig, const ParamsValues& v) {
  const LV2_Atom_Forge& f = rig.host.forge;
  std::ostringstream out;
  const auto number = [&](const char* name, uint32_t type, double expected) {
    const Control* c = rig.property(param(name).c_str());
    // The stored atom type must match exactly, so a numerically equal value stored under another
    // type still counts as a difference; a missing control prints NAN.
    if (!c || c->value.type != type || control_value_to_double(&c->value, &f) != expected) {
      out << name << " is " << (c ? control_value_to_double(&c->value, &f) : NAN) << " not "
          << expected << "; ";
    }
  };
  const auto text = [&](const char* name, uint32_t type, const std::string& expected,
                        bool is_path) {
    const Control* c = rig.property(param(name).c_str());
    std::string got;
    // An empty value, or one of the wrong type, leaves got empty, which then differs from any
    // non-empty expectation.
    if (c && c->value.type == type && c->value.size) {
      got = static_cast<const char*>(control_value_body(&c->value));
    }
    if (is_path ? canonical(got) != canonical(expected) : got != expected) {
      out << name << " is \"" << got << "\" not \"" << expected << "\"; ";
    }
  };
  number("int", f.Int, v.i);
  // 2^40 + 5 is below 2^53, so the conversion to double is exact and the equality test holds.
  number("long", f.Long, static_cast<double>(v.l));
  number("float", f.Float, v.f);
  number("double", f.Double, v.d);
  number("bool", f.Bool, v.b ? 1.0 : 0.0);
  number("mixed", f.Int, v.mixed);
  text("string", f.String, v.s, false);
  text("path", f.Path, bundle_file(rig, v.path), true);

  // These are the values the audio side applied, which lag behind the UI writes until a cycle has
  // run.
  const std::vector<float>& ports = rig.host.process.control_values;
  if (ports[params::Gain] != v.gain || ports[params::Mix] != v.mix ||
      ports[params::Depth] != v.depth) {
    out << "ports are " << ports[params::Gain] << ", " << ports[params::Mix] << ", "
        << ports[params::Depth] << "; ";
  }
  return out.str();
}

bool wait_for_params_values(HostRig& rig, const ParamsValues& v) {
  const Control* level = rig.control("level");
  // For saved_values this is 0.9375; the float product is exact, so the equality below can hold.
  const float expected_level = v.gain * v.mix;
  return rig.update_until([&] {
    return control_value_to_double(&level->value, &rig.host.forge) == expected_level &&
           params_difference(rig, v).empty();
  });
}
