// The main thread's end of the plugin conversation: what a UI writes is
// checked and queued, values set by the host go out unless they came from
// the plugin, and the periodic update hands the plugin's output to the UI
// and the controls.  The host is open but not active, so the test reads
// ui_ring and writes process_ring in place of the audio thread.

#include "engine/message.hpp"
#include "fixtures/params/params_ports.hpp"
#include "fixtures/uis/uis_ports.hpp"
#include "harness/ring_messages.hpp"
#include "open_fixture.hpp"
#include "state/control.hpp"
#include "ui/plugin_ui.hpp"
#include "ui/ui_update.hpp"
#include "ui/ui_write.hpp"

#include <cstring>
#include <fixtures/uis/test_ui_probe.h>
#include <functional>
#include <lv2/atom/forge.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <suil/suil.h>
#include <tuple>

namespace {

class UiPath : public OpenHost {
protected:
  void open_plugin(const char* uri) {
    ASSERT_EQ(open(uri), 0);
    // The open's own traffic is not under test: the initial state's values
    // wait in process_ring, and the control settings in ui_ring.
    periodic_update(&host);
    drain_ui_ring();
    lines.clear();
    test_frontend().shown.clear();
  }

  std::vector<RingMessage> drain_ui_ring() { return read_ring_messages(host.process.ui_ring); }

  uint32_t map(const char* uri) { return locked_map(host.urid_mapper, uri); }

  // Makes the uis fixture's native UI inside `parent`; its probe, or null.
  const BexoTestUiProbe* make_probed_ui() {
    plugin_ui_create(&host, BEXO_TEST_UI_TYPE, &parent);
    return host.ui_instance ? static_cast<const BexoTestUiProbe*>(suil_instance_extension_data(
                                  host.ui_instance, BEXO_TEST_UI_PROBE))
                            : nullptr;
  }

  // Builds an object with the forge into `buffer` and returns its atom.
  template <typename Build>
  const LV2_Atom* object(uint32_t otype, Build build) {
    lv2_atom_forge_set_buffer(&host.forge, buffer, sizeof(buffer));
    LV2_Atom_Forge_Frame frame;
    auto* atom = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&host.forge, &frame, 0, otype));
    build(&host.forge);
    lv2_atom_forge_pop(&host.forge, &frame);
    return atom;
  }

  void write_atom(uint32_t port, const LV2_Atom* atom) {
    plugin_ui_write(&host, port, sizeof(LV2_Atom) + atom->size, host.urids.atom_eventTransfer,
                    atom);
  }

  alignas(8) uint8_t buffer[512]{};
  int parent = 0; ///< What a front end would give a UI to go into.
};

