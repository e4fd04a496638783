/*
 * Exercises the note operations of note.h against in-memory documents and checks both what reads
 * back and which commits were left behind. Most cases start from one note built by a shared
 * helper, apply writers in sequence and compare the list of commit messages, so a writer that
 * commits without need, or twice, shows up as an extra message. The last two cases fork a note,
 * edit the forks separately and merge them, then require that the merged copies agree.
 */
#include "notedoc/note.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using ::testing::ElementsAre;
using testing::Messages;

// Later cases depend on these values: folder "f1", file name "Plan.md" (the last element of the
// path) and a single "create" commit at the head of the message list.
Doc NewNote(std::string_view body = "# Plan\nText") {
  return New(RandomActor(), body, "Projects/Plan.md", "f1").value();
}

TEST(NoteTest, NewNormalisesAndTitles) {
  Doc doc = New(RandomActor(), "# Plan\r\nText", "Projects/2026/Plan.md", "").value();
  EXPECT_EQ(Body(doc).value(), "# Plan\nText");
  EXPECT_EQ(ScalarStr(doc, "title"), "Plan");
  EXPECT_EQ(ScalarStr(doc, "path"), "Plan.md");
  EXPECT_EQ(Folder(doc), std::optional<std::string>(""));
  EXPECT_THAT(Messages(doc), ElementsAre("create"));

  Doc empty = New(RandomActor(), "", "a.md", "f").value();
  EXPECT_EQ(Body(empty).value(), "");
  EXPECT_EQ(ScalarStr(empty, "title"), "");
}

TEST(NoteTest, BuildFailingStepGivesNoDocument) {
  base::Error boom = base::Error::New("boom");
  // The step's error must come back unchanged in place of a document, which the equality with
  // `boom` checks.
  base::Result<Doc> got = Build(RandomActor(), "x", "x.md", "", false,
                                {[&](Doc&) -> base::Result<void> { return boom; }});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), boom);
}

TEST(NoteTest, NormalizeText) {
  EXPECT_EQ(NormalizeText("a\r\nb\rc"), "a\nb\nc");
  // The CR LF pair is taken first, leaving one lone CR before it, so two line ends result. Turning
  // lone CRs first would give three.
  EXPECT_EQ(NormalizeText("a\r\r\nb\r"), "a\n\nb\n");
  EXPECT_EQ(NormalizeText("plain\n"), "plain\n");
}

// A byte order mark and spaces before the "#" are skipped, a space after it is required, and
// no-break spaces are trimmed like ordinary ones.
TEST(NoteTest, ExtractTitle) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"\xEF\xBB\xBF  #  Big idea  \r\nmore", "Big idea"},
      {"# Plan", "Plan"},
      {"#Idea", ""},
      {"## Idea", ""},
      {"intro\n# Idea", ""},
      {"# \xC2\xA0Spaced\xC2\xA0", "Spaced"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractTitle(c.text), c.want) << c.text;
}

TEST(NoteTest, PlaceWritesOnlyWhatDiffers) {
  Doc doc = NewNote();
  // Only the last path element counts, so "a/Plan.md" in "f1" equals what is stored: false, and no
  // "path" commit.
  EXPECT_FALSE(Place(doc, "f1", "a/Plan.md").value());
  EXPECT_TRUE(Place(doc, "f2", "Plan.md").value());
  EXPECT_TRUE(Place(doc, "f2", "b/Other.md").value());
  EXPECT_EQ(Folder(doc), std::optional<std::string>("f2"));
  EXPECT_EQ(ScalarStr(doc, "path"), "Other.md");
  EXPECT_THAT(Messages(doc), ElementsAre("create", "path", "path"));

  base::Result<bool> bad = Place(doc, "f3", "notes/");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "notedoc: \"notes/\" names no note");
  // The folder differed and could have been written, so "f2" here shows that the bad name stopped
  // the call before any change remained.
  EXPECT_EQ(Folder(doc), std::optional<std::string>("f2"));
}

