/*
 * Reads bexo-cli's command line with getopt_long. take_option sends each option either to the
 * CliCommandLine or to the HostOptions. Help and version print their text, mark the line answered
 * and stop the reading. After the options, at most one plain argument is accepted as the plugin or
 * state. cli_options_arrays then turns the collected control and MIDI map texts into
 * null-terminated arrays of char pointers. These pointers point into the strings held by the line,
 * so the line must outlive the arrays and its vectors must not change afterwards.
 */
#include "cli/command_line.hpp"

#include "host/host_options.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace {

// Long-only codes start at 256, above any character getopt returns for a short option, so the
// switch in take_option cannot confuse them.
enum LongOnly : int {
  OPTION_MIDI_MAP = 256,
  OPTION_EXIT_ON_EOF,
  OPTION_OSC_PORT,
  OPTION_OSC_HOST,
};

// getopt_long finds the end of the table by its all-null last entry.
constexpr option long_options[] = {
    {"buffer-size", required_argument, nullptr, 'b'},
    {"control", required_argument, nullptr, 'c'},
    {"dump", no_argument, nullptr, 'd'},
    {"block-length", required_argument, nullptr, 'l'},
    {"midi-map", required_argument, nullptr, OPTION_MIDI_MAP},
    {"jack-name", required_argument, nullptr, 'n'},
    {"print-controls", no_argument, nullptr, 'p'},
    {"update-frequency", required_argument, nullptr, 'r'},
    {"show-hidden", no_argument, nullptr, 's'},
    {"trace", no_argument, nullptr, 't'},
    {"exact-jack-name", no_argument, nullptr, 'x'},
    {"exit-on-eof", no_argument, nullptr, OPTION_EXIT_ON_EOF},
    {"osc-port", required_argument, nullptr, OPTION_OSC_PORT},
    {"osc-host", required_argument, nullptr, OPTION_OSC_HOST},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A colon after a letter means the option takes a value. The letters must match those in
// long_options, and the long-only options have no letter.
constexpr char short_options[] = "b:c:dl:n:pr:stxVh";

// The only %s is filled with argv[0].
constexpr char help_text[] =
    "Usage: %s [OPTION...] PLUGIN_STATE\n"
    "Run an LV2 plugin as a JACK client without a display, driven by commands on the\n"
    "standard input (\"help\" lists them).\n"
    "\n"
    "  -b, --buffer-size=SIZE        Buffer size for plugin <=> UI communication\n"
    "  -c, --control=SETTING         Set control value (e.g. \"vol=1.4\")\n"
    "  -d, --dump                    Dump plugin <=> UI communication\n"
    "  -l, --block-length=FRAMES     Length of an audio block.\n"
    "      --midi-map=MAPPING        Map a MIDI controller of the \"midi-control\" input\n"
    "                                to a control, as SYMBOL=CC or SYMBOL=CC/CHANNEL\n"
    "                                (CC 0-119, CHANNEL 1-16)\n"
    "  -n, --jack-name=NAME          JACK client name\n"
    "  -p, --print-controls          Print control output changes to stdout\n"
    "  -r, --update-frequency=HZ     Update frequency (default 30)\n"
    "  -s, --show-hidden             List controls of ports marked notOnGUI too\n"
    "  -t, --trace                   Print debug trace messages\n"
    "  -x, --exact-jack-name         Exit if the requested JACK client name is taken\n"
    "      --exit-on-eof             End when the standard input ends\n"
    "      --osc-port=PORT           Take OSC messages on this UDP and TCP port\n"
    "      --osc-host=ADDRESS        Listen for OSC on this address, not the loopback one\n"
    "  -V, --version                 Print the version and exit\n"
    "  -h, --help                    Print this help and exit\n"
    "\n"
    "PLUGIN_STATE is a plugin URI, a preset URI, a state file, or a folder in which\n"
    "a state was saved.\n";

// format gets option and value as its two %s in that order. It returns 1 so that callers can
// return its result directly.
int refuse(const char* format, const char* option, const char* value) {
  std::fprintf(stderr, "bexo-cli: ");
  std::fprintf(stderr, format, option, value);
  std::fprintf(stderr, "\n");
  return 1;
}

// A whole number from 0 to INT_MAX, as the option `name` needs.
int read_count(const char* text, const char* name, uint32_t* count) {
  char* end = nullptr;
  // strtol sets errno only on overflow, so it is cleared first. With a 64-bit long, "3000000000"
  // fails only the INT_MAX test.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Examples of refused input: "" by the first test, "12x" because end stops at 'x', and "-1" by
  // the sign test.
  if (!*text || *end || errno || value < 0 || value > INT_MAX) {
    return refuse("The value of --%s must be a whole number from 0 (`%s')", name, text);
  }
  *count = static_cast<uint32_t>(value);
  return 0;
}

int read_rate(const char* text, double* rate) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // "0", "-2", "inf" and "nan" are refused, and "2.5" is accepted.
  if (!*text || *end || !std::isfinite(value) || value <= 0.0) {
    return refuse("The value of --%s must be a positive number (`%s')", "update-frequency", text);
  }
  *rate = value;
  return 0;
}