// Each case writes once and then reads ui_ring: a refused write logs exactly its error and queues
// nothing, and an accepted one logs nothing and queues one message.
TEST_F(UiPath, WritesAreCheckedBeforeTheyAreQueued) {
  open_plugin("urn:bexo:test:uis");
  const float value = 0.75f;
  const uint32_t event = host.urids.atom_eventTransfer;
  // Twelve bytes hold an 8-byte atom header and 4 body bytes, so a declared atom size of 4 just
  // fits, while 8 would need 16 bytes.
  alignas(8) uint8_t atom_buffer[12]{};
  auto* atom = reinterpret_cast<LV2_Atom*>(atom_buffer);
  // The URID this gets is not known in advance, so the expected error text is patched with it
  // below.
  const uint32_t protocol = map("urn:bexo:test:made-up-protocol");
  // The first index past the last port is PortCount itself, so this is the smallest index that
  // must be refused.
  const std::string past_the_ports =
      "UI wrote to invalid port index " + std::to_string(uis::PortCount);

  struct Case {
    const char* name;
    uint32_t port, size, protocol, atom_size;
    const char* error; ///< null: queued
  };
  const Case cases[] = {
      {"float", uis::Level, 4, 0, 0, nullptr},
      {"index past the ports", uis::PortCount, 4, 0, 0, past_the_ports.c_str()},
      {"float of 8 bytes", uis::Level, 8, 0, 0, "Failed to write to plugin from UI (Bad argument)"},
      {"atom that fills its buffer", uis::Control, 12, event, 4, nullptr},
      {"atom larger than its buffer", uis::Control, 12, event, 8,
       "Failed to write to plugin from UI (Bad argument)"},
      {"buffer shorter than an atom", uis::Control, 4, event, 0,
       "Failed to write to plugin from UI (Bad argument)"},
      {"other protocol", uis::Control, 4, protocol, 0,
       "UI wrote with unsupported protocol 0 (urn:bexo:test:made-up-protocol)"},
  };
  for (const Case& c : cases) {
    lines.clear();
    // The shared atom is reset on every pass so each case sees only its own declared size, with a
    // float type.
    atom->size = c.atom_size;
    atom->type = host.urids.atom_Float;
    // Protocol 0 carries a bare float, and every other protocol carries the 12-byte atom buffer.
    const void* data = c.protocol == 0 ? static_cast<const void*>(&value) : atom_buffer;
    plugin_ui_write(&host, c.port, c.size, c.protocol, data);
    const std::vector<RingMessage> queued = drain_ui_ring();
    std::string expected_error = c.error ? c.error : "";
    // The table writes the made-up protocol as 0, and this swaps in the real URID: if map gave 57,
    // the text reads "unsupported protocol 57 (…)".
    if (c.protocol == protocol) {
      expected_error.replace(expected_error.find(" 0 "), 3, " " + std::to_string(protocol) + " ");
    }
    EXPECT_EQ(logged(LOG_LEVEL_ERROR),
              c.error ? std::vector<std::string>{expected_error} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(queued.size(), c.error ? 0u : 1u) << c.name;
  }
}

// Malformed patch objects only produce a warning, and each one is still queued as one message for
// the plugin to judge.
TEST_F(UiPath, MalformedPatchMessagesAreWarnedAboutAndStillSent) {
  open_plugin("urn:bexo:test:uis");
  const Urids& u = host.urids;
  using Build = std::function<void(LV2_Atom_Forge*)>;
  // Each case is the object type, the body that builds its properties, and the one warning
  // expected; the patch:Put case with an empty builder has no properties at all.
  const std::tuple<uint32_t, Build, const char*> cases[] = {
      {u.patch_Set,
       [&](LV2_Atom_Forge* f) {
         lv2_atom_forge_key(f, u.patch_value);
         lv2_atom_forge_float(f, 1.0f);
       },
       "patch:Set message with no property"},
      {u.patch_Set,
       [&](LV2_Atom_Forge* f) {
         lv2_atom_forge_key(f, u.patch_property);
         lv2_atom_forge_int(f, 7);
       },
       "patch:Set property is not a URID"},
      {u.patch_Put, [&](LV2_Atom_Forge*) {}, "patch:Put message with no body"},
      {u.patch_Put,
       [&](LV2_Atom_Forge* f) {
         lv2_atom_forge_key(f, u.patch_body);
         lv2_atom_forge_int(f, 7);
       },
       "patch:Put body is not an object"},
  };
  for (const auto& [otype, build, warning] : cases) {
    lines.clear();
    // The object is built into the fixture's buffer and written as an event transfer to the UI's
    // control port.
    write_atom(uis::Control, object(otype, build));
    EXPECT_EQ(logged(LOG_LEVEL_WARNING), std::vector<std::string>{warning});
    EXPECT_EQ(drain_ui_ring().size(), 1u) << warning;
  }
}

// apply_control_value sends a port value only when it is a float and host.ui_updating is false;
// otherwise it just stores the value.
TEST_F(UiPath, ControlValuesGoOutUnlessTheyCameFromThePlugin) {
  open_plugin("urn:bexo:test:uis");
  Control* level_control = find_port_control(&host.controls, uis::Level);
  ASSERT_NE(level_control, nullptr);

  const float value = 0.25f;
  // Four bytes of atom_Float with ui_updating false give a CONTROL_CHANGE for the control's own
  // port.
  ASSERT_EQ(apply_control_value(&host, level_control, 4, host.urids.atom_Float, &value), 0);
  std::vector<RingMessage> sent = drain_ui_ring();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, CONTROL_CHANGE);
  EXPECT_EQ(sent[0].port_index(), uis::Level);

  const int32_t integer = 1; // stored, but only floats reach a port
  ASSERT_EQ(apply_control_value(&host, level_control, 4, host.urids.atom_Int, &integer), 0);
  EXPECT_TRUE(drain_ui_ring().empty());
  // The stored value keeps the type it was given, even though nothing was sent.
  EXPECT_EQ(level_control->value.type, host.urids.atom_Int);

  // A set ui_updating marks the value as coming from the plugin, so it is stored but not echoed
  // back; it is cleared straight after to restore the normal path.
  host.ui_updating = true;
  ASSERT_EQ(apply_control_value(&host, level_control, 4, host.urids.atom_Float, &value), 0);
  host.ui_updating = false;
  EXPECT_TRUE(drain_ui_ring().empty());
  EXPECT_EQ(control_value_to_double(&level_control->value, &host.forge), 0.25);
}

