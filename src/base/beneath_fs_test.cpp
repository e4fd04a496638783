/*
 * Builds a throwaway vault laced with symbolic links beside a folder outside it, then drives the
 * beneath-root operations over both. One test runs a table of calls that have to be refused
 * because a link or a path out of the root stands in the way; the other walks through ordinary
 * use, each step building on the one before. Both finish in ExpectUntouched, which compares the
 * outside file, its neighbours and the vault's own links with what SetUp made and recorded.
 */
#include "base/beneath_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/fs.h"
#include "base/os_error.h"

namespace tavry::base {
namespace {

namespace fs = std::filesystem;

// The text read, or what stood in its way.
std::string TextOr(const Result<std::string>& r, std::string_view missing) {
  // Both a failed read and the wrong text end up as an ordinary string mismatch, so a check never
  // takes the value of a failed result.
  return r.ok() ? *r : std::string(missing);
}

// Drops the value and keeps the error, so that operations with different result types fit the one
// signature of the case table.
template <typename T>
Result<void> Done(const Result<T>& r) {
  if (!r.ok()) return r.error();
  return Ok();
}

// A vault with a folder and a note that are links out of it, a link into its own folder, and a
// canary outside whose bytes, times and neighbours each operation must leave as they were.
class BeneathFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/beneath_fsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    top_ = tmpl;
    root_ = (top_ / "vault").string();
    fs::create_directories(top_ / "vault" / "Plain");
    fs::create_directories(top_ / "vault" / ".tavry");
    fs::create_directories(top_ / "outside" / "empty");
    std::ofstream(top_ / "vault" / "Plain" / "a.md") << "mine";
    std::ofstream(top_ / "vault" / ".tavry" / "device.json") << "KEY";
    std::ofstream(top_ / "outside" / "a.md") << "CANARY";
    fs::create_directory_symlink(top_ / "outside", top_ / "vault" / "Linked");
    fs::create_symlink(top_ / "outside" / "a.md", top_ / "vault" / "note.md");
    // A relative target is resolved from the folder holding the link, so this one leads from Plain
    // to the vault's own .tavry. It never leaves the root, yet has to be refused all the same.
    fs::create_directory_symlink("../.tavry", top_ / "vault" / "Plain" / "state");
    // Recorded after the file is written, as the baseline for the later comparisons of times and
    // inode.
    canary_ = Lstat((top_ / "outside" / "a.md").string()).value();
  }
  // remove_all deletes a symbolic link itself and does not descend through it.
  void TearDown() override { fs::remove_all(top_); }

  // The outside folder and the vault's own folder hold what they held, untouched.
  void ExpectUntouched(const std::string& what) {
    const std::string canary = (top_ / "outside" / "a.md").string();
    EXPECT_EQ(TextOr(ReadFile(canary), "<gone>"), "CANARY") << what;
    auto now = Lstat(canary);
    ASSERT_TRUE(now.ok()) << what;
    EXPECT_EQ(now->st_mtim.tv_nsec, canary_.st_mtim.tv_nsec) << what;
    EXPECT_EQ(now->st_mtim.tv_sec, canary_.st_mtim.tv_sec) << what;
    // A file put in its place by a rename could carry the same text; the inode number tells the
    // two apart.
    EXPECT_EQ(now->st_ino, canary_.st_ino) << what;
    // Had a call gone through the link, the listing would show it: `x` from making a folder,
    // `b.md` from renaming out, or `empty` missing after a removal.
    EXPECT_EQ(ReadDirNames((top_ / "outside").string()).value(),
              (std::vector<std::string>{"a.md", "empty"}))
        << what;
    EXPECT_EQ(TextOr(ReadFile(root_ + "/.tavry/device.json"), "<gone>"), "KEY") << what;
    // is_symlink looks at the entry itself, so a link replaced by a real file or folder fails here
    // although the name still exists.
    EXPECT_TRUE(fs::is_symlink(top_ / "vault" / "Linked")) << what;
    EXPECT_TRUE(fs::is_symlink(top_ / "vault" / "note.md")) << what;
  }

  fs::path top_;
  std::string root_;
  struct stat canary_ = {};
};

