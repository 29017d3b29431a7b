#pragma once

// What the session tests share: the programs as a session manager starts
// them, and what a server expects of their answers.

#include "harness/desktop.hpp"
#include "harness/nsm_server.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr char controls[] = "urn:bexo:test:controls";
inline constexpr char controls_title[] = "Bexo Test Controls";

// The protocol's error codes that a failed open or save answers with.
inline constexpr int launch_failed = -4;
inline constexpr int not_now = -8;
inline constexpr int create_failed = -10;

struct Program {
  const char* name; ///< The name it announces itself with.
  const char* path;
};

inline const Program bexo_gtk{"bexo-gtk", BEXO_GTK_PATH};
inline const Program bexo_qt{"bexo-qt", BEXO_QT_PATH};

/// "BexoGtk" or "BexoQt", for the names of parameterized tests.
std::string program_name(const testing::TestParamInfo<Program>& info);

/// A client started as a session manager starts one: with NSM_URL (the
/// server's own URL unless `url` is given).
std::unique_ptr<ProgramRun> start_client(const NsmServer& server, const Program& program,
                                         const std::vector<std::string>& args = {controls},
                                         const std::string& url = "");

/// A message as a line of text, for failure messages; "no answer" for none.
std::string describe(const std::optional<NsmMessage>& message);

/// Opens client `index` at `path` as `id` and expects it to answer done
/// and to run as the JACK client `id`.
void expect_opened(NsmServer& server, int index, const std::string& path, const std::string& id);
