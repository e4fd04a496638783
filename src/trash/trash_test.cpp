/*
 * Runs the trash functions against a real folder on disk, made afresh for each test and removed
 * after it. Tests plant files, call the functions and then look at the disk as well as the
 * returned result, because a refusal must also leave the files as they were. The refusal tests run
 * tables of calls that share one expected error identity, ErrEscapesTrash.
 */
#include "trash/trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/os_error.h"

namespace tavry::trash {
namespace {

namespace fs = std::filesystem;

// Drops the path that Move returns, so that Move fits the same table of callables as Restore and
// Remove. The error passes through unchanged, which keeps its identity for base::Is.
base::Result<void> Void(const base::Result<std::string>& r) {
  if (r.ok()) return base::Ok();
  return r.error();
}

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/trash_testXXXXXX";
    // mkdtemp writes the generated name over the Xs, so the template has to be a writable array.
    root_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Tests pass nested paths without making their folders first, so they rely on the write to
  // create them.
  void Put(const std::string& rel, const std::string& text) {
    ASSERT_TRUE(atomicfile::WriteFile(root_ + "/" + rel, text, 0644).ok());
  }
  // Looks at the entry itself, so a link whose target is gone still counts as existing.
  bool Exists(const std::string& rel) { return fs::exists(fs::symlink_status(root_ + "/" + rel)); }
  std::string Read(const std::string& rel) { return base::ReadFile(root_ + "/" + rel).value(); }
  std::string Trashed(const std::string& rel) { return TrashRoot(root_) + "/" + rel; }

