// Which libraries a UI's shared object links, read from the file: real
// objects say what they link, and anything else, whole or cut short, says
// nothing rather than being misread.

#include "host/ui_binary.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string x11_ui = std::string(BEXO_FIXTURE_LV2_DIR) + "/bexo-x11ui.lv2/x11ui_ui.so";

// A copy of the first `bytes` bytes of `source` (all with -1), or of `text`.
std::string write_file(const std::filesystem::path& path, const std::string& source, long bytes) {
  std::ifstream in(source, std::ios::binary);
  std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes >= 0 && static_cast<size_t>(bytes) < data.size()) {
    data.resize(static_cast<size_t>(bytes));
  }
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  return path.string();
}

TEST(UiBinary, TellsWhatARealObjectLinksAndNothingOfAnythingElse) {
  const std::filesystem::path dir = testing::TempDir();
  const std::string cut = write_file(dir / "cut.so", x11_ui, 2000);
  const std::string header_only = write_file(dir / "header.so", x11_ui, 64);
  std::ofstream(dir / "text.so") << "not an object at all\n";
  struct Case {
    std::string path;
    const char* prefix;
    bool needs;
  };
  const Case cases[] = {
      {x11_ui, "libX11", true},
      {x11_ui, "libc.so", true},
      {x11_ui, "libQt", false},
      {x11_ui, "libX11.so.6 and more", false}, // a prefix longer than the name
      {cut, "libX11", false},
      {header_only, "libX11", false},
      {(dir / "text.so").string(), "libX11", false},
      {(dir / "missing.so").string(), "libX11", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(binary_needs_library(c.path.c_str(), c.prefix), c.needs)
        << c.path << ", " << c.prefix;
  }
}

} // namespace
