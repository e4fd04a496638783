/*
 * Takes boards through creation, editor operations, merged forks, files edited on disk and
 * malformed stored values. Most tests start from NewBoard, whose shapes "a" and "b" the cases name
 * by id and compare by value; they write through operations or AbsorbCanvasText and read back
 * through CanvasFrom, FileText or Body. Because writers leave their edits pending, a test that
 * wants to show nothing was written commits first and then compares the number of changes.
 */
#include "notedoc/board.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "canvas/board_text.h"
#include "canvas/element_test_util.h"
#include "canvas/svg.h"
#include "crdt/errors.h"
#include "notedoc/board_merge.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using canvas::Element;
using canvas::MakeElement;
using canvas::Op;
using ::testing::ElementsAre;
using testing::Messages;

// A field left at its default asks for no change: a "set" without kind or z keeps the stored ones,
// as "c" shows in OpsSeeEarlierOpsOfTheBatch.
Op MakeOp(std::string word, std::string id, canvas::Props props = {}, int64_t at = 0,
          std::string kind = "", std::string z = "", std::string base = "") {
  Op op;
  op.op = std::move(word);
  op.id = std::move(id);
  op.kind = std::move(kind);
  op.z = std::move(z);
  op.props = std::move(props);
  op.at = at;
  op.base = std::move(base);
  return op;
}

canvas::Doc Header(std::string title) {
  canvas::Doc h;
  h.title = std::move(title);
  return h;
}

// The z keys "i" and "k" already put the shapes in the order CanvasFrom returns, so its elements
// can be compared with this vector directly.
std::vector<Element> TwoShapes() {
  return {MakeElement("a", "rect", "i", {{"p", "1,2"}, {"s", "10,20"}, {"fill", "#ff0000"}}),
          MakeElement("b", "text", "k", {{"p", "5,5"}, {"tx", "hello world"}})};
}

Doc NewBoard(bool bodyless, std::vector<Element> elements = TwoShapes()) {
  return NewWhiteboard(RandomActor(), std::move(elements), "Boards/Plan.svg", bodyless,
                       Header("Plan"), "f1")
      .value();
}