// A property control goes out as one event transfer to the plugin's control input, holding a
// patch:Set of the property's URID and the value.
TEST_F(UiPath, PropertyValuesGoOutAsPatchSetToTheControlInput) {
  open_plugin("urn:bexo:test:params");
  const uint32_t property = map("urn:bexo:test:params#float");
  Control* control_of_float = find_property_control(&host.controls, property);
  ASSERT_NE(control_of_float, nullptr);

  const float value = 2.5f;
  ASSERT_EQ(apply_control_value(&host, control_of_float, 4, host.urids.atom_Float, &value), 0);
  const std::vector<RingMessage> sent = drain_ui_ring();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, EVENT_TRANSFER);
  EXPECT_EQ(sent[0].port_index(), host.process.control_input_index);
  const auto* set = reinterpret_cast<const LV2_Atom_Object*>(sent[0].atom());
  ASSERT_EQ(set->atom.type, host.urids.atom_Object);
  EXPECT_EQ(set->body.otype, host.urids.patch_Set);
  const LV2_Atom* key = nullptr;
  const LV2_Atom* sent_value = nullptr;
  // lv2_atom_object_get takes key and out-pointer pairs ended by 0, and leaves a pointer null when
  // its key is absent, hence the checks that follow.
  lv2_atom_object_get(set, host.urids.patch_property, &key, host.urids.patch_value, &sent_value, 0);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(sent_value, nullptr);
  EXPECT_EQ(reinterpret_cast<const LV2_Atom_URID*>(key)->body, property);
  EXPECT_EQ(reinterpret_cast<const LV2_Atom_Float*>(sent_value)->body, 2.5f);

  host.ui_updating = true; // a value from the plugin is only stored
  const float other = 3.5f;
  ASSERT_EQ(apply_control_value(&host, control_of_float, 4, host.urids.atom_Float, &other), 0);
  host.ui_updating = false;
  EXPECT_TRUE(drain_ui_ring().empty());
  EXPECT_EQ(control_value_to_double(&control_of_float->value, &host.forge), 3.5);
}

TEST_F(UiPath, PropertyValueTooLargeToSendIsRefused) {
  open_plugin("urn:bexo:test:params");
  Control* text = find_property_control(&host.controls, map("urn:bexo:test:params#string"));
  ASSERT_NE(text, nullptr);
  // The current text is copied first so the test can show that a refused value leaves it
  // untouched.
  const std::string before(static_cast<const char*>(control_value_body(&text->value)),
                           text->value.size);
  // With its terminator the value is ui_read_buf_size + 1 bytes, more than the read buffer, so it
  // cannot be sent.
  const std::string huge(host.ui_read_buf_size, 'x');
  // A nonzero result is the refusal, and the warning names the control's symbol and the byte
  // count.
  EXPECT_NE(apply_control_value(&host, text, static_cast<uint32_t>(huge.size() + 1),
                                host.forge.String, huge.c_str()),
            0);
  EXPECT_EQ(logged(LOG_LEVEL_WARNING),
            std::vector<std::string>{"Value of string is too large to send (" +
                                     std::to_string(huge.size() + 1) + " bytes)"});
  EXPECT_TRUE(drain_ui_ring().empty());
  EXPECT_EQ(
      std::string(static_cast<const char*>(control_value_body(&text->value)), text->value.size),
      before);
}

