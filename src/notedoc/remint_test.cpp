/*
 * Checks that a note rebuilt by Remint reads like its source and can still be merged, and that
 * Reconstitute repairs damaged root entries without touching sound ones. The copy tests build a
 * source note, remint it under a new random actor and compare the two through Read, which flattens
 * what a user sees into one comparable value. The repair tests damage one entry at a time, then
 * look at the result, the number of changes and the last commit message, so a needless write fails
 * as surely as a missing one. The last test feeds in a document whose history does not decode.
 */
#include "notedoc/remint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "canvas/element_test_util.h"
#include "canvas/svg.h"
#include "crdt/errors.h"
#include "notedoc/absorb.h"
#include "notedoc/assets.h"
#include "notedoc/board.h"
#include "notedoc/comments.h"
#include "notedoc/merge_test_util.h"
#include "notedoc/note.h"

namespace tavry::notedoc {
namespace {

using ::testing::ElementsAre;
using testing::Messages;

// ASSERT_TRUE can only stand in a function returning void, hence this wrapper. A failure leaves
// Must alone: it is recorded, but the calling test or helper runs on.
void Must(const base::Result<void>& r) { ASSERT_TRUE(r.ok()) << r.error().Text(); }

// What a reader of the note sees: body, name, folder, title, threads and their spans.
struct Reading {
  std::string body, path, title;
  // Optional, so that a note with no folder compares unequal to one whose folder is "".
  std::optional<std::string> folder;
  // One "thread/comment:text" entry per comment, such as "t1/c1:which beta?", in thread order, so
  // a lost, moved or reordered comment breaks equality. Author and time are not compared.
  std::vector<std::string> comments;
  std::vector<Span> spans;
  friend bool operator==(const Reading&, const Reading&) = default;
};

Reading Read(const Doc& doc) {
  Reading r{
      Body(doc).value(), ScalarStr(doc, "path"), ScalarStr(doc, "title"), Folder(doc), {}, {}};
  std::vector<Thread> threads = Threads(doc);
  for (const Thread& t : threads) {
    for (const Comment& c : t.comments) r.comments.push_back(t.id + "/" + c.id + ":" + c.text);
  }
  r.spans = ThreadSpans(doc, threads).value();
  return r;
}

// The heading line takes 7 code points, so 16 to 20 covers "beta" in the first body. Absorb then
// puts "Please " in front, 7 more, and the anchor has to follow the word to 23 to 27. A copy that
// merely repeated the offsets first given would be caught.
Doc CommentedNote() {
  Doc doc = New(RandomActor(), "# Plan\nShip the beta soon.", "Projects/Plan.md", "f1").value();
  Must(AddThread(doc, "t1", NewAnchor(doc, 16, 20).value(), "c1", "ann", 1, "which beta?"));
  Must(AddComment(doc, "t1", "c2", "bob", 2, "the second"));
  Absorb(doc, "# Plan\nPlease ship the beta soon.").value();
  return doc;
}

TEST(RemintTest, CopyReadsTheSameAndMergesOn) {
  Doc source = CommentedNote();
  crdt::ActorId fresh = RandomActor();
  Doc copy = Remint(fresh, source).value();
  EXPECT_EQ(Read(copy), Read(source));
  // Pinned as numbers too, since comparing two readings alone would also pass if both were wrong
  // in the same way.
  EXPECT_EQ(Read(copy).spans[0], (Span{23, 27, false}));
  // The source took several commits to build; a single message shows that none of them came along.
  EXPECT_THAT(Messages(copy), ElementsAre("create"));
  EXPECT_EQ(copy.GetActorId(), fresh);

  // Another device takes the copy's history and both go on editing.
  Doc other = Doc::LoadWithActorId(copy.Save().value(), RandomActor()).value();
  // The two edits touch different places, the final stop here and the heading in `other`, so a
  // sound merge must keep both.
  Absorb(copy, "# Plan\nPlease ship the beta soon!").value();
  Must(AddComment(other, "t1", "c3", "cat", 3, "agreed"));
  Absorb(other, "# Big plan\nPlease ship the beta soon.").value();
  ASSERT_TRUE(copy.Merge(other).ok());
  // Merged in both directions, so each side holds the other's changes before the readings are
  // compared.
  ASSERT_TRUE(other.Merge(copy).ok());
  EXPECT_EQ(Body(copy).value(), "# Big plan\nPlease ship the beta soon!");
  EXPECT_EQ(Read(copy), Read(other));
  // c1 and c2 from the source, and c3 added on the other device.
  EXPECT_EQ(Read(copy).comments.size(), 3u);

  // Copies reminted apart from one source still merge and read as one note.
  Doc twin = Remint(RandomActor(), source).value();
  Doc first = Remint(RandomActor(), source).value();
  // Each remint creates its own body under its own actor, so the merge meets two bodies for one
  // note. The text must come out once, not doubled.
  ASSERT_TRUE(first.Merge(twin).ok());
  EXPECT_EQ(Body(first).value(), Body(source).value());
  EXPECT_EQ(Read(first).title, "Plan");
}

TEST(RemintTest, WithoutFolderKeepsTheWholePath) {
  Doc source = Build(RandomActor(), "text", "Old/Note.md", "", false, {}).value();
  // Gives the source a deletion time; without it the DeletedAt check on the copy would prove
  // nothing.
  Tombstone(source, 5);
  Doc copy = Remint(RandomActor(), source).value();
  // With no folder entry, only the path still tells where the note lay, so it must not be cut down
  // to its last element.
  EXPECT_EQ(ScalarStr(copy, "path"), "Old/Note.md");
  EXPECT_FALSE(Folder(copy));
  EXPECT_EQ(DeletedAt(copy), 0);  // the caller re-applies the tombstone
}

TEST(RemintTest, BoardsKeepTheirSchema) {
  std::vector<canvas::Element> els = {canvas::MakeElement("a", "rect", "i", {{"p", "1,1"}}),
                                      canvas::MakeElement("b", "rect", "k", {{"p", "2,2"}}, 9)};
  canvas::Doc header;
  header.title = "Board";
  // Without `bodyless` the board has schema 1 and its body is the marshalled drawing; with it,
  // schema 2 and a body that reads "". Remint must keep whichever it finds.
  for (bool bodyless : {false, true}) {
    SCOPED_TRACE(bodyless);
    Doc source = NewWhiteboard(RandomActor(), els, "B.svg", bodyless, header, "f").value();
    // The thread hangs on element "a" rather than on a text span, so comparing the readings also
    // covers threads of boards.
    Must(AddElementThread(source, "t", "a", "c", "ann", 1, "this one"));
    Doc copy = Remint(RandomActor(), source).value();
    EXPECT_EQ(CanvasSchemaOf(copy), bodyless ? 2 : 1);
    EXPECT_EQ(Body(copy).value(), bodyless ? "" : canvas::Marshal(els, header));
    EXPECT_EQ(CanvasFrom(copy).elements, CanvasFrom(source).elements);
    EXPECT_EQ(Read(copy), Read(source));
  }
}

TEST(ReconstituteTest, RestoresWhatIsMissing) {
  struct Case {
    std::string name;
    std::function<void(Doc&)> damage;
    // Whether a repair is expected; it also decides the change count and the last message below.
    bool wrote;
    // The state after the repair. A deleted body comes back empty while the title stays "Plan",
    // but a body stored as a string keeps its text and its heading renames the note to "New".
    std::string body, title;
  } cases[] = {
      {"sound", [](Doc&) {}, false, "# Plan\ntext", "Plan"},
      {"no body", [](Doc& d) { ASSERT_TRUE(d.Delete(kRootObjId, crdt::MapProp("body")).ok()); },
       true, "", "Plan"},
      {"body as a string", [](Doc& d) { d.Put(kRootObjId, "body", crdt::NewStr("# New\nkept")); },
       true, "# New\nkept", "New"},
      {"no title", [](Doc& d) { ASSERT_TRUE(d.Delete(kRootObjId, crdt::MapProp("title")).ok()); },
       true, "# Plan\ntext", "Plan"},
      {"other folder and path",
       [](Doc& d) {
         // This value is readable but differs from the folder passed in, while the path below is
         // not a string at all. Both must be put right in the same commit.
         d.Put(kRootObjId, "folder", crdt::NewStr("f9"));
         d.Put(kRootObjId, "path", crdt::NewInt(3));
       },
       true, "# Plan\ntext", "Plan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = New(RandomActor(), "# Plan\ntext", "Plan.md", "f1").value();
    c.damage(doc);
    doc.Commit("damage", 1);
    // Counted after the damage is committed, so the difference below is the work of Reconstitute
    // alone.
    size_t changes = doc.ChangeMetadata().size();
    EXPECT_EQ(Reconstitute(doc, "Projects/Plan.md", "f1").value(), c.wrote);
    EXPECT_EQ(doc.ChangeMetadata().size(), changes + (c.wrote ? 1 : 0));
    EXPECT_EQ(Messages(doc).back() == "absorb", c.wrote);
    EXPECT_EQ(Body(doc).value(), c.body);
    EXPECT_EQ(ScalarStr(doc, "title"), c.title);
    // The call passes "Projects/Plan.md", yet only the last element is stored. That is also why
    // the sound note, created with "Plan.md", needs no write.
    EXPECT_EQ(ScalarStr(doc, "path"), "Plan.md");
    EXPECT_EQ(Folder(doc), "f1");
  }
  // A title the note cannot give never empties the stored one.
  Doc untitled = New(RandomActor(), "no heading", "x.md", "").value();
  untitled.Put(kRootObjId, "title", crdt::NewStr("Kept"));
  untitled.Commit("t", 1);
  // Path and folder already match, so false shows that the missing heading by itself causes no
  // write.
  EXPECT_FALSE(Reconstitute(untitled, "x.md", "").value());
  EXPECT_EQ(ScalarStr(untitled, "title"), "Kept");
}

TEST(ReconstituteTest, DamagedHistoryIsNotWrittenOn) {
  // A document chunk whose change history claims more rows than the input holds: its ops read,
  // its history does not decode.
  const std::string hex =
      "856f4a83fc0d90d100380110444444444444444444444444444444440005010503051305230540050080"
      "808002008080800201808080020180808002018080800200";
  crdt::Bytes bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    // Two hex digits make one byte: "85" becomes 133.
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  // Loading succeeds although the history is damaged; the error shows up only once Reconstitute
  // has something to write.
  Doc doc = Doc::Load(bytes).value();
  std::vector<std::string> keys = doc.Keys(kRootObjId);
  base::Result<bool> got = Reconstitute(doc, "N.md", "f");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), crdt::ErrDamagedHistory)) << got.error().Text();
  // The same keys as before the call: no entry was added ahead of the failure.
  EXPECT_EQ(doc.Keys(kRootObjId), keys);
  EXPECT_TRUE(doc.Save().ok());  // still saved as loaded, with all it holds
}

}  // namespace
}  // namespace tavry::notedoc