// The pointer leads into `board`, so the board must outlive it and its elements must not be
// changed meanwhile.
const Element* Find(const Board& board, std::string_view id) {
  for (const Element& e : board.elements) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// The element as the document reads it now; fails the test when it is missing.
Element Read(const Reader& r, std::string_view id) {
  Board board = CanvasFrom(r);
  const Element* e = Find(board, id);
  // An ASSERT cannot be used here, as it returns no value from a function that must return an
  // Element; the test goes on with an empty one.
  EXPECT_NE(e, nullptr) << id;
  // Copied out, because `board` ends with this call and the pointer with it.
  return e ? *e : Element{};
}

// Applies the ops and commits them, returning the change flag.
bool Apply(Doc& doc, const std::vector<Op>& ops) {
  bool changed = ApplyCanvasOps(doc, ops).value();
  // With nothing pending this adds no change, which is what lets ChangeCount tell a batch that
  // wrote from one that did not.
  doc.Commit("", 0);
  return changed;
}

size_t ChangeCount(const Doc& doc) { return doc.ChangeMetadata().size(); }

TEST(BoardTest, NewWhiteboardBothSchemas) {
  for (bool bodyless : {false, true}) {
    SCOPED_TRACE(bodyless);
    Doc doc = NewBoard(bodyless);
    // One change in all: the map, its elements and the body go in together, with no "canvas"
    // commit after them.
    EXPECT_THAT(Messages(doc), ElementsAre("create"));
    EXPECT_EQ(CanvasSchemaOf(doc), bodyless ? 2 : 1);
    EXPECT_EQ(ScalarStr(doc, "title"), "Plan");
    EXPECT_EQ(ScalarStr(doc, "path"), "Plan.svg");
    EXPECT_TRUE(IsWhiteboard(doc));
    Board board = CanvasFrom(doc);
    EXPECT_EQ(board.header.title, "Plan");
    EXPECT_EQ(board.elements, TwoShapes());
    std::string file = canvas::Marshal(TwoShapes(), Header("Plan"));
    EXPECT_EQ(Body(doc).value(), bodyless ? "" : file);
    EXPECT_EQ(FileText(doc).value(), file);
  }
}

// In "same values", "1.000,2" counts as equal to the stored "1,2", so pairs are not compared as
// raw text. In "delete twice" the stamp stays 500, because the second deletion finds the element
// already deleted. In "restore early" the restore is stamped 400, before the deletion at 500, and
// still brings the element back.
TEST(BoardTest, ApplyOpsEdgeCases) {
  struct Case {
    std::string name;
    std::vector<Op> ops;
    bool changed;
    int64_t del_a;  // "a"'s deletion stamp afterwards
  } cases[] = {
      {"empty list", {}, false, 0},
      {"set of unknown id", {MakeOp("set", "zz", {{"p", "1,1"}})}, false, 0},
      {"empty id", {MakeOp("add", "", {{"p", "1,1"}})}, false, 0},
      {"unknown word", {MakeOp("paint", "a", {{"fill", "#000000"}})}, false, 0},
      {"restore of live", {MakeOp("restore", "a", {}, 400)}, false, 0},
      {"same values", {MakeOp("set", "a", {{"p", "1.000,2"}}, 0, "rect", "i")}, false, 0},
      {"delete", {MakeOp("del", "a", {}, 500)}, true, 500},
      {"delete twice", {MakeOp("del", "a", {}, 500), MakeOp("del", "a", {}, 700)}, true, 500},
      {"restore early", {MakeOp("del", "a", {}, 500), MakeOp("restore", "a", {}, 400)}, true, 0},
      {"add only an id", {MakeOp("add", "new")}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh board for each case keeps one case's stamps and change count out of the next.
    Doc doc = NewBoard(true);
    EXPECT_EQ(Apply(doc, c.ops), c.changed);
    EXPECT_EQ(Read(doc, "a").del, c.del_a);
    // Only what changes is written; an "add" of a bare id makes the empty element map.
    bool writes = c.changed || c.name == "add only an id";
    // NewBoard's "create" is the first change, so 2 means the batch was committed and 1 that it
    // left nothing to commit.
    EXPECT_EQ(ChangeCount(doc), writes ? 2u : 1u);
  }
}

// A restore asked for at 400 against a deletion at 500 is stored as 501: kept at 400 it would stay
// below the deletion, and the fold would still read the element as deleted. One at 600 is already
// above and is stored as given.
TEST(BoardTest, RestoreStampsOutrankTheDeletion) {
  struct Case {
    int64_t restore_at, want_res;
  } cases[] = {{400, 501}, {600, 600}};
  for (const Case& c : cases) {
    Doc doc = NewBoard(true);
    Apply(doc, {MakeOp("del", "a", {}, 500), MakeOp("restore", "a", {}, c.restore_at)});
    // NewBoard makes a single copy of "canvas", of "els" and of each element, so index 0 is the
    // one there is at each step down.
    ObjId els = MapObjs(doc, MapObjs(doc, kRootObjId, "canvas")[0], "els")[0];
    ObjId a = MapObjs(doc, els, "a")[0];
    EXPECT_EQ(RInt(doc, a, "res"), c.want_res);
    EXPECT_TRUE(Read(doc, "a").Live());
  }
  // A deletion stamped before a stored restore is written, yet the element stays live.
  Doc doc = NewBoard(true);
  Apply(doc, {MakeOp("del", "a", {}, 500), MakeOp("restore", "a", {}, 900)});
  // Saving and loading leaves just the stored stamps to go by, so the outcome cannot rest on
  // anything the first Doc object held in memory.
  Doc fresh = Doc::Load(doc.Save().value()).value();
  // True although the element looks the same before and after: the stamp 800 is written, and the
  // stored 900 outranks it when the copies are folded.
  EXPECT_TRUE(Apply(fresh, {MakeOp("del", "a", {}, 800)}));
  EXPECT_TRUE(Read(fresh, "a").Live());
}

// One batch adds "c" at "3,3", moves it to "4,4" and then to "4.001,4", which still reads as
// "4,4". The two sets work only if they see the element the first operation made, since a "set" of
// an unknown id is ignored. The empty "fill" removes that prop from "a" instead of storing an
// empty string.
TEST(BoardTest, OpsSeeEarlierOpsOfTheBatch) {
  Doc doc = NewBoard(true);
  EXPECT_TRUE(Apply(
      doc, {MakeOp("add", "c", {{"p", "3,3"}}, 0, "rect", "m"), MakeOp("set", "c", {{"p", "4,4"}}),
            MakeOp("set", "c", {{"p", "4.001,4"}}), MakeOp("set", "a", {{"fill", ""}}),
            MakeOp("doc", "", {{"title", "Renamed"}, {"kind", "x"}})}));
  EXPECT_EQ(Read(doc, "c"), MakeElement("c", "rect", "m", {{"p", "4,4"}}));
  EXPECT_FALSE(Read(doc, "a").props.contains("fill"));
  EXPECT_EQ(CanvasFrom(doc).header.title, "Renamed");
  // The operations changed the title in the canvas map; the sync carries it to the root title read
  // on the next line.
  EXPECT_TRUE(SyncCanvas(doc, true).value());
  EXPECT_EQ(ScalarStr(doc, "title"), "Renamed");
}

TEST(BoardTest, OwnFieldsAreNeverWrittenAsProps) {
  Doc doc = NewBoard(true);
  // Reserved keys are dropped one by one, not the operation as a whole: "z", "del" and "k" go,
  // while "p" in the same set is still written.
  Apply(doc, {MakeOp("set", "a", {{"z", "zzz"}, {"del", "5"}, {"k", "pen"}, {"p", "9,9"}})});
  Element a = Read(doc, "a");
  EXPECT_EQ(a.z, "i");
  EXPECT_EQ(a.kind, "rect");
  EXPECT_TRUE(a.Live());
  EXPECT_EQ(a.Get("p"), "9,9");
}

TEST(BoardTest, TextMergesOntoTheStoredText) {
  EXPECT_EQ(MergeOnto("hello brave world", "", "fresh"), "fresh");
  EXPECT_EQ(MergeOnto("hello world", "hello world", "hello there"), "hello there");
  // The patch from base to value inserts "black "; the " down" that base lacks belongs to the
  // current text and stays.
  EXPECT_EQ(MergeOnto("the cat sat down", "the cat sat", "the black cat sat"),
            "the black cat sat down");

  Doc doc = NewBoard(true);
  Apply(doc, {MakeOp("set", "b", {{"tx", "hello brave world"}})});
  // The editor saw "hello world" and changed only its case. With that as base, the "brave" stored
  // in between survives; without a base the new text would replace the stored one and lose it.
  Apply(doc, {MakeOp("set", "b", {{"tx", "HELLO world"}}, 0, "", "", "hello world")});
  EXPECT_EQ(Read(doc, "b").Get("tx"), "HELLO brave world");
}

// Edits made apart on two copies, by the rule each key folds with.
TEST(BoardTest, ConcurrentEditsMerge) {
  // The two cases of a delete against a restore differ in their stamps alone: a restore at 900
  // outranks the other side's deletion at 700 and the element lives, while a restore at 600 does
  // not and the element reads as deleted at 700.
  struct Case {
    std::string name;
    std::vector<Op> a, b;
    std::function<void(const Board&)> check;
  } cases[] = {
      {"different elements",
       {MakeOp("set", "a", {{"p", "7,7"}})},
       {MakeOp("set", "b", {{"p", "8,8"}})},
       [](const Board& got) {
         EXPECT_EQ(Find(got, "a")->Get("p"), "7,7");
         EXPECT_EQ(Find(got, "b")->Get("p"), "8,8");
       }},
      {"letters of one text",
       {MakeOp("set", "b", {{"tx", "Hello world"}})},
       {MakeOp("set", "b", {{"tx", "hello world!"}})},
       [](const Board& got) { EXPECT_EQ(Find(got, "b")->Get("tx"), "Hello world!"); }},
      {"both delete",
       {MakeOp("del", "a", {}, 500)},
       {MakeOp("del", "a", {}, 600)},
       [](const Board& got) { EXPECT_FALSE(Find(got, "a")->Live()); }},
      {"delete against a later restore",
       {MakeOp("del", "a", {}, 500), MakeOp("restore", "a", {}, 900)},
       {MakeOp("del", "a", {}, 700)},
       [](const Board& got) { EXPECT_TRUE(Find(got, "a")->Live()); }},
      {"delete after the restore",
       {MakeOp("del", "a", {}, 500), MakeOp("restore", "a", {}, 600)},
       {MakeOp("del", "a", {}, 700)},
       [](const Board& got) { EXPECT_EQ(Find(got, "a")->del, 700); }},
      {"same new id on both",
       {MakeOp("add", "n", {{"p", "1,1"}}, 0, "rect", "q")},
       {MakeOp("add", "n", {{"s", "2,2"}, {"p", "3,3"}}, 0, "ellipse", "r")},
       [](const Board& got) {
         const Element* n = Find(got, "n");
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n->Get("s"), "2,2");  // from whichever copy lost: no copy lacks it
         // Either copy may win, so both outcomes pass, but kind, p and z must come from the same
         // copy. Kind "rect" with p "3,3" would mean that values both copies hold were mixed.
         EXPECT_TRUE((n->kind == "rect" && n->Get("p") == "1,1" && n->z == "q") ||
                     (n->kind == "ellipse" && n->Get("p") == "3,3" && n->z == "r"));
       }},
  };
  for (const Case& c : cases) {
    Doc base = NewBoard(true);
    std::vector<Doc> copies = testing::MergedForks(
        base, [&](Doc& d) { ApplyCanvasOps(d, c.a).value(); },
        [&](Doc& d) { ApplyCanvasOps(d, c.b).value(); });
    ASSERT_EQ(copies.size(), 3u);
    SCOPED_TRACE(c.name);
    Board first = CanvasFrom(copies[0]);
    c.check(first);
    // The check looked at the first copy alone. The others must read the same elements, which
    // matters above all where the check accepts two outcomes.
    for (const Doc& d : copies) EXPECT_EQ(CanvasFrom(d).elements, first.elements);
  }
}

// A board kept beside its document through batches of edits reads as the document does, also
// where two devices made one element (its copies fold); the body then follows it by splices.
TEST(BoardTest, KeptBoardFollowsTheDocument) {
  Doc base = NewBoard(false);
  std::vector<Doc> copies = testing::MergedForks(
      base,
      [](Doc& d) {
        ApplyCanvasOps(d, {MakeOp("add", "n", {{"p", "1,1"}}, 0, "rect", "q")}).value();
      },
      [](Doc& d) {
        ApplyCanvasOps(d, {MakeOp("add", "n", {{"s", "2,2"}, {"p", "3,3"}}, 0, "ellipse", "r")})
            .value();
      });
  // An ASSERT, because the next line takes copies[0].
  ASSERT_EQ(copies.size(), 3u);
  Doc& doc = copies[0];
  // The forks added "n" without syncing, so the body does not show it yet. Syncing first lets the
  // kept board and the body text start from the same state.
  ASSERT_TRUE(SyncCanvas(doc, false).value());
  struct Case {
    std::string name;
    std::vector<Op> ops;
  } cases[] = {
      {"moves", {MakeOp("set", "a", {{"p", "9,9"}}), MakeOp("set", "n", {{"p", "4,4"}})}},
      {"a prop of the copy that lost", {MakeOp("set", "n", {{"s", "6,6"}})}},
      {"reordered", {MakeOp("set", "a", {}, 0, "", "z")}},
      {"added and texts",
       {MakeOp("add", "c", {{"p", "0,0"}, {"tx", "new"}}, 0, "text", "c"),
        MakeOp("set", "b", {{"tx", "hello there"}})}},
      {"prop removed", {MakeOp("set", "a", {{"fill", ""}})}},
      {"deleted", {MakeOp("del", "b", {}, 500), MakeOp("del", "c", {}, 500)}},
      {"restored and retitled", {MakeOp("restore", "b"), MakeOp("doc", "", {{"title", "Plan B"}})}},
      {"nothing", {MakeOp("set", "a", {{"p", "9,9"}}), MakeOp("set", "gone", {{"p", "1,1"}})}},
  };
  Board kept = CanvasFrom(doc);
  std::string body = Body(doc).value();
  // The cases run in order on one document and build on each other: "restored and retitled" needs
  // the deletion of "b" before it, and "nothing" is a no-op because "moves" already put "a" at
  // "9,9" and the id "gone" does not exist.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool changed = ApplyCanvasOpsTo(doc, c.ops, kept).value();
    // A full read after each batch is the yardstick for the kept board, which was brought up to
    // date from the named elements alone.
    Board read = CanvasFrom(doc);
    EXPECT_EQ(kept.elements, read.elements);
    EXPECT_EQ(kept.header.title, read.header.title);
    // With no edit there is nothing to sync, and the expectation that the sync reports a change
    // would not hold.
    if (!changed) continue;
    std::string svg = canvas::Marshal(kept.elements, kept.header);
    CanvasSync synced = SyncCanvasTo(doc, false, {svg, kept.header.title, &body}).value();
    EXPECT_TRUE(synced.changed);
    EXPECT_TRUE(synced.body_is_svg);
    // KnownBoard must name the text the body holds at the time of the call, so it is read again
    // after each sync, ready for the next batch.
    body = Body(doc).value();
    EXPECT_EQ(body, canvas::Marshal(read.elements, read.header));
    EXPECT_EQ(ScalarStr(doc, "title"), read.header.title);
  }
  // Raised to schema 2 the body empties, and no longer holds the SVG.
  std::string svg = canvas::Marshal(kept.elements, kept.header);
  CanvasSync synced = SyncCanvasTo(doc, true, {svg, kept.header.title, &body}).value();
  EXPECT_TRUE(synced.changed);
  EXPECT_FALSE(synced.body_is_svg);
  EXPECT_EQ(Body(doc).value(), "");
}