TEST_F(UiPath, PeriodicUpdateDeliversControlsEventsAndStopsAtAnUnknownType) {
  open_plugin("urn:bexo:test:params");
  // The test writes process_ring itself, in the audio thread's place, so the order of messages is
  // exact.
  ZixRing* ring = host.process.process_ring;
  const uint32_t float_property = map("urn:bexo:test:params#float");
  const uint32_t int_property = map("urn:bexo:test:params#int");
  const Control* output = find_control_by_symbol(&host.controls, "level");
  ASSERT_NE(output, nullptr);
  // The port of the control whose symbol is "level" receives the output values written below.
  const uint32_t meter_port = output->index;

  // What the plugin would send: an output value, a patch:Put of two
  // properties (one of them unknown to the host), a latency, then a message
  // of no known type and a value that must wait for the next update.
  ASSERT_EQ(ring_write_control(ring, meter_port, 0.5f), 0);
  const Urids& u = host.urids;
  const LV2_Atom* put = object(u.patch_Put, [&](LV2_Atom_Forge* f) {
    lv2_atom_forge_key(f, u.patch_body);
    LV2_Atom_Forge_Frame body;
    lv2_atom_forge_object(f, &body, 0, 0);
    lv2_atom_forge_key(f, float_property);
    lv2_atom_forge_float(f, 7.5f);
    lv2_atom_forge_key(f, int_property);
    lv2_atom_forge_int(f, 42);
    lv2_atom_forge_key(f, map("urn:bexo:test:params#nothing"));
    lv2_atom_forge_int(f, 1);
    lv2_atom_forge_pop(f, &body);
  });
  // The ring takes the atom's body separately from its size and type, so put + 1 skips the
  // LV2_Atom header.
  ASSERT_EQ(ring_write_event(ring, params::Notify, put->size, put->type, put + 1), 0);
  ASSERT_EQ(ring_write_latency(ring, 64.0f), 0);
  // A header with a type the reader does not know and no body makes periodic_update stop reading
  // there.
  const MessageHeader odd{42, 0};
  ASSERT_EQ(ring_write_message(ring, &odd, sizeof(odd), nullptr, 0), 0);
  ASSERT_EQ(ring_write_control(ring, meter_port, 0.75f), 0);

  test_frontend().shown.clear();
  // Even after the error, the update returns 1, so the main loop goes on; the 0.75 written after
  // the bad message stays in the ring.
  EXPECT_EQ(periodic_update(&host), 1);
  EXPECT_FALSE(host.ui_updating);
  std::vector<std::pair<std::string, double>> shown;
  // Every control was shown while ui_updating was set, so front-end callbacks do not send the
  // values back; the flag is clear again afterwards.
  for (const ShownControl& s : test_frontend().shown) {
    EXPECT_TRUE(s.ui_updating) << s.symbol;
    shown.emplace_back(s.symbol, s.number);
  }
  // The property unknown to the host and the latency show nothing, so only the output value and
  // the two known properties appear, in the order written.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, double>>{
                       {"level", 0.5}, {"float", 7.5}, {"int", 42}}));
  EXPECT_EQ(logged(LOG_LEVEL_ERROR),
            std::vector<std::string>{"Unknown message type in process ring"});
  EXPECT_TRUE(drain_ui_ring().empty()); // nothing went back to the plugin

  test_frontend().shown.clear();
  // The next update reads from where the last one stopped, so it finds only the value that waited.
  EXPECT_EQ(periodic_update(&host), 1); // the value that waited
  ASSERT_EQ(test_frontend().shown.size(), 1u);
  EXPECT_EQ(test_frontend().shown[0].number, 0.75);
}

TEST_F(UiPath, QuitRequestClosesTheFrontEndBeforeReadingAnything) {
  open_plugin("urn:bexo:test:uis");
  ASSERT_EQ(ring_write_control(host.process.process_ring, uis::Meter, 0.5f), 0);
  // A posted quit semaphore makes the next update close the front end and return -1 before it
  // touches process_ring.
  zix_sem_post(&host.quit_sem);
  EXPECT_EQ(periodic_update(&host), -1);
  EXPECT_EQ(test_frontend().close_calls.load(), 1);
  EXPECT_TRUE(test_frontend().shown.empty());
  // The control written above is still unread; 16 bytes is that one message.
  EXPECT_EQ(zix_ring_read_space(host.process.process_ring), 16u);
  // The post is consumed by one update, so the following update runs normally.
  EXPECT_EQ(periodic_update(&host), 1); // posted once, taken once
}

