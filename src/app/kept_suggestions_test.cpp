// The suggestions kept in the state file before notes carried them, moved into their notes: the
// ones whose base still rebuilds under their own ids, the file kept while one cannot be filed.
#include "app/kept_suggestions.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/shell_test_util.h"
#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "notedoc/suggestions.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notes/suggested_edits.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::app {
namespace {

constexpr char kPlan[] = "# Plan\n\nfirst paragraph here\n\nsecond paragraph there\n";

struct Kept {
  std::string thread, base, before, after, state;
};

std::string KeptFile(const vsync::NoteID& note, const std::vector<Kept>& records) {
  base::JsonWriter w;
  w.BeginObject().Field("version", 1).Key("suggestions").BeginArray();
  for (const Kept& k : records) {
    w.BeginObject().Field("note", vsync::NoteHex(note)).Field("thread", k.thread);
    w.Field("baseBody", k.before).Field("filedAt", 7).Field("author", "Ana");
    w.Field("base", k.base).Field("summary", "tidier").Field("batch", "").Field("via", "claude");
    w.Field("hunks", notedoc::MakeHunks(k.before, k.after)).Field("state", k.state);
    w.EndObject();
  }
  w.EndArray().EndObject();
  return w.Finish().value();
}

TEST(KeptSuggestions, OpenRecordsMoveIntoTheirNoteAndTheFileGoesOnceAllAre) {
  reconcile::TestDir dir;
  ASSERT_TRUE(atomicfile::WriteFile(dir / "Plan.md", kPlan, 0644).ok());
  OpenVault vault(dir.root());
  reconcile::Coordinator& c = *vault.c();
  App app(vault.shell());
  const vsync::NoteID note = *c.notes().NoteIDForPath("Plan.md");
  const std::string v0 = app.ReadNoteAt("Plan.md", UICaller())->version;
  // Edited since, so that one record stands on an older version.
  auto opened = c.live().OpenDoc("Plan.md");
  ASSERT_TRUE(opened.ok());
  const std::string edited = "# Plan\n\nfirst paragraph here\n\nsecond paragraph, edited\n";
  ASSERT_TRUE(c.live().PushEdit(opened->handle, opened->version, edited).ok());
  const std::string v1 = app.ReadNoteAt("Plan.md", UICaller())->version;
  ASSERT_NE(v0, v1);
  const std::string gone(64, 'f');

  const std::string path = dir.hidden() + "/state/suggestions.json";
  ASSERT_TRUE(base::MakeDirs(dir.hidden() + "/state", 0700).ok());
  const std::vector<Kept> records = {
      {"00000000000000a1", v0, kPlan, "# Plan\n\n1st paragraph here\n\nsecond paragraph there\n",
       ""},
      {"00000000000000a2", v1, edited, "# Plan\n\nfirst paragraph here\n\n2nd, edited\n", ""},
      {"00000000000000a3", gone, kPlan, "# Plan\n\nlost\n", ""},
      {"00000000000000a4", v0, kPlan, "# Plan\n\ndecided\n", "declined"},
  };
  ASSERT_TRUE(atomicfile::WriteFile(path, KeptFile(note, records), 0600).ok());

  MovedSuggestions moved = MoveKeptSuggestions(c.suggestions(), dir.hidden(), nullptr);
  EXPECT_EQ(moved.filed, 2);
  EXPECT_EQ(moved.left, 1);
  EXPECT_FALSE(moved.removed);
  EXPECT_TRUE(base::ReadFile(path).ok()) << "the record whose base is gone is kept";

  auto kept = c.suggestions().SuggestionsOfNote(note);
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->threads.size(), 2u);
  for (const notedoc::Thread& t : kept->threads) {
    EXPECT_TRUE(t.id == "00000000000000a1" || t.id == "00000000000000a2") << t.id;
    EXPECT_EQ(t.suggestion->via, "claude");
    EXPECT_EQ(t.suggestion->summary, "tidier");
    EXPECT_EQ(t.by, c.comments().CommentAuthor(note));
    // Only the one measured in the body as it reads now is marked on its passage.
    EXPECT_EQ(t.anchor.has_value(), t.suggestion->base == v1) << t.id;
  }
  // Filed ones are what the moved records proposed: accepting the older one merges it in.
  ASSERT_TRUE(
      c.suggestions().AcceptSuggestion(opened->handle, "00000000000000a1", std::nullopt).ok());
  EXPECT_EQ(*app.ReadNote("Plan.md", UICaller()),
            "# Plan\n\n1st paragraph here\n\nsecond paragraph, edited\n");

  // A later opening files nothing twice; once no open record is left over, the file goes.
  moved = MoveKeptSuggestions(c.suggestions(), dir.hidden(), nullptr);
  EXPECT_EQ(moved.filed, 2);
  EXPECT_EQ(c.suggestions().SuggestionsOfNote(note)->threads.size(), 2u);
  ASSERT_TRUE(
      atomicfile::WriteFile(path, KeptFile(note, {records[0], records[1], records[3]}), 0600).ok());
  moved = MoveKeptSuggestions(c.suggestions(), dir.hidden(), nullptr);
  EXPECT_EQ(moved.left, 0);
  EXPECT_TRUE(moved.removed);
  EXPECT_FALSE(base::ReadFile(path).ok());
  c.live().CloseDoc(opened->handle);
}

}  // namespace
}  // namespace tavry::app