// One device makes a schema 1 map with no title and element "x", the other a schema 2 map titled
// "Mine" with element "y". Whichever map wins, the missing title is filled from the other, the
// schema is the larger of 1 and 2, and both elements are found because the "els" of both maps are
// read.
TEST(BoardTest, CanvasMadeOnTwoDevicesFolds) {
  auto make = [](std::string title, std::string id, std::string v) {
    // Captures by value, since the returned function outlives the parameters of `make`.
    return [=](Doc& d) {
      canvas::Doc h = Header(title);
      ASSERT_TRUE(InitCanvasAs(d, v == "2", h).ok());
      ApplyCanvasOps(d, {MakeOp("add", id, {{"p", "1,1"}}, 0, "rect", "m")}).value();
    };
  };
  testing::CheckMergedCopies("one titled", make("", "x", "1"), make("Mine", "y", "2"),
                             [](const Doc& d) {
                               Board got = CanvasFrom(d);
                               EXPECT_EQ(got.header.title, "Mine");
                               EXPECT_EQ(got.elements.size(), 2u);
                               EXPECT_EQ(CanvasSchemaOf(d), 2);
                             });
}

// Against TwoShapes, "a" is wider (30 instead of 20 high stays 20, 10 becomes 30) and has lost its
// fill, "b" is gone, and there are an attribute and an element the model does not know.
constexpr std::string_view kEdited =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" data-v=\"1\">"
    "<title>Plan B</title>"
    "<rect data-v-id=\"a\" data-v-z=\"i\" x=\"1\" y=\"2\" width=\"30\" height=\"20\" "
    "data-note=\"kept\"/>"
    "<widget size=\"3\"><part>text</part></widget>"
    "</svg>";

