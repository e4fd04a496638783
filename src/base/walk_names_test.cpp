#include "base/walk_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace tavry::base {
namespace {

namespace fs = std::filesystem;

// Folders and files in byte order, a link to a folder not followed, a folder not entered when
// the visit says so, and nothing at all under a missing root.
TEST(WalkNamesTest, TypesEntriesFromTheListing) {
  const fs::path root = fs::path(::testing::TempDir()) / ("walk-names-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "b" / "deep");
  fs::create_directories(root / "skip" / "inside");
  std::ofstream(root / "a.md") << "a";
  std::ofstream(root / "b" / "deep" / "n.md") << "n";
  std::ofstream(root / "B.md") << "B";
  fs::create_directory_symlink(root / "b", root / "link");

  std::vector<std::string> seen;
  WalkNames(root.string(), [&](const std::string& rel, bool is_dir) {
    seen.push_back(rel + (is_dir ? "/" : ""));
    return rel != "skip";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"B.md", "a.md", "b/", "b/deep/", "b/deep/n.md", "link",
                                            "skip/"}));

  seen.clear();
  WalkNames((root / "missing").string(), [&](const std::string& rel, bool) {
    seen.push_back(rel);
    return true;
  });
  EXPECT_TRUE(seen.empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavry::base
