/*
 * Declares the command-line options of the GTK front end and checks them before the application
 * starts. command_line_install registers GOption entries whose storage is the Host's options, plus
 * the front end's own --version flag, and hooks handle_local_options to "handle-local-options".
 * That handler runs after GApplication has parsed the entries into that storage: it prints the
 * version, refuses negative sizes, and keeps the single remaining argument as plugin_arg. Its
 * return value decides whether the run stops with a status or goes on to startup.
 */
#include "gtk/command_line.hpp"

#include "base/log.hpp"
#include "gtk/bexo_gtk.hpp"
#include "host/host.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// GLib parses integers as gint; the fields are unsigned, so a negative
// number would otherwise become a request for gigabytes.
bool refuse_negative(Host* host, uint32_t field, const char* option) {
  // A negative gint stored into the unsigned field wraps around, and casting back shows the sign
  // again: -1 is stored as 4294967295 and reads back as -1, while 4096 stays 4096.
  if (static_cast<int32_t>(field) >= 0) {
    return false;
  }
  host_log(&host->log, LOG_LEVEL_ERROR, "The value of --%s must not be negative (%d)", option,
           static_cast<int32_t>(field));
  return true;
}

} // namespace

void command_line_install(GApplication* app, Host* host) {
  // The entries point straight into these options, so GApplication's parsing fills them before
  // handle_local_options runs.
  HostOptions& o = host->options;
  // GApplication copies the entries; the texts must outlive the run.
  const std::array<GOptionEntry, 20> entries{{
      {"buffer-size", 'b', 0, G_OPTION_ARG_INT, &o.ring_size,
       "Buffer size for plugin <=> UI communication", "SIZE"},
      {"control", 'c', 0, G_OPTION_ARG_STRING_ARRAY, &o.controls,
       "Set control value (e.g. \"vol=1.4\")", "SETTING"},
      {"dump", 'd', 0, G_OPTION_ARG_NONE, &o.dump, "Dump plugin <=> UI communication", nullptr},
      {"generic-ui", 'g', 0, G_OPTION_ARG_NONE, &o.generic_ui,
       "Show generic UI instead of custom plugin GUI", nullptr},
      {"block-length", 'l', 0, G_OPTION_ARG_INT, &o.block_length, "Length of an audio block.",
       "FRAMES"},
      {"midi-map", 0, 0, G_OPTION_ARG_STRING_ARRAY, &o.midi_maps,
       "Map a MIDI controller of the \"midi-control\" input to a control, as SYMBOL=CC or "
       "SYMBOL=CC/CHANNEL (CC 0-119, CHANNEL 1-16)",
       "MAPPING"},
      {"osc-port", 0, 0, G_OPTION_ARG_STRING, &o.osc_port,
       "Take OSC messages on this UDP and TCP port", "PORT"},
      {"osc-host", 0, 0, G_OPTION_ARG_STRING, &o.osc_host,
       "Listen for OSC on this address, not the loopback one", "ADDRESS"},
      {"minimal-ui", 'm', 0, G_OPTION_ARG_NONE, &o.minimal_ui,
       "Don't show application menu bar or header bar", nullptr},
      {"jack-name", 'n', 0, G_OPTION_ARG_STRING, &o.jack_name, "JACK client name", "NAME"},
      {"print-controls", 'p', 0, G_OPTION_ARG_NONE, &o.print_controls,
       "Print control output changes to stdout", nullptr},
      {"update-frequency", 'r', 0, G_OPTION_ARG_DOUBLE, &o.update_rate, "UI update frequency",
       "HZ"},
      {"scale-factor", 'S', 0, G_OPTION_ARG_DOUBLE, &o.scale_factor, "UI scale factor", "FACTOR"},
      {"show-hidden", 's', 0, G_OPTION_ARG_NONE, &o.show_hidden,
       "Show generic controls for ports marked notOnGUI", nullptr},
      {"trace", 't', 0, G_OPTION_ARG_NONE, &o.trace, "Print debug trace messages", nullptr},
      {"ui-uri", 'U', 0, G_OPTION_ARG_STRING, &o.ui_uri, "Load the UI with the given URI", "URI"},
      {"exact-jack-name", 'x', 0, G_OPTION_ARG_NONE, &o.exact_jack_name,
       "Exit if the requested JACK client name is taken", nullptr},
      {"version", 'V', 0, G_OPTION_ARG_NONE, &frontend_app(host)->print_version,
       "Print the version and exit", nullptr},
      // No storage of its own: GApplication puts the rest into its options
      // dictionary, where handle_local_options finds it.
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, nullptr, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  }};
  // frontend_app(host) must already exist when this runs, as gui_init makes it, because the
  // --version entry writes into it.
  g_application_add_main_option_entries(app, entries.data());
  g_application_set_option_context_parameter_string(app, "PLUGIN_STATE");
  g_application_set_option_context_summary(app, "Run an LV2 plugin");
  // The host is the handler's data, from which it also finds the front end's record.
  g_signal_connect(app, "handle-local-options", G_CALLBACK(handle_local_options), host);
}

// Following GApplication's rule, a return of 0 or more ends the run with that exit status before
// startup, and -1 lets it go on.
gint handle_local_options(GApplication*, GVariantDict* options, gpointer data) {
  auto* host = static_cast<Host*>(data);
  FrontendApp* app = frontend_app(host);
  // --version wins over every other check and ends the run successfully.
  if (app->print_version) {
    std::printf("bexo-gtk %s\n", BEXO_VERSION);
    return 0;
  }
  if (refuse_negative(host, host->options.ring_size, "buffer-size") ||
      refuse_negative(host, host->options.block_length, "block-length")) {
    // A refused size ends the run with status 1 before the host is opened.
    return 1;
  }
  // The looked-up variant is a new reference, kept in args_variant until on_shutdown releases it.
  app->args_variant =
      g_variant_dict_lookup_value(options, G_OPTION_REMAINING, G_VARIANT_TYPE("as"));
  if (!app->args_variant) {
    // With no remaining arguments the run goes on and plugin_arg stays null.
    return -1;
  }
  gsize count = 0;
  // The returned array holds pointers into the variant itself: only the array is freed below, and
  // the strings live as long as args_variant.
  const gchar** args = g_variant_get_strv(app->args_variant, &count);
  if (count == 1) {
    // plugin_arg stays valid because args_variant holds the strings it points to.
    app->plugin_arg = args[0];
  }
  g_free(args);
  // Two or more arguments are refused only after the array is freed; plugin_arg has already been
  // set to the first one, but the run ends with status 1.
  if (count > 1) {
    host_log(&host->log, LOG_LEVEL_ERROR, "Unexpected trailing arguments");
    return 1;
  }
  return -1;
}