TEST(BoardTest, FileEditedOnDiskIsAbsorbed) {
  Doc doc = NewBoard(false);
  ASSERT_TRUE(AbsorbCanvasText(doc, kEdited, false).value());
  // Absorbing leaves its edits pending and the sync commits them; it also brings the body and the
  // root title in step, which the checks on Body and "title" below depend on.
  EXPECT_TRUE(SyncCanvas(doc, false).value());
  Board board = CanvasFrom(doc);
  EXPECT_EQ(board.header.title, "Plan B");
  EXPECT_EQ(Find(board, "a")->Get("s"), "30,20");
  EXPECT_EQ(Find(board, "a")->Get("fill"), "");
  EXPECT_FALSE(Find(board, "b")->Live());
  // The deletion is stamped with the time of the call, so the test can ask only for a stamp above
  // 0.
  EXPECT_GT(Find(board, "b")->del, 0);
  std::string file = FileText(doc).value();
  EXPECT_EQ(Body(doc).value(), file);
  EXPECT_EQ(ScalarStr(doc, "title"), "Plan B");
  // Unknown attributes and elements come back out.
  EXPECT_NE(file.find("data-note=\"kept\""), std::string::npos) << file;
  EXPECT_NE(file.find("<widget size=\"3\"><part>text</part></widget>"), std::string::npos) << file;

  // The file as written reads back unchanged: absorbing it again writes nothing.
  size_t changes = ChangeCount(doc);
  EXPECT_FALSE(AbsorbCanvasText(doc, file, false).value());
  EXPECT_FALSE(SyncCanvas(doc, false).value());
  EXPECT_EQ(ChangeCount(doc), changes);

  // An element back in the file is restored.
  std::string with_b = canvas::Marshal(TwoShapes(), Header("Plan B"));
  EXPECT_TRUE(AbsorbCanvasText(doc, with_b, false).value());
  SyncCanvas(doc, false).value();
  EXPECT_TRUE(Read(doc, "b").Live());
  EXPECT_EQ(Read(doc, "a").Get("fill"), "#ff0000");
}