// plugin_ui_start shows each port control in port order and queues one patch:Get for the plugin's
// properties.
TEST_F(UiPath, StartShowsEveryPortControlAndAsksForProperties) {
  open_plugin("urn:bexo:test:uis");
  test_frontend().shown.clear();
  plugin_ui_start(&host);
  std::vector<std::string> shown;
  for (const ShownControl& s : test_frontend().shown) {
    shown.push_back(s.symbol);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"level", "meter"}));
  const std::vector<RingMessage> sent = drain_ui_ring();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, EVENT_TRANSFER);
  EXPECT_EQ(sent[0].port_index(), uis::Control);
  // The message is an EventTransfer header plus an object body with no properties.
  ASSERT_EQ(sent[0].body.size(), sizeof(EventTransfer) + sizeof(LV2_Atom_Object_Body));
  const auto* get = reinterpret_cast<const LV2_Atom_Object*>(sent[0].atom());
  // Eight bytes is exactly LV2_Atom_Object_Body (id and otype), so the patch:Get carries no keys.
  EXPECT_EQ(get->atom.size, 8u);
  EXPECT_EQ(get->body.otype, host.urids.patch_Get);
}

TEST_F(UiPath, PluginUiGetsItsFeaturesAndTalksThroughTheHost) {
  // The front end reports the test UI type as native, which lets the fixture's "b-native" UI be
  // created.
  test_frontend().native_ui_type = BEXO_TEST_UI_TYPE;
  open_plugin("urn:bexo:test:uis");
  const BexoTestUiProbe* probe = make_probed_ui();
  ASSERT_NE(probe, nullptr);
  LV2UI_Handle ui = suil_instance_get_handle(host.ui_instance);
  EXPECT_STREQ(probe->ui_uri(ui), "urn:bexo:test:uis#b-native");

  // The features in their order, without request-value when no function
  // was installed; suil appends its own port map after them.
  std::vector<std::string> uris;
  // Only the first eight are compared, so the port map that suil adds after the host's features is
  // left out.
  for (uint32_t i = 0; i < probe->num_features(ui) && i < 8; ++i) {
    uris.emplace_back(probe->feature_uri(ui, i));
  }
  EXPECT_EQ(uris, (std::vector<std::string>{LV2_URID__map, LV2_URID__unmap, LV2_INSTANCE_ACCESS_URI,
                                            LV2_DATA_ACCESS_URI, LV2_LOG__log, LV2_UI__parent,
                                            LV2_OPTIONS__options, LV2_UI__idleInterface}));
  bool present = false;
  // The parent feature is the address of the fixture's own field, which is what a front end would
  // supply.
  EXPECT_EQ(probe->feature(ui, LV2_UI__parent, &present), &parent);
  EXPECT_EQ(probe->feature(ui, LV2_INSTANCE_ACCESS_URI, &present),
            lilv_instance_get_handle(host.process.instance));
  const auto* access = static_cast<const LV2_Extension_Data_Feature*>(
      probe->feature(ui, LV2_DATA_ACCESS_URI, &present));
  ASSERT_NE(access, nullptr);
  // Data access hands the UI the plugin descriptor's extension_data function.
  EXPECT_EQ(access->data_access,
            lilv_instance_get_descriptor(host.process.instance)->extension_data);

  // The UI writes through the host's checks into ui_ring ...
  const float value = 0.125f;
  // probe->write goes through plugin_ui_write, so the same port checks and queueing apply as in
  // the cases above.
  probe->write(ui, uis::Level, 4, 0, &value);
  std::vector<RingMessage> sent = drain_ui_ring();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].port_index(), uis::Level);
  probe->write(ui, 9, 4, 0, &value);
  EXPECT_EQ(logged(LOG_LEVEL_ERROR), std::vector<std::string>{"UI wrote to invalid port index 9"});

  // ... and sees what the plugin sent, unchanged.
  ASSERT_EQ(ring_write_control(host.process.process_ring, uis::Meter, 0.5f), 0);
  // periodic_update passes the meter value on as protocol 0 with the 4-byte float, without
  // changing it.
  periodic_update(&host);
  ASSERT_EQ(probe->num_events(ui), 1u);
  const BexoTestUiEvent* event = probe->event(ui, 0);
  EXPECT_EQ(event->port, uis::Meter);
  EXPECT_EQ(event->protocol, 0u);
  float received = 0.0f;
  std::memcpy(&received, event->data, 4);
  EXPECT_EQ(received, 0.5f);
}