// The cases share one vault, which works because a refused call changes nothing. A call that
// succeeds ends the test at ASSERT_FALSE, so no later case runs on a tree it has altered.
TEST_F(BeneathFsTest, NoOperationGoesThroughALinkOrOutOfTheFolder) {
  struct Case {
    std::string name;
    std::function<Result<void>()> op;
  };
  // `rel` is captured by value because the returned function runs later, when the argument of this
  // call is gone.
  auto read = [this](std::string rel) {
    return [this, rel]() -> Result<void> { return Done(ReadFileBeneath(root_, rel)); };
  };
  const Case cases[] = {
      {"read through a linked folder", read("Linked/a.md")},
      {"read with a .. on the way", read("Plain/../Plain/a.md")},
      {"read a linked note", read("note.md")},
      {"read into the own folder", read("Plain/state/device.json")},
      {"read an absolute path", read(root_ + "/Plain/a.md")},
      {"stat through a linked folder", [this] { return Done(LstatBeneath(root_, "Linked/a.md")); }},
      {"list a linked folder", [this] { return Done(ReadDirNamesBeneath(root_, "Linked")); }},
      {"make a folder through a link", [this] { return MakeDirsBeneath(root_, "Linked/x", 0755); }},
      {"remove through a linked folder", [this] { return RemoveBeneath(root_, "Linked/a.md"); }},
      {"remove an empty folder through a link",
       [this] { return RemoveBeneath(root_, "Linked/empty"); }},
      {"remove a linked note", [this] { return RemoveBeneath(root_, "note.md"); }},
      {"remove the linked folder", [this] { return RemoveBeneath(root_, "Linked"); }},
      {"rename out through a link",
       [this] { return RenameBeneath(root_, "Plain/a.md", "Linked/b.md", true); }},
      {"rename in through a link",
       [this] { return RenameBeneath(root_, "Linked/a.md", "Plain/b.md", false); }},
      {"rename a linked note", [this] { return RenameBeneath(root_, "note.md", "b.md", true); }},
      {"rename over a linked note",
       [this] { return RenameBeneath(root_, "Plain/a.md", "Plain/state/device.json", false); }},
  };
  for (const Case& c : cases) {
    auto done = c.op();
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_TRUE(IsLinkRefusal(done.error())) << c.name << ": " << done.error().Text();
    EXPECT_NE(done.error().Text().find(root_), std::string::npos) << done.error().Text();
    ExpectUntouched(c.name);
  }
  // Two of the rename cases start from this file; its text still being here shows that neither
  // moved it.
  EXPECT_EQ(TextOr(ReadFile(root_ + "/Plain/a.md"), "<gone>"), "mine");
}

TEST_F(BeneathFsTest, PlainPathsWorkAsThePlainHelpersDo) {
  ASSERT_TRUE(MakeDirsBeneath(root_, "New/Deep", 0755).ok());
  ASSERT_TRUE(MakeDirsBeneath(root_, "New/Deep", 0755).ok());  // already there
  EXPECT_TRUE(S_ISDIR(LstatBeneath(root_, "New/Deep")->st_mode));
  EXPECT_TRUE(S_ISLNK(LstatBeneath(root_, "note.md")->st_mode));  // described, not followed
  EXPECT_EQ(TextOr(ReadFileBeneath(root_, "Plain/a.md"), ""), "mine");
  ASSERT_TRUE(RenameBeneath(root_, "Plain/a.md", "New/Deep/a.md", true).ok());
  // The rename above freed this name. A new file here gives the next rename a source while its
  // target is taken, so ErrExist can only come from the target.
  std::ofstream(top_ / "vault" / "Plain" / "a.md") << "other";
  auto taken = RenameBeneath(root_, "Plain/a.md", "New/Deep/a.md", true);
  ASSERT_FALSE(taken.ok());
  EXPECT_TRUE(Is(taken.error(), ErrExist)) << taken.error().Text();
  EXPECT_EQ(ReadDirNamesBeneath(root_, "New/Deep").value(), std::vector<std::string>{"a.md"});
  auto missing = ReadFileBeneath(root_, "Plain/none.md");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(Is(missing.error(), ErrNotExist));
  // A name that is merely absent must not pass for a refused link, since callers branch on the
  // difference.
  EXPECT_FALSE(IsLinkRefusal(missing.error()));
  // The file goes first, as only an empty folder can be removed.
  ASSERT_TRUE(RemoveBeneath(root_, "New/Deep/a.md").ok());
  ASSERT_TRUE(RemoveBeneath(root_, "New/Deep").ok());
  EXPECT_TRUE(Is(LstatBeneath(root_, "New/Deep").error(), ErrNotExist));
  ExpectUntouched("plain paths");
}

}  // namespace
}  // namespace tavry::base