// "h" refers to "g" through the xlink prefix, so this text is well-formed only inside a root that
// declares xmlns:xlink, which kRootAttrs does.
constexpr std::string_view kGradient =
    "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#f00\"/>"
    "<stop offset=\"1\" stop-color=\"#00f\"/></linearGradient>"
    "<linearGradient id=\"h\" xlink:href=\"#g\"/>";

// The ampersand and the quotes need escaping both in the JSON text of "dx" and in an SVG
// attribute, and a slip in either would show up as a different value.
const canvas::Props kRootAttrs = {{"data-theme", "dark & \"warm\""},
                                  {"xmlns:xlink", "http://www.w3.org/1999/xlink"}};

// The board's file as a user edited it: gradients in the definitions, one taking the other's
// stops by a prefixed reference, the rect filled with it, a root attribute the model does not use
// and the declaration of the reference's prefix.
std::string WithGradient(std::string_view defs = kGradient) {
  canvas::Doc h = Header("Plan");
  h.defs = defs;
  h.extra = kRootAttrs;
  std::vector<Element> els = TwoShapes();
  els[0].Set("fill", "url(#g)");
  return canvas::Marshal(els, h);
}

// The written file is a fixed point of reading and writing, and holds the gradient, its use and
// the extra root attribute.
void ExpectGradientKept(const std::string& file, std::string_view defs = kGradient) {
  base::Result<canvas::Board> back = canvas::Parse(file);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(canvas::Marshal(back->elements, back->doc), file);
  EXPECT_EQ(back->doc.defs, defs);
  EXPECT_EQ(back->doc.extra, kRootAttrs);
  EXPECT_NE(file.find("fill=\"url(#g)\""), std::string::npos) << file;
}

