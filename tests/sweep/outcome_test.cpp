// How the sweep judges one run from what it saw of it.  A wrong judgement
// would hide a crash as a refusal, or fail the sweep for a plugin that the
// program rightly refused.

#include "outcome.hpp"

#include <csignal>
#include <gtest/gtest.h>

namespace {

// Builds the ending of a run that called exit() with `code`; `signal` stays 0 and `killed` false,
// so judge reads only the status and `by_itself`.
Ending exited(int code, bool by_itself) {
  Ending e;
  e.exited = true;
  e.code = code;
  e.by_itself = by_itself;
  return e;
}

// `exited` stays false here, so judge counts such a run as crashed unless `killed` is also set.
Ending signalled(int signal, bool by_itself) {
  Ending e;
  e.signal = signal;
  e.by_itself = by_itself;
  return e;
}

// The sweep's own SIGKILL, never by itself; judge checks `killed` before anything else, so each
// row built from this one is Hung.
Ending killed() {
  Ending e = signalled(SIGKILL, false);
  e.killed = true;
  return e;
}

// One row of the table: the outcome judge must pick and a piece of its detail; an empty
// `detail_has` matches any detail, since find("") returns 0.
struct RunCase {
  const char* what;
  bool ready;
  Ending ending;
  std::vector<std::string> left;
  Outcome outcome;
  const char* detail_has; ///< A part of the detail that must be there.
};
// Traced through judge: "status 0 by itself after ready" is a crash through `by_itself && code ==
// 0`; "status 1 before ready" finds no fatal mark in the output, no client, no readiness, so it is
// Refused with "status 1: " and the quoted line; a client left after SIGSEGV stays Crashed,
// because the crash test comes before the left-behind one and only adds the client list.
const RunCase run_cases[] = {
    {"ended with 0 on SIGTERM", true, exited(0, false), {}, Outcome::Opened, ""},
    {"status 1 before ready",
     false,
     exited(1, true),
     {},
     Outcome::Refused,
     "status 1: \"error: Failed to instantiate plugin\""},
    {"a signal before ready",
     false,
     signalled(SIGSEGV, true),
     {},
     Outcome::Crashed,
     "killed by SIGSEGV, ended by itself before ready"},
    {"abort on SIGTERM",
     true,
     signalled(SIGABRT, false),
     {},
     Outcome::Crashed,
     "killed by SIGABRT, on SIGTERM"},
    {"nonzero status on SIGTERM",
     true,
     exited(1, false),
     {},
     Outcome::Crashed,
     "status 1, on SIGTERM"},
    {"nonzero status by itself after ready",
     true,
     exited(3, true),
     {},
     Outcome::Crashed,
     "status 3, ended by itself after ready"},
    {"status 0 by itself after ready",
     true,
     exited(0, true),
     {},
     Outcome::Crashed,
     "status 0, ended by itself after ready"},
    {"status 0 by itself before ready",
     false,
     exited(0, true),
     {},
     Outcome::Crashed,
     "status 0, ended by itself before ready"},
    {"never ready", false, killed(), {}, Outcome::Hung, "not ready within 20 s (no window mapped)"},
    {"no end after SIGTERM",
     true,
     killed(),
     {},
     Outcome::Hung,
     "did not end within 10 s of SIGTERM"},
    {"client still there after a clean end",
     true,
     exited(0, false),
     {"amp (2 ports)"},
     Outcome::LeftBehind,
     "left JACK client \"amp (2 ports)\""},
    {"client still there after a crash",
     true,
     signalled(SIGSEGV, false),
     {"amp (2 ports)"},
     Outcome::Crashed,
     "left JACK client \"amp (2 ports)\""},
};
// Every row gets the same output, whose last error line is the program's "Failed to instantiate
// plugin", so each detail that quotes a line quotes that one.
TEST(SweepOutcome, EachWayARunEndsHasItsOutcomeAndSaysWhy) {
  for (const RunCase& c : run_cases) {
    Observation seen;
    // Any value in `ready_seconds` counts as ready; judge tests only whether one is there.
    if (c.ready) {
      seen.ready_seconds = 0.5;
    } else {
      seen.not_ready_because = "no window mapped";
    }
    // judge prints the limits cut to whole seconds: 20 gives "not ready within 20 s".
    seen.ready_limit = 20;
    seen.end_limit = 10;
    seen.ending = c.ending;
    seen.left_clients = c.left;
    seen.output = "JACK name: amp\nerror: Failed to instantiate plugin\n";
    const Verdict verdict = judge(seen);
    EXPECT_EQ(outcome_name(verdict.outcome), std::string(outcome_name(c.outcome))) << c.what;
    EXPECT_NE(verdict.detail.find(c.detail_has), std::string::npos)
        << c.what << ": " << verdict.detail;
    // Only Opened and LeftBehind details carry no quoted line; every other outcome must quote the
    // program.
    if (c.outcome != Outcome::Opened && c.outcome != Outcome::LeftBehind) {
      EXPECT_NE(verdict.detail.find("Failed to instantiate"), std::string::npos)
          << c.what << " does not quote the program: " << verdict.detail;
    }
  }
}

// Each case ended by itself with status 1 and was never ready, so only a fatal mark found by
// fatal_report turns it from Refused into Crashed.
TEST(SweepOutcome, ARefusalQuotesLilvAndAFatalXErrorOrSanitizerReportIsACrash) {
  struct Case {
    const char* output;
    Outcome outcome;
    const char* detail_has;
  };
  // In the first case the lilv_ line speaks of an error and differs from the last error line, so
  // both are quoted, joined by "then"; the Gdk-WARNING line holds "received an X Window System
  // error", the X-error mark.
  const Case cases[] = {
      // A plugin library that Debian ships with a symbol missing.
      {"JACK name: Multiband EQ\n"
       "lilv_lib_open(): error: Failed to open library /usr/lib/lv2/mbeq-swh.lv2/plugin-linux.so "
       "(undefined symbol: fftwf_execute)\n"
       "error: Failed to instantiate plugin\n",
       Outcome::Refused,
       "status 1: \"lilv_lib_open(): error: Failed to open library "
       "/usr/lib/lv2/mbeq-swh.lv2/plugin-linux.so (undefined symbol: fftwf_execute)\" then "
       "\"error: Failed to instantiate plugin\""},
      {"error: No plugin or state found at urn:x\n", Outcome::Refused,
       "status 1: \"error: No plugin or state found at urn:x\""},
      {"(bexo-gtk:1): Gdk-WARNING **: The program 'bexo-gtk' received an X Window System error.\n"
       "The error was 'BadWindow (invalid Window parameter)'.\n",
       Outcome::Crashed,
       "status 1, ended by itself before ready on a fatal X error; last line \"The error was "
       "'BadWindow (invalid Window parameter)'.\""},
      {"X Error of failed request:  BadWindow (invalid Window parameter)\n", Outcome::Crashed,
       "on a fatal X error"},
      // A sanitizer's handler of SIGSEGV exits with 1 instead of dying.
      {"==12==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000\n"
       "==12==ABORTING\n",
       Outcome::Crashed,
       "status 1, ended by itself before ready on a sanitizer's report; last line "
       "\"==12==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000\""},
  };
  for (const Case& c : cases) {
    Observation seen;
    seen.ending = exited(1, true);
    seen.output = c.output;
    const Verdict verdict = judge(seen);
    EXPECT_EQ(outcome_name(verdict.outcome), std::string(outcome_name(c.outcome))) << c.output;
    EXPECT_NE(verdict.detail.find(c.detail_has), std::string::npos) << verdict.detail;
  }
}

// Lines are trimmed and empty ones skipped before the error test, which works on the lowered line.
TEST(SweepOutcome, TheQuotedLineIsTheLastErrorOrElseTheLastLine) {
  struct Case {
    const char* output;
    const char* line;
  };
  // "ERROR:" lowers to "error:", and "bye" after it is no error, so the error line wins; the note
  // naming gdk_x_error() contains none of "error:", "error **" or "error was"; with no error line
  // at all the last nonblank line is kept, stripped of its spaces.
  const Case cases[] = {
      // lilv's own message, then the program's summary after it.
      {"lilv_lib_open(): error: Failed to open library /usr/lib/lv2/x.so (undefined symbol: f)\n"
       "error: Failed to instantiate plugin\n"
       "  \n",
       "error: Failed to instantiate plugin"},
      {"warning: no UI\nERROR: no such plugin\nbye\n", "ERROR: no such plugin"},
      // GDK's report of an X error, whose last lines name gdk_x_error().
      {"(bexo-gtk:1): Gdk-ERROR **: received an X Window System error.\n"
       "The error was 'BadMatch (invalid parameter attributes)'.\n"
       "  (Note to programmers: normally, X Window System errors are reported asynchronously;\n"
       "   get a meaningful backtrace from your debugger if you break on the gdk_x_error() "
       "function.)\n",
       "The error was 'BadMatch (invalid parameter attributes)'."},
      {"JACK name: amp\n\n   Segmentation fault   \n", "Segmentation fault"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(last_error_line(c.output), c.line) << c.output;
  }
}

// A later "Could not make the plugin's UI" line, or one with both "The plugin's UI <" and ">
// ended: ", empties the chosen UI; the line about a process of its own has no "> ended: ", so the
// UI stays.
TEST(SweepOutcome, TheOwnUiIsTheOneChosenUnlessItCouldNotBeMadeOrEnded) {
  const std::pair<const char*, const char*> cases[] = {
      {"Plugin: urn:p\nUI: urn:p#ui\nJACK name: p\n", "urn:p#ui"},
      {"Plugin: urn:p\nIgnoring incompatible UI <urn:p#gtk2>\nJACK name: p\n", ""},
      {"UI: urn:p#ui\nwarning: Could not make the plugin's UI <urn:p#ui>: showing the generic "
       "panel\n",
       ""},
      {"UI: urn:p#ui\nThe plugin's UI <urn:p#ui> runs in a process of its own, without "
       "instance-access or data-access\n",
       "urn:p#ui"},
      {"UI: urn:p#ui\nwarning: The plugin's UI <urn:p#ui> ended: it was killed by signal 11 "
       "(Segmentation fault)\n",
       ""},
      {"", ""},
  };
  // An "Ignoring incompatible UI" line never starts with "UI: ", so it chooses nothing.
  for (const auto& [output, ui] : cases) {
    EXPECT_EQ(own_ui(output), ui) << output;
  }
}

// Only lines that begin with "Ignoring incompatible UI " count, with that prefix cut off and the
// rest trimmed; "Passing over UI" is left out.
TEST(SweepOutcome, IgnoredUisAreTheOnesCalledIncompatible) {
  EXPECT_EQ(ignored_uis("Plugin: urn:p\n"
                        "Ignoring incompatible UI <urn:p#gtk2>: GTK 2 cannot run here\n"
                        "Passing over UI <urn:p#x11>: <urn:p#ui> fits this program better\n"
                        "Ignoring incompatible UI <urn:p#qt5>: Qt 5 cannot run here\n"
                        "UI: urn:p#ui\n"),
            (std::vector<std::string>{"<urn:p#gtk2>: GTK 2 cannot run here",
                                      "<urn:p#qt5>: Qt 5 cannot run here"}));
  EXPECT_TRUE(ignored_uis("Plugin: urn:p\nUI: urn:p#ui\n").empty());
}

TEST(SweepOutcome, SignalsAreNamed) {
  EXPECT_EQ(signal_name(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(signal_name(SIGABRT), "SIGABRT");
  // A number with no abbreviation from sigabbrev_np falls back to "signal " and the number.
  EXPECT_EQ(signal_name(1000), "signal 1000");
}

} // namespace
