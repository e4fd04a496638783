/*
 * Checks cursors on their own, in text and byte form, and then how a document resolves them while
 * its text changes. The document tests share a fixture holding the text "abc", and their expected
 * counters and indexes follow from the ops that build it. A cursor names an element by the op that
 * made it, so edits around that element shift the resolved index but not the cursor.
 */
#include "crdt/cursor.h"

#include <gtest/gtest.h>

#include "crdt/doc.h"
#include "crdt/doc_test_util.h"
#include "crdt/errors.h"

namespace tavry::crdt {
namespace {

TEST(CursorText, RoundTrips) {
  ActorId actor(std::vector<uint8_t>{0x0a, 0x1b});
  Cursor before{.kind = CursorKind::kOp, .counter = 5, .actor = actor, .move = MoveCursor::kBefore};
  EXPECT_EQ(before.String(), "-5@0a1b");
  Cursor after = before;
  after.move = MoveCursor::kAfter;
  EXPECT_EQ(after.String(), "5@0a1b");
  // Only kBefore gets the minus sign, so a move value outside the enum prints like kAfter.
  Cursor odd = before;
  odd.move = static_cast<MoveCursor>(7);
  EXPECT_EQ(odd.String(), "5@0a1b");
  for (const Cursor& c : {before, after}) {
    Cursor back = CursorFromString(c.String()).value();
    EXPECT_EQ(back.kind, CursorKind::kOp);
    EXPECT_EQ(back.counter, 5u);
    EXPECT_EQ(back.actor, actor);
    EXPECT_EQ(back.move, c.move);
  }
  EXPECT_EQ(CursorFromString("5@0A1B").value().actor, actor);
  EXPECT_EQ(CursorFromString("s").value().kind, CursorKind::kStart);
  EXPECT_EQ(CursorFromString("e").value().kind, CursorKind::kEnd);
  EXPECT_TRUE(CursorFromString("7@").value().actor.empty());
  EXPECT_EQ(before.ToBytes(), (std::vector<uint8_t>{1, 3, 2, 0x0a, 0x1b, 5, 1}));
  EXPECT_EQ(Cursor{.kind = CursorKind::kEnd}.ToBytes(), (std::vector<uint8_t>{1, 2}));
}

TEST(CursorText, Errors) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The sign is taken off before the counter is parsed, so "-@00" complains about "" and not "-".
  // A sign goes only with the op form: "-s" has no "@" and is refused as a whole.
  const Case cases[] = {
      {"-s", "invalid cursor format: \"-s\""},
      {"", "invalid cursor format: \"\""},
      {"x@00", "invalid cursor counter: strconv.ParseUint: parsing \"x\": invalid syntax"},
      {"+1@00", "invalid cursor counter: strconv.ParseUint: parsing \"+1\": invalid syntax"},
      {"-@00", "invalid cursor counter: strconv.ParseUint: parsing \"\": invalid syntax"},
      {"99999999999999999999@00",
       "invalid cursor counter: strconv.ParseUint: parsing \"99999999999999999999\": value out "
       "of range"},
      {"1@abc", "invalid cursor actor: odd-length hex string"},
      {"1@zz00", "invalid cursor actor: invalid hex character at position 0"},
      {"1@00z0", "invalid cursor actor: invalid hex character at position 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(CursorFromString(c.text).error().Text(), c.error);
}

class CursorDoc : public ::testing::Test {
 protected:
  void SetUp() override {
    // Making the text object takes counter 1, which is why the three characters start at 2.
    text_ = doc_.PutObject(kRootObjId, "t", ObjType::kText).value();
    ASSERT_TRUE(doc_.SpliceText(text_, 0, 0, "abc").ok());  // counters 2, 3, 4
  }
  uint64_t Position(const Cursor& c) { return doc_.GetCursorPosition(text_, c).value().index; }

  Doc doc_ = Doc::New();
  ObjId text_;
};

TEST_F(CursorDoc, StaysOnItsCharacterThroughEditsOnBothSides) {
  Cursor at_b = doc_.GetCursor(text_, 1, MoveCursor::kAfter).value();
  EXPECT_EQ(at_b.counter, 3u);
  EXPECT_EQ(Position(at_b), 1u);
  // Replacing "a" gives "xyzbc" and moves "b" from index 1 to 3; the second splice then replaces
  // "c" at index 4 and leaves "b" where it is.
  ASSERT_TRUE(doc_.SpliceText(text_, 0, 1, "xyz").ok());  // before it
  ASSERT_TRUE(doc_.SpliceText(text_, 4, 1, "123").ok());  // after it
  EXPECT_EQ(doc_.Text(text_).value(), "xyzb123");
  EXPECT_EQ(Position(at_b), 3u);
  Cursor stored = CursorFromString(at_b.String()).value();
  auto places = doc_.CursorPlaces(text_, std::vector<Cursor>{stored}).value();
  EXPECT_EQ(places[0].index, 3u);
  EXPECT_TRUE(places[0].present);
}

TEST_F(CursorDoc, DeletedElementFallsBack) {
  Cursor at_b = doc_.GetCursor(text_, 1, MoveCursor::kBefore).value();
  Cursor at_b_after = at_b;
  at_b_after.move = MoveCursor::kAfter;
  ASSERT_TRUE(doc_.Delete(text_, SeqProp(1)).ok());
  // With "b" gone the text is "ac": kBefore falls back to "a" at 0 and kAfter to "c" at 1.
  EXPECT_EQ(Position(at_b), 0u);
  EXPECT_EQ(Position(at_b_after), 1u);
  Cursor start{.kind = CursorKind::kStart};
  Cursor end{.kind = CursorKind::kEnd};
  Cursor stranger{.kind = CursorKind::kOp, .counter = 3, .actor = ActorId(std::vector<uint8_t>{9})};
  auto places = doc_.CursorPlaces(text_, std::vector<Cursor>{at_b, start, end, stranger}).value();
  // CursorPlaces does not apply the cursor's move: this one is kBefore, yet it gets 1 here and 0
  // from GetCursorPosition.
  EXPECT_EQ(places[0].index, 1u);
  EXPECT_FALSE(places[0].present);
  EXPECT_EQ(places[1].index, 0u);
  EXPECT_EQ(places[2].index, 2u);
  // The counter matches "b" but the actor does not, so the cursor is placed at the end, index 2,
  // and marked absent.
  EXPECT_EQ(places[3].index, 2u);
  EXPECT_FALSE(places[3].present);
  EXPECT_TRUE(doc_.GetCursorPosition(text_, start).value().is_start);
  EXPECT_TRUE(doc_.GetCursorPosition(text_, end).value().is_end);
  EXPECT_EQ(doc_.GetCursorPosition(text_, end).value().index, 2u);
}

TEST_F(CursorDoc, Errors) {
  EXPECT_EQ(doc_.GetCursor(text_, 3, MoveCursor::kAfter).error().Text(),
            "index 3 out of range (len=3)");
  ObjId map = doc_.PutObject(kRootObjId, "m", ObjType::kMap).value();
  auto not_seq = doc_.GetCursor(map, 0, MoveCursor::kAfter);
  EXPECT_EQ(not_seq.error().Text(), "type mismatch: cursor requires sequence object");
  EXPECT_TRUE(base::Is(not_seq.error(), ErrTypeMismatch));
  // The type is checked even when no cursors are given; on a text the same empty list succeeds
  // with no places.
  EXPECT_FALSE(doc_.CursorPlaces(map, {}).ok());
  EXPECT_TRUE(doc_.CursorPlaces(text_, {}).value().empty());
  EXPECT_EQ(doc_.GetCursorPosition(ObjId{{99, 0}}, Cursor{}).error().Text(),
            "getting object type: object 99@0 not found");
  Cursor weird{.kind = static_cast<CursorKind>(9)};
  EXPECT_EQ(doc_.GetCursorPosition(text_, weird).error().Text(), "unknown cursor kind");
}

TEST_F(CursorDoc, ChangesOfOps) {
  ChangeHash first = DocTestPeer::Commit(doc_, 1);  // ops 1..4
  doc_.Put(kRootObjId, "k", NewInt(1));             // op 5
  ChangeHash second = DocTestPeer::Commit(doc_, 2);
  doc_.Put(kRootObjId, "k", NewInt(2));  // op 6, pending
  ExId op3 = doc_.Get(text_, SeqProp(1))->id;
  // Op 6 has replaced op 5 at the key, so Get no longer returns it and its id is put together by
  // hand.
  ExId op5{.counter = 5, .actor = doc_.Actors()[0]};
  ExId op6 = doc_.Get(kRootObjId, MapProp("k"))->id;
  auto hashes = doc_.ChangesOfOps(std::vector<ExId>{op3, op5, op6, RootExId()});
  EXPECT_EQ(hashes[0], first);
  EXPECT_EQ(hashes[1], second);
  EXPECT_EQ(hashes[2], ChangeHash{});
  EXPECT_EQ(hashes[3], ChangeHash{});
}

}  // namespace
}  // namespace tavry::crdt