  std::string root_;
};

TEST_F(TrashTest, RepeatedMovesGetNumberedSiblingsAndListShowsThem) {
  for (const char* text : {"first", "second", "third"}) {
    // The move before renamed a.md away, so each round writes it anew and the trash gets a.md,
    // a.md.1 and a.md.2 in turn.
    Put("a.md", text);
    ASSERT_TRUE(Move(root_, "a.md").ok());
  }
  Put("x/y/z.png", "png");
  EXPECT_EQ(*Move(root_, "x/y/z.png"), Trashed("x/y/z.png"));
  auto listed = List(root_);
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> rels;
  for (const auto& e : *listed) rels.push_back(e.rel + (e.is_note ? " note" : ""));
  EXPECT_EQ(rels, (std::vector<std::string>{"a.md note", "a.md.1", "a.md.2", "x/y/z.png"}));
  EXPECT_EQ((*listed)[1].name, "a.md.1");
  // The second text moved, "second", has six bytes.
  EXPECT_EQ((*listed)[1].size, 6);
  EXPECT_GT((*listed)[1].mod_time, 0);
  EXPECT_EQ(Read(".tavry/trash/a.md.2"), "third");
}

TEST_F(TrashTest, RestoreRoundTripsAndPrunesTheTrash) {
  Put("x/y/z.png", "png");
  auto where = Move(root_, "x/y/z.png");
  ASSERT_TRUE(where.ok());
  // Move renames only the file and leaves x/y behind; with that gone, Restore has to make the
  // folders again.
  fs::remove_all(root_ + "/x");
  ASSERT_TRUE(Restore(root_, *where, "x/y/z.png").ok());
  EXPECT_EQ(Read("x/y/z.png"), "png");
  EXPECT_FALSE(Exists(".tavry/trash/x"));
  EXPECT_TRUE(Exists(".tavry/trash"));
}

TEST_F(TrashTest, RestoreNeverReplacesAFile) {
  Put("a.md", "trashed");
  auto where = Move(root_, "a.md");
  Put("a.md", "new");
  // The target is probed before the rename, so the trashed copy stays where it was.
  auto restored = Restore(root_, *where, "a.md");
  ASSERT_FALSE(restored.ok());
  EXPECT_TRUE(base::Is(restored.error(), base::ErrExist));
  EXPECT_EQ(restored.error().Text(), "file already exists");
  EXPECT_EQ(Read("a.md"), "new");
  EXPECT_EQ(Read(".tavry/trash/a.md"), "trashed");
}

TEST_F(TrashTest, PathsOutsideTheirFolderAreRefused) {
  Put("a.md", "keep");
  Put(".tavry/trash/b.md", "trashed");
  // "x/.." cleans to ".", the vault itself. Trashed("../../a.md") cleans to a.md in the vault,
  // which exists but lies outside the trash. The trash root is refused too, as an item must be
  // strictly below it.
  struct Case {
    std::string name;
    std::function<base::Result<void>()> call;
  } cases[] = {
      {"move ..", [&] { return Void(Move(root_, "../outside.md")); }},
      {"move root", [&] { return Void(Move(root_, "x/..")); }},
      {"restore from outside", [&] { return Restore(root_, root_ + "/a.md", "c.md"); }},
      {"restore to ..", [&] { return Restore(root_, Trashed("b.md"), "../../escaped.md"); }},
      {"restore via ..", [&] { return Restore(root_, Trashed("../../a.md"), "c.md"); }},
      {"remove outside", [&] { return Remove(root_, root_ + "/a.md"); }},
      {"remove the root", [&] { return Remove(root_, TrashRoot(root_)); }},
  };
  for (const auto& c : cases) {
    auto got = c.call();
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_TRUE(base::Is(got.error(), ErrEscapesTrash)) << c.name << ": " << got.error().Text();
  }
  // Discard returns nothing, so only the surviving files show that it stopped.
  Discard(root_, "../a.md");
  EXPECT_EQ(Read("a.md"), "keep");
  EXPECT_EQ(Read(".tavry/trash/b.md"), "trashed");
}

// Links planted in the vault: one into the vault's own folder (which lies inside the vault, so a
// check of where a path leads lets it by) and one to a folder outside with a canary in it.
TEST_F(TrashTest, PlantedLinksAreNeverFollowed) {
  // Lies beside the vault, out of TearDown's reach, so the test removes it at the end.
  const std::string outside = root_ + "-outside";
  fs::create_directories(outside + "/empty");
  ASSERT_TRUE(atomicfile::WriteFile(outside + "/canary.md", "canary", 0644).ok());
  Put(".tavry/device.json", "keys");
  Put(".tavry/trash/a.md", "trashed");
  Put("t/keep.md", "x");
  fs::create_directory_symlink(".tavry", root_ + "/notes");
  fs::create_directory_symlink(outside, root_ + "/t/out");
  fs::create_symlink(outside + "/canary.md", root_ + "/linked.md");
  struct Case {
    std::string name;
    std::function<base::Result<void>()> call;
  } cases[] = {
      {"move through a link", [&] { return Void(Move(root_, "notes/device.json")); }},
      {"move a link", [&] { return Void(Move(root_, "linked.md")); }},
      {"restore through a link", [&] { return Restore(root_, Trashed("a.md"), "notes/a.md"); }},
  };
  for (const auto& c : cases) {
    auto got = c.call();
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_TRUE(base::Is(got.error(), ErrEscapesTrash)) << c.name << ": " << got.error().Text();
  }
  // By its text this path is below the vault and passes the prefix check; only the refusal to walk
  // through t/out saves the empty folder.
  PruneEmptyUnder(root_, root_ + "/t/out/empty");
  EXPECT_TRUE(fs::exists(outside + "/empty"));
  EXPECT_EQ(Read(".tavry/device.json"), "keys");
  // Where the restore to notes/a.md would have landed had the link been followed.
  EXPECT_FALSE(Exists(".tavry/a.md"));
  EXPECT_EQ(Read(".tavry/trash/a.md"), "trashed");
  EXPECT_TRUE(fs::is_symlink(root_ + "/linked.md"));

  // A trashed folder holding a link: emptying the trash removes the link, never what it leads to.
  fs::create_directories(TrashRoot(root_) + "/f");
  fs::create_directory_symlink(outside, TrashRoot(root_) + "/f/out");
  ASSERT_TRUE(Empty(root_).ok());
  EXPECT_TRUE(List(root_)->empty());
  EXPECT_EQ(base::ReadFile(outside + "/canary.md").value(), "canary");
  fs::remove_all(outside);
}

TEST_F(TrashTest, DiscardStopsAtTheFirstMissingNumber) {
  for (const char* rel : {"d/a.md", "d/a.md.1", "d/a.md.3"})
    Put(std::string(".tavry/trash/") + rel, "x");
  // Deletes a.md and a.md.1, finds no a.md.2 and stops, so a.md.3 stays and keeps folder d from
  // being pruned.
  Discard(root_, "d/a.md");
  EXPECT_FALSE(Exists(".tavry/trash/d/a.md"));
  EXPECT_FALSE(Exists(".tavry/trash/d/a.md.1"));
  EXPECT_TRUE(Exists(".tavry/trash/d/a.md.3"));
}

TEST_F(TrashTest, RemoveEmptyAndListOnAMissingTrash) {
  // These three calls must come before the first Put, which creates the trash folder.
  EXPECT_TRUE(List(root_)->empty());
  EXPECT_TRUE(Empty(root_).ok());
  EXPECT_TRUE(Remove(root_, Trashed("gone.md")).ok());
  Put(".tavry/trash/f/a.md", "x");
  Put(".tavry/trash/b.md", "x");
  ASSERT_TRUE(Remove(root_, Trashed("f/a.md")).ok());
  // Its only file is gone, so the pruning after Remove took the folder as well.
  EXPECT_FALSE(Exists(".tavry/trash/f"));
  ASSERT_TRUE(Empty(root_).ok());
  EXPECT_TRUE(Exists(".tavry/trash"));
  EXPECT_TRUE(List(root_)->empty());
}

TEST_F(TrashTest, PruneStaysStrictlyBelowItsRoot) {
  fs::create_directories(root_ + "/t/a/b");
  PruneEmptyUnder(root_ + "/t", root_ + "/t/a/b");
  EXPECT_FALSE(Exists("t/a"));
  EXPECT_TRUE(Exists("t"));
  fs::create_directories(root_ + "/u/v");
  // u/v is empty too, but it is not below t, so the call returns without touching it.
  PruneEmptyUnder(root_ + "/t", root_ + "/u/v");
  EXPECT_TRUE(Exists("u/v"));
}

}  // namespace
}  // namespace tavry::trash