TEST(BoardTest, DefsAndRootAttributesSurvive) {
  for (bool bodyless : {false, true}) {
    SCOPED_TRACE(bodyless);
    Doc doc = NewBoard(bodyless);
    ObjId c = MapObjs(doc, kRootObjId, "canvas")[0];
    EXPECT_THAT(doc.Keys(c), ElementsAre("els", "title", "v"));  // nothing new when empty

    std::string edited = WithGradient();
    ASSERT_TRUE(AbsorbCanvasText(doc, edited, bodyless).value());
    SyncCanvas(doc, bodyless).value();
    EXPECT_EQ(FileText(doc).value(), edited);
    if (!bodyless) {
      EXPECT_EQ(Body(doc).value(), edited);
    }
    size_t changes = ChangeCount(doc);
    EXPECT_FALSE(AbsorbCanvasText(doc, edited, bodyless).value());
    EXPECT_FALSE(SyncCanvas(doc, bodyless).value());
    EXPECT_EQ(ChangeCount(doc), changes);

    // A fork that merged it, the merged copies and a save and load write the same file.
    std::vector<Doc> copies = testing::MergedForks(
        doc,
        [&](Doc& d) {
          ApplyCanvasOps(d, {MakeOp("set", "b", {{"p", "9,9"}})}).value();
        },
        [](Doc&) {});
    ASSERT_EQ(copies.size(), 3u);
    // Compared piece by piece rather than with `edited`, because one fork moved "b" and its file
    // therefore differs.
    for (const Doc& d : copies) ExpectGradientKept(FileText(d).value());
    Doc loaded = Doc::Load(doc.Save().value()).value();
    EXPECT_EQ(FileText(loaded).value(), edited);
    // A document made from the file keeps them as well.
    Doc made = New(RandomActor(), edited, "Plan.svg", "").value();
    ASSERT_TRUE(EnsureCanvas(made, bodyless).value());
    EXPECT_EQ(FileText(made).value(), edited);

    // Taken out of the file again, they are gone from the document too.
    std::string plain = canvas::Marshal(TwoShapes(), Header("Plan"));
    // Empty definitions must take the place of stored ones here, unlike on a new board, where
    // being empty means no key is written.
    ASSERT_TRUE(AbsorbCanvasText(doc, plain, bodyless).value());
    SyncCanvas(doc, bodyless).value();
    EXPECT_EQ(FileText(doc).value(), plain);
  }
}