TEST(NoteTest, TombstoneRestoreHeadSchema) {
  Doc doc = NewNote();
  EXPECT_EQ(DeletedAt(doc), 0);
  Tombstone(doc, 500);
  EXPECT_EQ(DeletedAt(doc), 500);
  Restore(doc);
  EXPECT_EQ(DeletedAt(doc), 0);

  // An absent head reads as "", so setting "" writes nothing.
  EXPECT_FALSE(SetHead(doc, ""));
  EXPECT_TRUE(SetHead(doc, "---\na: 1\n---"));
  EXPECT_FALSE(SetHead(doc, "---\na: 1\n---"));
  EXPECT_EQ(Head(doc), std::optional<std::string>("---\na: 1\n---"));

  EXPECT_TRUE(SetSchemaVersion(doc, 5));
  EXPECT_FALSE(SetSchemaVersion(doc, 3));
  EXPECT_EQ(SchemaVersion(doc), 5);
  // The raised schema adds no message, because its setter leaves the commit to the caller.
  EXPECT_THAT(Messages(doc), ElementsAre("create", "delete", "restore", "head"));

  // The layout rides in the commit of whoever set it.
  EXPECT_EQ(HeadLayout(doc), std::nullopt);
  EXPECT_TRUE(SetHeadLayout(doc, "tight"));
  EXPECT_FALSE(SetHeadLayout(doc, "tight"));
  EXPECT_EQ(HeadLayout(doc), std::optional<std::string>("tight"));
  // The writer accepts 65 characters and reports a write; the length limit applies on reading.
  EXPECT_TRUE(SetHeadLayout(doc, std::string(65, 'x')));
  EXPECT_EQ(HeadLayout(doc), std::nullopt) << "no layout is that long";
  EXPECT_THAT(Messages(doc), ElementsAre("create", "delete", "restore", "head"));
}

// Of three calls two commit: SetFolder skips the equal "f1", while SetPath writes the same name
// again.
TEST(NoteTest, SetFolderAndPath) {
  Doc doc = NewNote();
  SetFolder(doc, "f1");
  SetPath(doc, "Plan.md");
  SetFolder(doc, "");
  EXPECT_EQ(Folder(doc), std::optional<std::string>(""));
  EXPECT_THAT(Messages(doc), ElementsAre("create", "path", "path"));
}

// Each fork creates "props" without knowing of the other's, so the merge keeps two maps under one
// key.
TEST(NoteTest, ConcurrentMapsWinnerFirst) {
  Doc base = NewNote();
  std::vector<Doc> copies = testing::MergedForks(
      base, [](Doc& d) { (void)MapObj(d, kRootObjId, "props", true); },
      [](Doc& d) { (void)MapObj(d, kRootObjId, "props", true); });
  ASSERT_EQ(copies.size(), 3u);
  for (Doc& d : copies) {
    std::vector<ObjId> all = MapObjs(d, kRootObjId, "props");
    // Fatal, since the checks below index both elements.
    ASSERT_EQ(all.size(), 2u);
    MapObjResult winner = MapObj(d, kRootObjId, "props", false).value();
    EXPECT_TRUE(winner.existed);
    EXPECT_EQ(all[0], winner.obj);
    EXPECT_NE(all[1], winner.obj);
  }
}

// Copies that merged the same changes read the same note, whatever order they merged in.
TEST(NoteTest, ConflictingCopiesFold) {
  struct Case {
    std::string name;
    testing::Edit a, b;
  } cases[] = {
      {"place both", [](Doc& d) { (void)Place(d, "fa", "A.md"); },
       [](Doc& d) { (void)Place(d, "fb", "B.md"); }},
      {"delete against restore", [](Doc& d) { Tombstone(d, 9); }, [](Doc& d) { Restore(d); }},
      {"head both", [](Doc& d) { SetHead(d, "---\na: 1\n---"); },
       [](Doc& d) { SetHead(d, "---\nb: 2\n---"); }},
  };
  for (const Case& c : cases) {
    Doc base = NewNote();
    std::vector<Doc> copies = testing::MergedForks(base, c.a, c.b);
    ASSERT_EQ(copies.size(), 3u) << c.name;
    for (const Doc& d : copies) {
      // Copies are compared with the first one and not with a fixed value, so either edit may win
      // as long as all agree.
      EXPECT_EQ(Folder(d), Folder(copies[0])) << c.name;
      EXPECT_EQ(ScalarStr(d, "path"), ScalarStr(copies[0], "path")) << c.name;
      EXPECT_EQ(DeletedAt(d), DeletedAt(copies[0])) << c.name;
      EXPECT_EQ(Head(d), Head(copies[0])) << c.name;
      EXPECT_EQ(Body(d).value(), Body(copies[0]).value()) << c.name;
    }
  }
}

}  // namespace
}  // namespace tavry::notedoc
