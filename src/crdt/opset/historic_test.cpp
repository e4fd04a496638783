/*
 * Checks reads at a past clock, then mark ranges, on small histories built one op at a time with
 * Apply. Ids are written {counter, actor}, and a Clock lists the highest counter covered for each
 * actor in turn, so Clock({5}) covers actor 0 up to counter 5 and no other actor. Most cases read
 * one finished set at several clocks, so what differs between expectations is the clock alone.
 */
#include <gtest/gtest.h>

#include "crdt/opset/op_set.h"
#include "crdt/opset/ops_test_util.h"

namespace tavry::crdt::opset {
namespace {

using namespace testing;  // NOLINT
using types::MapProp;
using types::NewStr;

// An object is named by the id of the op that makes it, so tests using this must first apply
// MakeObject with id {1, 0}.
constexpr ObjId kText{{1, 0}};

TEST(Historic, EmptyClockSeesNothing) {
  OpSet set;
  Apply(set, MakeObject({1, 0}, "t", ObjType::kText));
  Apply(set, InsertChar({2, 0}, kText, {}, "a"));
  Clock empty;
  EXPECT_FALSE(set.GetAt(kRoot, MapProp("t"), empty));
  EXPECT_TRUE(set.KeysAt(kRoot, empty).empty());
  EXPECT_EQ(set.TextAt(kText, empty), "");
  // An actor listed at 0 covers nothing either, since the ops here count from 1.
  EXPECT_EQ(set.ListLenAt(kText, Clock({0})), 0u);
}

TEST(Historic, KeyOverwrittenAndDeleted) {
  OpSet set;
  Apply(set, MapSet({3, 0}, "k", NewStr("a")));
  Apply(set, MapSet({7, 0}, "k", NewStr("b"), {{3, 0}}));
  Apply(set, MapDelete({9, 0}, "k", {{7, 0}}));
  struct Case {
    uint64_t at;
    std::string want;
  };
  // At 5 only op 3 is covered, and its successor 7 is not, so "a" shows. At 7 and 8 the overwrite
  // hides it. At 9 the delete hides "b" and adds no value, so the key itself is gone.
  for (const Case& c : {Case{2, ""}, Case{5, "a"}, Case{7, "b"}, Case{8, "b"}, Case{9, ""}}) {
    auto got = set.GetAt(kRoot, MapProp("k"), Clock({c.at}));
    EXPECT_EQ(got ? got->value.String() : "", c.want) << "at " << c.at;
    EXPECT_EQ(set.KeysAt(kRoot, Clock({c.at})).size(), c.want.empty() ? 0u : 1u);
  }
  // An actor beyond the clock's list is not covered at all.
  Apply(set, MapSet({1, 2}, "other", NewStr("x")));
  // The clock lists actors 0 and 1 only, so however high their counters, the op of actor 2 stays
  // out.
  EXPECT_TRUE(set.GetAllAt(kRoot, MapProp("other"), Clock({100, 100})).empty());
  EXPECT_EQ(set.GetAllAt(kRoot, MapProp("other"), Clock({0, 0, 1})).size(), 1u);
}

TEST(Historic, TextBeforeAndAfterADelete) {
  OpSet set;
  Apply(set, MakeObject({1, 0}, "t", ObjType::kText));
  Apply(set, InsertChar({2, 0}, kText, {}, "a"));
  Apply(set, InsertChar({3, 0}, kText, {2, 0}, "b"));
  Apply(set, InsertChar({4, 0}, kText, {3, 0}, "c"));
  Apply(set, SeqDelete({5, 0}, kText, {3, 0}, {{3, 0}}));
  Apply(set, InsertChar({6, 0}, kText, {4, 0}, "d"));
  EXPECT_EQ(set.TextAt(kText, Clock({3})), "ab");
  // The delete of "b" is op 5, so "b" still shows at 4. Op 6 lies beyond every clock read here, so
  // "d" never appears.
  EXPECT_EQ(set.TextAt(kText, Clock({4})), "abc");
  EXPECT_EQ(set.TextAt(kText, Clock({5})), "ac");
  EXPECT_EQ(set.ListLenAt(kText, Clock({5})), 2u);
}

TEST(Historic, ClockCoveringEverythingAgreesWithCurrentReads) {
  OpSet set;
  Apply(set, MapSet({1, 0}, "a", NewStr("x")));
  // Names no predecessor, so it does not replace the first value: both stay visible as a conflict.
  Apply(set, MapSet({2, 1}, "a", NewStr("y")));
  Apply(set, MapSet({3, 0}, "n", CounterValue(1)));
  Apply(set, Increment({4, 0}, "n", 2, {{3, 0}}));
  Apply(set, MakeObject({5, 0}, "t", ObjType::kText));
  Apply(set, InsertChar({6, 0}, ObjId{{5, 0}}, {}, "h"));
  Apply(set, InsertChar({6, 1}, ObjId{{5, 0}}, {}, "i"));
  Clock all({100, 100});
  EXPECT_EQ(set.KeysAt(kRoot, all), set.Keys(kRoot));
  EXPECT_EQ(set.GetAllAt(kRoot, MapProp("a"), all).size(), 2u);
  EXPECT_EQ(set.GetAt(kRoot, MapProp("a"), all)->id, set.Get(kRoot, MapProp("a"))->id);
  EXPECT_EQ(set.TextAt(ObjId{{5, 0}}, all), set.Text(ObjId{{5, 0}}));
  // Counters are not totalled at a clock.
  EXPECT_EQ(set.GetAt(kRoot, MapProp("n"), all)->value.String(), "2");
  EXPECT_EQ(set.Get(kRoot, MapProp("n"))->value.String(), "counter(3)");
}

TEST(Marks, RangesFromOpeningAndClosingOps) {
  OpSet set;
  Apply(set, MakeObject({1, 0}, "t", ObjType::kText));
  OpId prev{};
  for (uint64_t i = 0; i < 5; i++) {
    OpId id{2 + i, 0};
    Apply(set, InsertChar(id, kText, prev, std::string(1, static_cast<char>('a' + i))));
    prev = id;
  }
  auto mark = [&](OpId id, OpId elem, std::string name) {
    Apply(set, Op{.id = id,
                  .obj = kText,
                  .key = Key::Seq(elem),
                  .action = Action::kMark,
                  .value = types::NewBool(true),
                  .mark_name = std::move(name)});
  };
  mark({10, 0}, {}, "bold");           // opens at the head
  mark({11, 0}, {4, 0}, "");           // closes at the third element
  mark({20, 1}, {5, 0}, "italic");     // opens after "d" ...
  mark({21, 1}, {3, 0}, "");           // ... closes at "b": an empty range
  mark({30, 0}, {2, 0}, "underline");  // never closed
  auto marks = set.Marks(kText);
  // "bold" runs from the head through "c", id {4, 0}, so its end, 3, is exclusive. The empty and
  // the unclosed mark are not reported.
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].start, 0u);
  EXPECT_EQ(marks[0].end, 3u);
  EXPECT_EQ(marks[0].name, "bold");
  // Clock 10 covers the op that opens "bold" but not the one that closes it, so there is no range
  // yet.
  EXPECT_TRUE(set.MarksAt(kText, Clock({10})).empty());
  EXPECT_EQ(set.MarksAt(kText, Clock({11})).size(), 1u);
  // A closing element that is not in the sequence: the mark runs to the end.
  mark({50, 2}, {3, 0}, "strike");
  mark({51, 2}, {99, 9}, "");
  marks = set.Marks(kText);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].name, "strike");
  EXPECT_EQ(marks[1].start, 2u);
  EXPECT_EQ(marks[1].end, 5u);
}

}  // namespace
}  // namespace tavry::crdt::opset