TEST(BoardTest, ConcurrentDefsFoldAlike) {
  Doc base = NewBoard(true);
  std::string other(kGradient);
  // Both colours have four characters and "#f00" occurs once, so the two forks differ in a single
  // stop.
  other.replace(other.find("#f00"), 4, "#0f0");
  std::vector<Doc> copies = testing::MergedForks(
      base, [](Doc& d) { AbsorbCanvasText(d, WithGradient(), true).value(); },
      [&](Doc& d) { AbsorbCanvasText(d, WithGradient(other), true).value(); });
  ASSERT_EQ(copies.size(), 3u);
  std::string first = FileText(copies[0]).value();
  // Which fork wins is not fixed, but the file must be one of the two in full; definitions pieced
  // together from both would match neither.
  EXPECT_TRUE(first == WithGradient() || first == WithGradient(other)) << first;
  for (const Doc& d : copies) EXPECT_EQ(FileText(d).value(), first);
}

TEST(BoardTest, HostileDefsAndAttributesNeverBreakTheFile) {
  // In the first three cases dd is not well-formed taken alone, and dx is not JSON, not an object,
  // or holds a number, all of which ExtraFrom reads as no attributes. The later cases mix names
  // that may come back with names that may not.
  struct Case {
    std::string dd, dx;
    std::string defs;  // read back from the file written
    canvas::Props extra;
  } cases[] = {
      {"<a><b></a>", "not json", "", {}},
      {"</defs><script>x</script><defs>", "[1,2]", "", {}},
      {"&bogus;", "{\"a\":1}", "", {}},
      {"<g/>",
       "{\"viewBox\":\"0 0 1 1\",\"bad name\":\"x\",\"q:z\":\"1\",\"ok\":\"<\\\"&\"}",
       "<g/>",
       {{"ok", "<\"&"}}},
      {"", "{\"xmlns\":\"evil\",\"data-v\":\"2\",\"data-v-source\":\"s\"}", "", {}},
      // Declarations are written only for prefixes in use, and never for "xml" or "xmlns".
      {"<q:g xml:space=\"preserve\"/>",
       "{\"xmlns:q\":\"u\\\"<\",\"xmlns:xml\":\"evil\",\"xmlns:xmlns\":\"x\",\"xmlns:r\":\"r\"}",
       "<q:g xml:space=\"preserve\"/>",
       {{"xmlns:q", "u\"<"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dd + " " + c.dx);
    Doc doc = NewBoard(false);
    ObjId canvas_map = MapObjs(doc, kRootObjId, "canvas")[0];
    // Put straight into the map and committed, as a change from another device would arrive, so
    // the values have not passed through the board's own writers.
    doc.Put(canvas_map, "dd", crdt::NewStr(c.dd));
    doc.Put(canvas_map, "dx", crdt::NewStr(c.dx));
    doc.Commit("peer", 1);
    std::string file = FileText(doc).value();
    base::Result<canvas::Board> back = canvas::Parse(file);
    ASSERT_TRUE(back.ok()) << back.error().Text();
    EXPECT_EQ(canvas::Marshal(back->elements, back->doc), file);
    EXPECT_EQ(back->doc.defs, c.defs);
    EXPECT_EQ(back->doc.extra, c.extra);
    // The "data-v-source" entry in dx must not pass for the header's source when the file is read
    // back.
    EXPECT_EQ(back->doc.source, "");
    EXPECT_EQ(back->elements.size(), 2u);
    // Absorbing the file written puts what it holds back; after that nothing changes.
    SyncCanvas(doc, false).value();
    AbsorbCanvasText(doc, file, false).value();
    SyncCanvas(doc, false).value();
    EXPECT_FALSE(AbsorbCanvasText(doc, FileText(doc).value(), false).value());
    EXPECT_EQ(FileText(doc).value(), file);
  }
}

TEST(BoardTest, NotAWhiteboard) {
  Doc doc = NewBoard(true);
  size_t changes = ChangeCount(doc);
  // The text is refused by ParseBoard before any edit is made, although the document itself has a
  // map.
  base::Result<bool> got = AbsorbCanvasText(doc, "# Notes\ntext", true);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), ErrNotWhiteboard);
  EXPECT_EQ(got.error().Text(), "notedoc: not a whiteboard");
  // Had the refused text left an edit pending, this commit would turn it into a change and raise
  // the count.
  doc.Commit("x", 1);
  EXPECT_EQ(ChangeCount(doc), changes);

  // The unclosed rect gets past the check for whiteboard text and is refused by the parser, so
  // this error has the parser's text after a line break, unlike the one above.
  base::Result<Board> broken =
      ParseBoard("<svg xmlns=\"http://www.w3.org/2000/svg\" data-v=\"1\"><rect></svg>");
  ASSERT_FALSE(broken.ok());
  // Looked up with Is rather than compared, because the error wraps two others.
  EXPECT_TRUE(base::Is(broken.error(), ErrNotWhiteboard));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(broken.error().Text().rfind("notedoc: not a whiteboard\n", 0), 0u);

  Doc note = New(RandomActor(), "# Notes\ntext", "Notes.md", "").value();
  EXPECT_EQ(FileText(note).value(), "# Notes\ntext");
  EXPECT_FALSE(IsWhiteboard(note));
  EXPECT_FALSE(EnsureCanvas(note, true).value());
  EXPECT_FALSE(SyncCanvas(note, true).value());
  // Not even an empty list of operations may give an ordinary note a canvas map, as the HasCanvas
  // check after it confirms.
  EXPECT_FALSE(ApplyCanvasOps(note, {}).value());
  EXPECT_FALSE(HasCanvas(note));
  EXPECT_EQ(CanvasSchemaOf(note), 0);
  EXPECT_THAT(Messages(note), ElementsAre("create"));
}

