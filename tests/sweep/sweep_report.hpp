#pragma once

// The sweep's report: one line per plugin as it is done, then a summary
// of the counts (own UIs by their type, and the UIs a program could not
// show) and the times to ready, on stdout and in a file.  Each
// line reaches the file at once, so that a sweep that was stopped half way
// still tells what it saw.

#include "outcome.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class SweepReport {
public:
  /// `ui_types` maps each UI's URI to the name of its type ("X11UI").
  SweepReport(const std::string& path, std::string program,
              std::map<std::string, std::string> ui_types);
  ~SweepReport();
  SweepReport(const SweepReport&) = delete;
  SweepReport& operator=(const SweepReport&) = delete;

  void add(const std::string& uri, const Observation& seen);
  /// Writes the summary; whether no plugin crashed, hung or left a client.
  bool finish();

private:
  void write(const std::string& line);
  std::string type_of(const std::string& ui) const;

  const std::string path;
  std::FILE* file = nullptr;
  const std::string program;
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::map<Outcome, int> counts;
  const std::map<std::string, std::string> ui_types;
  std::map<std::string, int> own_uis;     ///< Plugins opened with their own UI, by its type.
  std::map<std::string, int> unshown_uis; ///< UIs that could not be shown, by their type.
  std::vector<std::pair<double, std::string>> ready_times;
};
