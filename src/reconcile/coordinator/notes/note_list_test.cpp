/*
 * Opens a coordinator on a temporary vault with two notes and follows its note list through a
 * retitle, a new note and a move. After each change a fresh list is taken and set against an
 * earlier one, so both the new content and the untouched old list are checked. The steps build on
 * each other: the move compares its ids with the list taken after the creation.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/fs.h"
#include "base/path.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

// The pointer leads into the shared list, so it is good only while a caller holds that list.
const vault::NoteEntry* Find(const vault::NoteEntries& notes, const std::string& rel) {
  for (const vault::NoteEntry& n : *notes) {
    if (n.rel_path == rel) return &n;
  }
  return nullptr;
}

// The list is shared while nothing changes, and every change a tree shows (a new note, a new
// title, a move) gives a new one; the list handed out before stays as it was.
TEST(NoteList, SharedUntilANoteChanges) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "Plan.md", "# Plan\n");
  Save(dir, "Work/Notes.md", "# Notes\n");
  auto opened = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  Coordinator& c = **opened;
  ASSERT_TRUE(c.Settle().ok());

  vault::NoteEntries first = c.notes().NoteList();
  ASSERT_EQ(first->size(), 2u);
  // Compares the shared pointers, not the entries: a rebuilt list with equal content would fail
  // here.
  EXPECT_EQ(c.notes().NoteList(), first);
  ASSERT_NE(Find(first, "Plan.md"), nullptr);
  EXPECT_EQ(Find(first, "Plan.md")->title, "Plan");
  EXPECT_EQ(Find(first, "Plan.md")->id, *c.notes().IDForPath("Plan.md"));

  ASSERT_TRUE(c.edits().SetNoteBody("Plan.md", "# Roadmap\n\nlonger text\n").ok());
  vault::NoteEntries retitled = c.notes().NoteList();
  ASSERT_NE(retitled, first);
  EXPECT_EQ(Find(retitled, "Plan.md")->title, "Roadmap");
  EXPECT_GT(Find(retitled, "Plan.md")->size, Find(first, "Plan.md")->size);
  EXPECT_EQ(Find(first, "Plan.md")->title, "Plan");

  ASSERT_TRUE(c.edits().CreateNote("Idea.md", "# Idea\n").ok());
  vault::NoteEntries created = c.notes().NoteList();
  EXPECT_EQ(created->size(), 3u);
  ASSERT_NE(Find(created, "Idea.md"), nullptr);

  ASSERT_TRUE(c.edits()
                  .MoveSubtree("Work/Notes.md", "Notes.md",
                               [&]() -> base::Result<void> {
                                 // The test renames the file itself, inside the callback that
                                 // MoveSubtree runs.
                                 EXPECT_EQ(std::rename((dir / "Work/Notes.md").c_str(),
                                                       (dir / "Notes.md").c_str()),
                                           0);
                                 return base::Ok();
                               })
                  .ok());
  vault::NoteEntries moved = c.notes().NoteList();
  EXPECT_EQ(Find(moved, "Work/Notes.md"), nullptr);
  ASSERT_NE(Find(moved, "Notes.md"), nullptr);
  // The id must survive the move; a delete followed by a create would show up as a new id.
  EXPECT_EQ(Find(moved, "Notes.md")->id, Find(created, "Work/Notes.md")->id);
  EXPECT_EQ(c.notes().NoteList(), moved);
}

}  // namespace
}  // namespace tavry::reconcile