TEST(BoardTest, SvgBodyGetsItsMapAndMovesToSchemaTwo) {
  std::string svg = canvas::Marshal(TwoShapes(), Header("Plan"));
  Doc doc = New(RandomActor(), svg, "Plan.svg", "").value();
  EXPECT_TRUE(IsWhiteboard(doc));
  EXPECT_EQ(ReadCanvas(doc).value().elements.size(), 2u);
  EXPECT_TRUE(EnsureCanvas(doc, false).value());
  // The map made by the first call is there now, so the second has nothing to do.
  EXPECT_FALSE(EnsureCanvas(doc, false).value());
  EXPECT_EQ(CanvasSchemaOf(doc), 1);
  EXPECT_EQ(Body(doc).value(), svg);
  // Taken while the document is at schema 1, so that the older state can still be read after the
  // body has been emptied.
  std::vector<crdt::ChangeHash> schema1 = doc.Heads();

  EXPECT_TRUE(SyncCanvas(doc, true).value());
  EXPECT_EQ(CanvasSchemaOf(doc), 2);
  EXPECT_EQ(Body(doc).value(), "");
  EXPECT_EQ(FileText(doc).value(), svg);
  EXPECT_FALSE(SyncCanvas(doc, false).value());  // never back to 1
  EXPECT_EQ(CanvasSchemaOf(doc), 2);
  // The map already existed at these heads, so the old board comes from the map as it stood then,
  // not from the body.
  EXPECT_EQ(ReadCanvasAt(doc, schema1).value().elements, CanvasFrom(doc).elements);

  // An empty canvas title empties the note's title.
  ApplyCanvasOps(doc, {MakeOp("doc", "", {{"title", ""}})}).value();
  EXPECT_TRUE(SyncCanvas(doc, true).value());
  EXPECT_EQ(ScalarStr(doc, "title"), "");
}

TEST(BoardTest, FailingWriterLeavesNothingPending) {
  Doc doc = NewBoard(true);
  // A peer stored a map where "b"'s text belongs: editing the text cannot work.
  ObjId els = MapObjs(doc, MapObjs(doc, kRootObjId, "canvas")[0], "els")[0];
  // Replaces the text object under "tx", so the writer meets a map where it expects text to
  // splice.
  doc.PutObject(MapObjs(doc, els, "b")[0], "tx", crdt::ObjType::kMap).value();
  doc.Commit("peer", 1);
  size_t changes = ChangeCount(doc);
  // The order matters: the edit of "a" succeeds before the one of "b" fails, so there is a pending
  // edit that has to be dropped.
  base::Result<bool> got = ApplyCanvasOps(
      doc, {MakeOp("set", "a", {{"p", "50,50"}}), MakeOp("set", "b", {{"tx", "new"}})});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), crdt::ErrTypeMismatch)) << got.error().Text();
  // Anything left over from the failed batch would be committed here and show both in the count
  // and in the position of "a".
  doc.Commit("next", 2);
  EXPECT_EQ(ChangeCount(doc), changes);
  EXPECT_EQ(Read(doc, "a").Get("p"), "1,2");
}

}  // namespace
}  // namespace tavry::notedoc
