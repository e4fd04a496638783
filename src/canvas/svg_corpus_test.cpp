// Real SVG files written by other programs: the icon themes that scripts/install-deps installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "canvas/svg.h"

namespace tavry::canvas {
namespace {

constexpr size_t kMaxFiles = 400;

std::vector<std::filesystem::path> IconFiles() {
  std::vector<std::filesystem::path> files;
  for (const char* root : {"/usr/share/icons/Adwaita", "/usr/share/icons/hicolor"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".svg" && it->is_regular_file()) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  if (files.size() > kMaxFiles) files.resize(kMaxFiles);
  return files;
}

TEST(SvgCorpusTest, IconsReadAndWriteAsAFixedPoint) {
  std::vector<std::filesystem::path> files = IconFiles();
  ASSERT_FALSE(files.empty()) << "no icon theme installed; run scripts/install-deps";
  size_t read = 0;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    auto b1 = Parse(buf.str());
    if (!b1.ok()) continue;
    ++read;
    std::string s1 = Marshal(b1->elements, b1->doc);
    auto b2 = Parse(s1);
    ASSERT_TRUE(b2.ok()) << path << ": " << b2.error().Text();
    EXPECT_EQ(Marshal(b2->elements, b2->doc), s1) << path;
  }
  // Icon files are plain SVG: nearly all of them read.
  EXPECT_GT(read, files.size() * 9 / 10);
}

}  // namespace
}  // namespace tavry::canvas
