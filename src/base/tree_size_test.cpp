#include "base/tree_size.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tavry::base {
namespace {

namespace fs = std::filesystem;

class TreeSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("tree-size-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& rel, size_t bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << std::string(bytes, 'x');
  }
  fs::path root_;
};

// Files at every depth and in many sibling folders count once each; a link to a folder counts as
// the link, its target's files not again; empty folders add nothing.
TEST_F(TreeSizeTest, CountsEveryFileOnceWithoutFollowingLinks) {
  Write("top.bin", 10);
  for (int i = 0; i < 300; ++i) Write("docs/" + std::to_string(i) + "/pack", 3);
  Write("a/b/c/d/deep.bin", 7);
  fs::create_directories(root_ / "empty" / "inside");
  fs::create_directory_symlink(root_ / "docs", root_ / "link");
  const auto link_size = static_cast<int64_t>(fs::read_symlink(root_ / "link").string().size());

  TreeSize s = SizeOfTree(root_.string());
  EXPECT_EQ(s.files, 1 + 300 + 1 + 1);
  EXPECT_EQ(s.bytes, 10 + 300 * 3 + 7 + link_size);

  // A root given as a link to a folder is sized as that folder.
  fs::create_directory_symlink(root_ / "a", root_ / "alias");
  s = SizeOfTree((root_ / "alias").string());
  EXPECT_EQ(s.files, 1);
  EXPECT_EQ(s.bytes, 7);
}

TEST_F(TreeSizeTest, MissingRootOrFileRootIsEmpty) {
  Write("plain", 5);
  for (const char* rel : {"missing", "plain"}) {
    TreeSize s = SizeOfTree((root_ / rel).string());
    EXPECT_EQ(s.files, 0) << rel;
    EXPECT_EQ(s.bytes, 0) << rel;
  }
}

// A tree far deeper than a recursive walk's call stack would take is walked depth by depth.
TEST_F(TreeSizeTest, DeepTree) {
  fs::path rel;
  for (int i = 0; i < 1000; ++i) rel /= "d";
  Write(rel / "leaf", 4);
  const TreeSize s = SizeOfTree(root_.string());
  EXPECT_EQ(s.files, 1);
  EXPECT_EQ(s.bytes, 4);
}

}  // namespace
}  // namespace tavry::base