// The plugin UI starts from the values the plugin's inputs have, not from
// its own defaults: here a control setting's, made after the initial
// state's values were queued for the UI side.  Outputs wait for the plugin.
TEST_F(UiPath, StartTellsThePluginUiTheInputValues) {
  test_frontend().native_ui_type = BEXO_TEST_UI_TYPE;
  // host_close frees the array, as the option parser made it.
  host.options.controls = static_cast<char**>(std::malloc(2 * sizeof(char*)));
  // The control setting is applied during open, after the initial state's values were queued for
  // the UI side.
  host.options.controls[0] = const_cast<char*>("level=0.25");
  host.options.controls[1] = nullptr;
  open_plugin("urn:bexo:test:uis");
  const BexoTestUiProbe* probe = make_probed_ui();
  ASSERT_NE(probe, nullptr);
  LV2UI_Handle ui = suil_instance_get_handle(host.ui_instance);
  // Start sends the UI each input's current value; the meter output waits for the plugin, so only
  // one event arrives.
  plugin_ui_start(&host);
  ASSERT_EQ(probe->num_events(ui), 1u);
  const BexoTestUiEvent* event = probe->event(ui, 0);
  EXPECT_EQ(event->port, uis::Level);
  EXPECT_EQ(event->size, 4u);
  EXPECT_EQ(event->protocol, 0u);
  float received = 0.0f;
  std::memcpy(&received, event->data, 4);
  EXPECT_EQ(received, 0.25f);
}

TEST_F(UiPath, PrintsEachChangeOfAnOutputControlWhenAsked) {
  host.options.print_controls = 1;
  open_plugin("urn:bexo:test:uis");
  ZixRing* ring = host.process.process_ring;
  testing::internal::CaptureStdout();
  // The second 0.5 is no change, so it is not printed; values print with six decimals, as in
  // "0.500000".
  for (const float value : {0.5f, 0.5f, 0.75f}) {
    ASSERT_EQ(ring_write_control(ring, uis::Meter, value), 0);
    ASSERT_EQ(ring_write_control(ring, uis::Level, value), 0); // an input: never printed
    periodic_update(&host);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "meter = 0.500000\nmeter = 0.750000\n");
}

// A UI counts as resizable only when its data says nothing about size, and a null UI is not
// resizable.
TEST(PluginUiResizable, OnlyUisThatSayNothingAboutSizeAreResizable) {
  LilvWorld* world = lilv_world_new();
  // The fixture plugin has to be found among all installed bundles, hence the check that follows.
  lilv_world_load_all(world);
  LilvNode* plugin_uri = lilv_new_uri(world, "urn:bexo:test:uis");
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), plugin_uri);
  ASSERT_NE(plugin, nullptr);
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  const std::pair<const char*, bool> cases[] = {{"urn:bexo:test:uis#b-native", false},
                                                {"urn:bexo:test:uis#c-fixed", false},
                                                {"urn:bexo:test:uis#d-resizable", true}};
  for (const auto& [uri, resizable] : cases) {
    LilvNode* node = lilv_new_uri(world, uri);
    // Each URI is looked up among the plugin's UIs and checked against the expected result.
    EXPECT_EQ(plugin_ui_resizable(world, lilv_uis_get_by_uri(uis, node)), resizable) << uri;
    lilv_node_free(node);
  }
  EXPECT_FALSE(plugin_ui_resizable(world, nullptr));
  // Lilv objects are freed in reverse order of creation, and the world is freed last.
  lilv_uis_free(uis);
  lilv_node_free(plugin_uri);
  lilv_world_free(world);
}

} // namespace
