#include "base/read_beneath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/os_error.h"

namespace tavry::base {
namespace {

namespace fs = std::filesystem;

// A folder, what lies beside it, and links of every kind pointing into and out of it: what the
// reader reads, and what it refuses for a check by path to judge.
TEST(BeneathReader, ReadsOnlyWhatStaysInsideTheFolder) {
  const fs::path top = fs::path(::testing::TempDir()) / ("beneath-" + std::to_string(getpid()));
  fs::remove_all(top);
  const fs::path root = top / "vault";
  fs::create_directories(root / "a");
  std::ofstream(root / "a" / "note.md") << "inside";
  std::ofstream(top / "secret.md") << "outside";
  fs::create_symlink("note.md", root / "a" / "relative.md");
  fs::create_symlink(root / "a" / "note.md", root / "absolute.md");
  fs::create_symlink("../../secret.md", root / "a" / "escape.md");
  fs::create_directory_symlink(top, root / "up");
  fs::create_symlink("/proc/self/cwd", root / "magic");

  BeneathReader reader(root.string());
  struct Case {
    const char* rel;
    const char* text;  // nullptr: refused as not beneath
  } cases[] = {
      {"a/note.md", "inside"},  {"a/relative.md", "inside"}, {"a/../a/note.md", "inside"},
      {"absolute.md", nullptr},  // absolute links are left to the check by path
      {"a/escape.md", nullptr}, {"../secret.md", nullptr},   {"up/secret.md", nullptr},
      {"magic/x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    Result<std::string> got = reader.Read(c.rel);
    if (c.text != nullptr) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(*got, c.text);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(Is(got.error(), ErrNotBeneath)) << got.error().Text();
    }
  }
  Result<std::string> missing = reader.Read("a/none.md");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(Is(missing.error(), ErrNotExist));
  EXPECT_EQ(missing.error().Text().rfind("open a/none.md: ", 0), 0u) << missing.error().Text();

  BeneathReader nowhere((top / "none").string());
  EXPECT_TRUE(Is(nowhere.Read("a/note.md").error(), ErrNotBeneath));
  fs::remove_all(top);
}

}  // namespace
}  // namespace tavry::base
