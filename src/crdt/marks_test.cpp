/*
 * Builds a small text with three overlapping marks and checks how they are read back, now and at
 * past heads. The document offers no way to write marks, so the fixture applies raw mark ops
 * through DocTestPeer, anchored at element ids it gathered from the text. The tests then compare
 * ranges and values by position, check that the anchors leave text, length, reads and cursors
 * unchanged, and check the errors for writing a mark or reading one from something other than a
 * text.
 */
#include <gtest/gtest.h>

#include "crdt/doc.h"
#include "crdt/doc_test_util.h"
#include "crdt/errors.h"

namespace tavry::crdt {
namespace {

// A text "abcde" with marks over [0,3) bold=1, [1,4) bold=2 (the later opening op wins) and
// [2,5) italic, the last added after `before` was committed.
struct Marked {
  Doc doc = Doc::NewWithActorId(ActorId(Bytes(16, 1)));
  ObjId text;
  std::vector<OpId> elems;
  std::vector<ChangeHash> before;
  Marked() {
    text = doc.PutObject(kRootObjId, "t", ObjType::kText).value();
    EXPECT_TRUE(doc.SpliceText(text, 0, 0, "abcde").ok());
    doc.ListItems(text, [&](uint64_t i, const Value&) {
      // Gathers the element ids in index order, so elems[i] is the anchor of character i. This has
      // to run after the splice and before the calls to Mark, which index into the list.
      elems.push_back(DocTestPeer::Ops(doc).VisibleIdsAt(text, i)->elem);
      return true;
    });
    Mark(0, 3, "bold", 1);
    Mark(1, 4, "bold", 2);
    doc.Commit("", 1);
    // The heads are taken between the two commits, so a read at them sees the text and both bold
    // marks but not the italic one.
    before = doc.Heads();
    Mark(2, 5, "italic", 1);
    doc.Commit("", 2);
  }
  // Opens after the element before `start` (the head for 0), closes at the last marked element.
  void Mark(uint64_t start, uint64_t end, const std::string& name, int64_t value) {
    auto op = [&](OpId elem, std::string mark_name) {
      DocTestPeer::Apply(doc, opset::Op{.obj = text,
                                        .key = opset::Key::Seq(elem),
                                        .action = opset::Action::kMark,
                                        .value = NewInt(value),
                                        .mark_name = std::move(mark_name)});
    };
    // For the range [1, 4) the pair is anchored at elems[0] and elems[3]: the mark opens behind
    // "a" and closes at "d", which it still covers.
    op(start == 0 ? kHeadElemId : elems[start - 1], name);
    op(elems[end - 1], "");
  }
};

TEST(Marks, ReadNowAndAtHeads) {
  Marked m;
  std::vector<crdt::Mark> marks = m.doc.Marks(m.text).value();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[2].name, "italic");
  EXPECT_EQ(m.doc.MarksAt(m.text, m.before)->size(), 2u);
  // No heads stand for the point before any change, so no mark is included. The type check reads
  // the document as it is now, which is why the text is still accepted.
  EXPECT_TRUE(m.doc.MarksAt(m.text, {})->empty());
  struct Case {
    uint64_t index;
    std::vector<std::pair<std::string, int64_t>> want;  // in name order
  };
  // Index 2 lies in all three ranges and the second bold replaces the first; index 3 is already
  // outside [0,3), and index 4 is outside [1,4) too, which leaves italic alone.
  for (const Case& t : std::vector<Case>{{0, {{"bold", 1}}},
                                         {2, {{"bold", 2}, {"italic", 1}}},
                                         {3, {{"bold", 2}, {"italic", 1}}},
                                         {4, {{"italic", 1}}}}) {
    MarkSet set = m.doc.MarksAtPosition(m.text, t.index).value();
    std::vector<std::pair<std::string, int64_t>> got;
    set.Range([&](const std::string& name, const ScalarValue& v) {
      got.emplace_back(name, v.Int());
      return true;
    });
    EXPECT_EQ(got, t.want) << t.index;
    EXPECT_EQ(set.Len(), static_cast<int64_t>(t.want.size()));
  }
  MarkSet set = m.doc.MarksAtPosition(m.text, 2).value();
  EXPECT_FALSE(set.Get("underline").has_value());
  int seen = 0;
  // The visitor returns false on its first call. Two names are in force at index 2, so a Range
  // that ignored the result would bring the count to 2.
  set.Range([&](const std::string&, const ScalarValue&) { return ++seen < 1; });
  EXPECT_EQ(seen, 1);
}

// Marks anchor at characters without taking their place: the text, its length, its index reads
// and its cursors stay as they were, and the ranges count every character.
TEST(Marks, LeaveTextLengthAndCursorsAlone) {
  Marked m;
  EXPECT_EQ(m.doc.Text(m.text).value(), "abcde");
  EXPECT_EQ(m.doc.Length(m.text), 5u);
  EXPECT_EQ(m.doc.TextAt(m.text, m.before).value(), "abcde");
  EXPECT_EQ(m.doc.LengthAt(m.text, m.before).value(), 5u);
  for (uint64_t i = 0; i < 5; i++) {
    EXPECT_EQ(m.doc.Get(m.text, SeqProp(i))->value.String(), std::string(1, 'a' + i));
    EXPECT_EQ(m.doc.GetAt(m.text, SeqProp(i), m.before)->value.String(), std::string(1, 'a' + i));
    // A cursor taken at each character must resolve to the same index, although mark ops are
    // anchored at some of those characters.
    Cursor cursor = m.doc.GetCursor(m.text, i, MoveCursor::kAfter).value();
    EXPECT_EQ(m.doc.GetCursorPosition(m.text, cursor)->index, i);
    EXPECT_TRUE(m.doc.CursorPlaces(m.text, {&cursor, 1}).value()[0].present);
  }
  auto ranges = [&] {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    std::vector<crdt::Mark> marks = m.doc.Marks(m.text).value();
    for (const crdt::Mark& mark : marks) out.emplace_back(mark.start, mark.end);
    return out;
  };
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  EXPECT_EQ(ranges(), (Ranges{{0, 3}, {1, 4}, {2, 5}}));
  // Deleting an anchor character removes it all the same; the italic range then runs to the end.
  ASSERT_TRUE(m.doc.SpliceText(m.text, 4, 1, "").ok());
  EXPECT_EQ(m.doc.Text(m.text).value(), "abcd");
  // Italic closed at "e", the deleted character, so its end drops from 5 to 4, the new length. The
  // bold ranges close at "c" and "d", which remain, and keep their numbers.
  EXPECT_EQ(ranges(), (Ranges{{0, 3}, {1, 4}, {2, 4}}));
}

TEST(Marks, WritingIsRefusedAndOnlyTextHasMarks) {
  Marked m;
  uint64_t next = DocTestPeer::NextOp(m.doc);
  base::Result<void> made = m.doc.Mark(m.text, 0, 1, ExpandMark::kBoth, "bold", NewBool(true));
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().Text(),
            "crdt: creating marks is unsupported (text carries no mark anchors; see the comment "
            "on Doc.Mark)");
  // The refused call must not have used up an op id.
  EXPECT_EQ(DocTestPeer::NextOp(m.doc), next);
  ObjId list = m.doc.PutObject(kRootObjId, "l", ObjType::kList).value();
  EXPECT_EQ(m.doc.Marks(list).error().Text(), "type mismatch: marks requires text object");
  EXPECT_TRUE(base::Is(m.doc.MarksAtPosition(list, 0).error(), ErrTypeMismatch));
  // No object has this id, so the type lookup itself fails; only the prefix that checkText adds is
  // compared.
  EXPECT_EQ(m.doc.Marks(ObjId{{77, 0}}).error().Text().rfind("getting object type: ", 0), 0u);
  ObjId plain = m.doc.PutObject(kRootObjId, "p", ObjType::kText).value();
  EXPECT_TRUE(m.doc.Marks(plain)->empty());
}

}  // namespace
}  // namespace tavry::crdt
