/*
 * Judges each plugin's Observation as it comes, counts its outcome, the types of the own UIs it
 * showed and of the UIs it could not show, and keeps its time to ready. Each plugin gets one
 * column-aligned line, written to stdout and to the report file. finish, called after the last
 * add, sums these counts into summary lines with the median and the slowest time to ready. It
 * returns whether no plugin crashed, hung or left a client behind.
 */
#include "sweep_report.hpp"

#include "backtrace.hpp"

#include <algorithm>
#include <fstream>

namespace {

std::string fixed(double value, int decimals) {
  char text[32];
  // The precision comes from `decimals` through "%.*f": fixed(1.234, 2) gives "1.23", and
  // fixed(61.6, 0) gives "62".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string padded(std::string text, size_t width) {
  // Text longer than the width is never cut, so a long outcome name shifts that line's columns.
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

// ": 3 GtkUI, 1 X11UI", or "" for no counts.
std::string by_type(const std::map<std::string, int>& counts) {
  std::string text;
  for (const auto& [type, n] : counts) {
    text += (text.empty() ? ": " : ", ") + std::to_string(n) + " " + type;
  }
  return text;
}

} // namespace

SweepReport::SweepReport(const std::string& report_path, std::string name,
                         std::map<std::string, std::string> types)
    : path(report_path), file(std::fopen(path.c_str(), "w")), program(std::move(name)),
      ui_types(std::move(types)) {
  // When the file cannot be opened, the report still goes to stdout, since write checks `file`
  // before each fprintf.
  if (!file) {
    std::fprintf(stderr, "bexo-sweep: cannot write %s\n", path.c_str());
  }
}

SweepReport::~SweepReport() {
  if (file) {
    std::fclose(file);
  }
}

void SweepReport::write(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (file) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fflush(file);
  }
}

void SweepReport::add(const std::string& uri, const Observation& seen) {
  const Verdict verdict = judge(seen);
  ++counts[verdict.outcome];
  std::string ready = "-";
  if (seen.ready_seconds) {
    ready = fixed(*seen.ready_seconds, 2) + " s";
    ready_times.emplace_back(*seen.ready_seconds, uri);
  }
  std::string line = padded(outcome_name(verdict.outcome), 12) + padded(ready, 9) + uri;
  if (!verdict.detail.empty()) {
    line += "  " + verdict.detail;
  }
  if (verdict.outcome == Outcome::Opened) {
    const std::string ui = own_ui(seen.output);
    line += ui.empty() ? "  generic panel" : "  own UI " + ui + " (" + type_of(ui) + ")";
    if (!ui.empty()) {
      ++own_uis[type_of(ui)];
    }
    for (const std::string& ignored : ignored_uis(seen.output)) {
      line += "; ignored UI " + ignored;
      // The ignored text begins with the UI's URI in angle brackets, so "<urn:x#a>: reason" yields
      // "urn:x#a", the key type_of looks up.
      const std::string uri = ignored.substr(1, ignored.find('>') - 1);
      ++unshown_uis[type_of(uri)];
    }
  }
  if (!seen.backtrace.empty()) {
    // Beside the report: its name without ".txt", then the plugin's.
    const std::string stem = path.substr(0, path.rfind(".txt"));
    const std::string trace_path = stem + "-" + file_name_of(uri) + ".bt.txt";
    std::ofstream(trace_path) << seen.backtrace;
    line += "; backtrace in " + trace_path;
  }
  write(line);
}

std::string SweepReport::type_of(const std::string& ui) const {
  const auto type = ui_types.find(ui);
  // UIs that lilv gave no class for are missing from the map and count as "unknown type".
  return type == ui_types.end() ? "unknown type" : type->second;
}

bool SweepReport::finish() {
  int plugins = 0;
  // counts holds only the outcomes seen, so its sum is the number of add calls.
  for (const auto& [outcome, n] : counts) {
    plugins += n;
  }
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string summary =
      program + ": " + std::to_string(plugins) + " plugins in " + fixed(total, 0) + " s:";
  for (const Outcome o :
       {Outcome::Opened, Outcome::Refused, Outcome::Crashed, Outcome::Hung, Outcome::LeftBehind}) {
    // counts[o] inserts a zero for an outcome never seen, so the summary names all five.
    summary += std::string(o == Outcome::Opened ? " " : ", ") + std::to_string(counts[o]) + " " +
               outcome_name(o);
  }
  write(summary);
  int own = 0;
  for (const auto& [type, n] : own_uis) {
    own += n;
  }
  write(std::to_string(own) + " of the " + std::to_string(counts[Outcome::Opened]) +
        " opened showed their own UI" + by_type(own_uis));
  int ignored = 0;
  for (const auto& [type, n] : unshown_uis) {
    ignored += n;
  }
  write(std::to_string(ignored) + " UIs of the opened plugins could not be shown" +
        by_type(unshown_uis));
  if (!ready_times.empty()) {
    // Pairs sort by time, then by URI, so back() is the slowest plugin; with times 1, 2, 3 and 4
    // the median is (2 + 3) / 2 = 2.5.
    std::sort(ready_times.begin(), ready_times.end());
    const size_t n = ready_times.size();
    const double median = n % 2 ? ready_times[n / 2].first
                                : (ready_times[n / 2 - 1].first + ready_times[n / 2].first) / 2;
    write("time to ready: median " + fixed(median, 2) + " s, max " +
          fixed(ready_times.back().first, 2) + " s (" + ready_times.back().second + ")");
  }
  // main turns false into exit status 1; refusals alone keep it true.
  return counts[Outcome::Crashed] + counts[Outcome::Hung] + counts[Outcome::LeftBehind] == 0;
}