// One option; 0, or 1 after saying why it is wrong.
int take_option(int code, const char* value, CliCommandLine* line, HostOptions* options) {
  switch (code) {
  case 'b':
    return read_count(value, "buffer-size", &options->ring_size);
  case 'c':
    line->controls.emplace_back(value);
    return 0;
  case 'd':
    options->dump = 1;
    return 0;
  case 'l':
    return read_count(value, "block-length", &options->block_length);
  case OPTION_MIDI_MAP:
    line->midi_maps.emplace_back(value);
    return 0;
  case 'n':
    // The old copy is freed before the new one is stored, so a repeated option keeps its last
    // value.
    std::free(options->jack_name);
    options->jack_name = strdup(value);
    return 0;
  case 'p':
    options->print_controls = 1;
    return 0;
  case 'r':
    return read_rate(value, &options->update_rate);
  case 's':
    options->show_hidden = 1;
    return 0;
  case 't':
    options->trace = 1;
    return 0;
  case 'x':
    options->exact_jack_name = 1;
    return 0;
  case OPTION_EXIT_ON_EOF:
    line->exit_on_eof = true;
    return 0;
  case OPTION_OSC_PORT:
    std::free(options->osc_port);
    options->osc_port = strdup(value);
    return 0;
  case OPTION_OSC_HOST:
    std::free(options->osc_host);
    options->osc_host = strdup(value);
    return 0;
  // This covers '?' for an unknown option or a missing value; getopt has already printed the
  // reason.
  default:
    return 1; // getopt said why
  }
}

// No texts gives null, which is not a failure. calloc zeroes the extra last slot, which ends the
// array. failed is only ever set, never cleared, so the second call cannot hide a failure of the
// first.
char** option_array(std::vector<std::string>& texts, bool* failed) {
  if (texts.empty()) {
    return nullptr;
  }
  auto** array = static_cast<char**>(std::calloc(texts.size() + 1, sizeof(char*)));
  *failed = *failed || !array;
  for (size_t i = 0; array && i < texts.size(); ++i) {
    array[i] = texts[i].data();
  }
  return array;
}

} // namespace

int cli_read_command_line(int argc, char** argv, CliCommandLine* line, HostOptions* options) {
  // Resetting optind makes each call scan from argv[1].
  optind = 1;
  int code = 0;
  while ((code = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
    // The remaining options are not checked. With answered set, gui_run returns 0 without opening
    // anything.
    if (code == 'h' || code == 'V') {
      if (code == 'h') {
        std::printf(help_text, argv[0]);
      } else {
        std::printf("bexo-cli %s\n", BEXO_VERSION);
      }
      line->answered = true;
      return 0;
    }
    if (take_option(code, optarg, line, options)) {
      return 1;
    }
  }
  // getopt_long moves plain arguments to the end by default, so for "bexo-cli a b" optind points
  // at "a" and two are left.
  if (argc - optind > 1) {
    std::fprintf(stderr, "bexo-cli: Unexpected trailing arguments\n");
    return 1;
  }
  // Without a plain argument, argument stays empty and gui_run passes null to host_open.
  if (optind < argc) {
    line->argument = argv[optind];
  }
  return 0;
}

int cli_options_arrays(CliCommandLine* line, HostOptions* options) {
  bool failed = false;
  // Both arrays are built even when the first fails.
  options->controls = option_array(line->controls, &failed);
  options->midi_maps = option_array(line->midi_maps, &failed);
  return failed ? 1 : 0;
}
