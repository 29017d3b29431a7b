// LV2_PATH with relative directories: made absolute before lilv sees it,
// so that a plugin developer's "build/lv2" opens instead of crashing.

#include "harness/host_rig.hpp"
#include "host/lv2_path.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Each case's entries are checked separately: only relative ones gain the current directory, "~"
// and "$HOME" stay as written, and empty entries, including a trailing colon, are dropped.
TEST(Lv2Path, RelativeDirectoriesAreMadeAbsoluteAndTheRestKept) {
  const std::string here = std::filesystem::current_path().string();
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/usr/lib/lv2", "/usr/lib/lv2"},
      {"build/lv2", here + "/build/lv2"},
      {"~/.lv2:./lv2::/usr/lib/lv2", "~/.lv2:" + here + "/./lv2:/usr/lib/lv2"},
      {"$HOME/.lv2:", "$HOME/.lv2"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(absolute_lv2_path(c.path), c.expected) << c.path;
  }
}

TEST(Lv2Path, APluginOpensFromARelativeDirectory) {
  // LV2_PATH and the working directory are saved and put back at the end so that later tests in
  // this process see them unchanged.
  const std::string saved_path = std::getenv("LV2_PATH");
  const std::filesystem::path saved_dir = std::filesystem::current_path();
  const std::filesystem::path fixtures(BEXO_FIXTURE_LV2_DIR);
  // From the fixtures' parent directory, their bare directory name is a relative LV2_PATH that
  // still finds them.
  std::filesystem::current_path(fixtures.parent_path());
  setenv("LV2_PATH", fixtures.filename().c_str(), 1);
  {
    // The inner scope destroys the rig before the environment is restored.
    HostRig rig;
    EXPECT_EQ(rig.open_manual("urn:bexo:test:controls"), 0);
  }
  setenv("LV2_PATH", saved_path.c_str(), 1);
  std::filesystem::current_path(saved_dir);
}

} // namespace
