/*
 * Applies ops one at a time to an OpSet and checks what its reads then return: the current values
 * under a key, counter totals, the parents and types of objects, sorted visits and clones. An id
 * is written as a pair whose first number is compared first, and the list that ends a MapSet,
 * MapDelete, Increment or SeqDelete names the ids that op supersedes. An op applied without such a
 * list leaves the earlier values visible, which is how the tests make concurrent values.
 */
#include "crdt/opset/op_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "crdt/opset/compact_op.h"
#include "crdt/opset/ops_test_util.h"

namespace tavry::crdt::opset {
namespace {

using namespace testing;  // NOLINT
using types::MapProp;
using types::NewStr;

std::string ValueAt(const OpSet& set, const std::string& key) {
  auto got = set.Get(kRoot, MapProp(key));
  return got ? got->value.String() : "<none>";
}

TEST(OpSetMap, LaterOpSupersedesEarlier) {
  OpSet set;
  Apply(set, MapSet({1, 0}, "title", NewStr("a")));
  // Naming {1, 0} is what hides "a": without it Get would still return "b", but GetAll would hold
  // two values.
  Apply(set, MapSet({2, 0}, "title", NewStr("b"), {{1, 0}}));
  EXPECT_EQ(ValueAt(set, "title"), "b");
  EXPECT_EQ(set.Get(kRoot, MapProp("title"))->id, (OpId{2, 0}));
  EXPECT_EQ(set.GetAll(kRoot, MapProp("title")).size(), 1u);
  EXPECT_EQ(set.Keys(kRoot), std::vector<std::string>{"title"});
  EXPECT_EQ(set.MaxOp(), 2u);
}

TEST(OpSetMap, ManyConcurrentValuesSupersededInAnyOrder) {
  // Enough values under one key for the visible list to keep an index, then superseded from the
  // middle, the front and the back, and one replaced by an equal op.
  OpSet set;
  // VisibleOps searches up to 16 ops and builds its position index with the 17th, so 40 values are
  // well past the switch.
  constexpr uint64_t kValues = 40;
  for (uint64_t i = 1; i <= kValues; i++) {
    Apply(set, MapSet({i, static_cast<uint32_t>(i % 3)}, "k", NewStr(std::to_string(i))));
  }
  // 3 % 3 is 0, so this has the key and id of the loop's third op and replaces it. The count of
  // visible values stays 40.
  Apply(set, MapSet({3, 0}, "k", NewStr("3")));
  uint64_t next = kValues + 1;
  // After 20, 1 and 40 are gone, 2 and 39 are the new ends and 21 is next to the gap, so each kind
  // of position is removed twice.
  for (uint64_t gone : {20, 1, 40, 2, 21, 39}) {
    set.UpdateSucc({gone, static_cast<uint32_t>(gone % 3)}, {next++, 0});
  }
  std::vector<std::string> left;
  for (const OpValue& v : set.GetAll(kRoot, MapProp("k"))) left.push_back(v.value.String());
  ASSERT_EQ(left.size(), kValues - 6);
  // The visible list keeps no order of its own, yet GetAll has to return the values by ascending
  // id: 1 and 2 are gone at the front, 39 and 40 at the back.
  EXPECT_EQ(left.front(), "3");
  EXPECT_EQ(left.back(), "38");
  EXPECT_EQ(ValueAt(set, "k"), "38");
  // Supersedes the 34 values left. The last removal has to drop the key's entry as a whole, or
  // Keys would still list "k".
  for (uint64_t i = 3; i <= 38; i++) {
    if (i == 20 || i == 21) continue;
    set.UpdateSucc({i, static_cast<uint32_t>(i % 3)}, {next++, 0});
  }
  EXPECT_TRUE(set.Keys(kRoot).empty());
}

TEST(OpSetMap, ConcurrentPutsKeepBothAndTheGreaterIdWins) {
  OpSet set;
  Apply(set, MapSet({3, 1}, "k", NewStr("from-1")));
  // The smaller id comes second here, so a set that let the last arrival win would give "from-0".
  Apply(set, MapSet({3, 0}, "k", NewStr("from-0")));
  EXPECT_EQ(ValueAt(set, "k"), "from-1");
  auto all = set.GetAll(kRoot, MapProp("k"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].value.String(), "from-0");
  EXPECT_EQ(all[1].value.String(), "from-1");
  EXPECT_EQ(set.VisibleIdsAtKey(kRoot, "k"), (OpIdList{{3, 0}, {3, 1}}));
  EXPECT_TRUE(set.VisibleIdsAtKey(kRoot, "other").empty());
  // An object that was never made reads as having no ids rather than failing.
  EXPECT_TRUE(set.VisibleIdsAtKey(ObjId{{9, 0}}, "k").empty());
  // A later op naming both resolves the conflict.
  Apply(set, MapSet({4, 0}, "k", NewStr("merged"), {{3, 0}, {3, 1}}));
  EXPECT_EQ(set.GetAll(kRoot, MapProp("k")).size(), 1u);
  EXPECT_EQ(set.VisibleIdsAtKey(kRoot, "k"), (OpIdList{{4, 0}}));
  EXPECT_EQ(ValueAt(set, "k"), "merged");
}

TEST(OpSetMap, DeletedKeyDisappearsButKeepsItsOps) {
  OpSet set;
  Apply(set, MapSet({1, 0}, "k", NewStr("v")));
  Apply(set, MapDelete({2, 0}, "k", {{1, 0}}));
  Apply(set, MapSet({3, 0}, "other", NewStr("x")));
  EXPECT_FALSE(set.Get(kRoot, MapProp("k")));
  EXPECT_TRUE(set.GetAll(kRoot, MapProp("k")).empty());
  EXPECT_EQ(set.Keys(kRoot), std::vector<std::string>{"other"});
  // The superseded set and the delete are both still counted, beside the op on "other".
  EXPECT_EQ(set.Len(), 3u);
  // The root is a map, so asking it for a sequence position finds nothing.
  EXPECT_FALSE(set.Get(kRoot, types::SeqProp(0)));
}

TEST(OpSetMap, InsertingTheSameOpTwiceKeepsOne) {
  OpSet set;
  Apply(set, MapSet({1, 0}, "k", NewStr("v")));
  // Same key and same id make an equal op, whatever its value: it takes the stored op's place and
  // "w" is read from then on.
  Apply(set, MapSet({1, 0}, "k", NewStr("w")));
  EXPECT_EQ(set.Len(), 1u);
  EXPECT_EQ(ValueAt(set, "k"), "w");
  EXPECT_EQ(set.GetAll(kRoot, MapProp("k")).size(), 1u);
}

// Malformed input can give ops of two objects one id. Storing one of them again (an equal op
// replaces it) makes it the op that id finds, as storing it first did.
TEST(OpSetMap, AnIdSharedByTwoObjectsFindsTheOpStoredLast) {
  OpSet set;
  const ObjId other{{1, 1}};
  // The id of a make op is also the id of the object it makes, so this op creates `other`.
  Apply(set, MakeObject({1, 1}, "m", ObjType::kMap));
  Apply(set, MapSet({2, 0}, "k", NewStr("root")));
  Apply(set, MapSet({2, 0}, "k", NewStr("other"), {}, other));
  EXPECT_EQ(set.FindOp({2, 0})->obj, other);
  Apply(set, MapSet({2, 0}, "k", NewStr("root again")));
  EXPECT_EQ(set.FindOp({2, 0})->obj, kRoot);
  EXPECT_EQ(set.FindOp({2, 0})->value.Str(), "root again");
  // Four ops were applied, but the last one replaced the root op, which leaves the make op and one
  // op in each object.
  EXPECT_EQ(set.Len(), 3u);
}

TEST(OpSetCounters, ConcurrentIncrementsAddUp) {
  OpSet set;
  Apply(set, MapSet({1, 0}, "n", CounterValue(5)));
  Apply(set, Increment({2, 0}, "n", 2, {{1, 0}}));
  Apply(set, Increment({3, 1}, "n", 3, {{1, 0}}));
  auto got = set.Get(kRoot, MapProp("n"));
  ASSERT_TRUE(got);
  // 5 + 2 + 3: Get adds up both increments although each names only the counter op. The id
  // reported is that of the greater increment.
  EXPECT_EQ(got->value.String(), "counter(10)");
  EXPECT_EQ(got->id, (OpId{3, 1}));
  auto all = set.GetAll(kRoot, MapProp("n"));
  ASSERT_EQ(all.size(), 2u);
  // GetAll gives each visible increment with its own amount, not the total.
  EXPECT_EQ(all[0].value.String(), "2");
  EXPECT_EQ(all[1].value.String(), "3");
}

TEST(OpSetCounters, SequentialIncrementsAddUp) {
  OpSet set;
  Apply(set, MapSet({1, 0}, "n", CounterValue(5)));
  Apply(set, Increment({2, 0}, "n", 2, {{1, 0}}));
  // This increment names the one before it, not the counter op, so the total has to follow the
  // chain: 5 + 2 - 10 = -3.
  Apply(set, Increment({3, 0}, "n", -10, {{2, 0}}));
  EXPECT_EQ(ValueAt(set, "n"), "counter(-3)");
}

TEST(OpSetCounters, DeletedCounterSetAgainStartsAfresh) {
  OpSet set;
  Apply(set, MapSet({1, 0}, "n", CounterValue(5)));
  Apply(set, Increment({2, 0}, "n", 2, {{1, 0}}));
  // Naming the last increment is enough to delete the counter. The later total is 1 + 1 = 2, with
  // nothing carried over from the old 5 + 2.
  Apply(set, MapDelete({3, 0}, "n", {{2, 0}}));
  Apply(set, MapSet({4, 0}, "n", CounterValue(1)));
  Apply(set, Increment({5, 0}, "n", 1, {{4, 0}}));
  EXPECT_EQ(ValueAt(set, "n"), "counter(2)");
  // Overwriting a counter with a new counter value also starts afresh.
  Apply(set, MapSet({6, 0}, "n", CounterValue(0), {{5, 0}}));
  Apply(set, Increment({7, 0}, "n", 4, {{6, 0}}));
  EXPECT_EQ(ValueAt(set, "n"), "counter(4)");
}

TEST(OpSetCounters, TotalsWrapInsteadOfOverflowing) {
  OpSet set;
  Apply(set, MapSet({1, 0}, "n", CounterValue(INT64_MAX)));
  Apply(set, Increment({2, 0}, "n", 1, {{1, 0}}));
  // Signed overflow is undefined in C++, so the sum must be worked out in a way that wraps:
  // INT64_MAX + 1 gives INT64_MIN.
  EXPECT_EQ(set.Get(kRoot, MapProp("n"))->value.scalar.Int(), INT64_MIN);
}

TEST(OpSetObjects, ParentsAndTypes) {
  OpSet set;
  Apply(set, MakeObject({1, 0}, "items", ObjType::kList));
  // An insert after the zero element goes to the head of the list. The new map takes the op's id,
  // {2, 0}, as its object id.
  Op inner{.id = {2, 0},
           .obj = ObjId{{1, 0}},
           .key = Key::Seq({}),
           .insert = true,
           .action = Action::kMakeMap};
  Apply(set, inner);
  EXPECT_EQ(set.GetObjType(ObjId{{1, 0}}).value(), ObjType::kList);
  EXPECT_EQ(set.GetObjType(kRoot).value(), ObjType::kMap);
  ParentInfo items = set.GetParentInfo(ObjId{{1, 0}}).value();
  EXPECT_TRUE(items.parent.IsRoot());
  EXPECT_EQ(items.prop, MapProp("items"));
  ParentInfo nested = set.GetParentInfo(ObjId{{2, 0}}).value();
  EXPECT_EQ(nested.parent, (ObjId{{1, 0}}));
  // The parent is reported with the position of the element in the list, not with its element id.
  EXPECT_EQ(nested.prop, types::SeqProp(0));
  EXPECT_EQ(set.GetParentInfo(kRoot).error().Text(), "root has no parent");
  EXPECT_EQ(set.GetParentInfo(ObjId{{7, 0}}).error().Text(), "object 7@0 not found");
  EXPECT_EQ(set.GetObjType(ObjId{{7, 0}}).error().Text(), "object 7@0 not found");
}

TEST(OpSetObjects, AllOpsSortedPutsTheRootFirstThenObjectsById) {
  OpSet set;
  Apply(set, MakeObject({5, 1}, "b", ObjType::kText));
  Apply(set, MakeObject({5, 0}, "a", ObjType::kText));
  Apply(set, InsertChar({7, 0}, ObjId{{5, 1}}, {}, "y"));
  Apply(set, InsertChar({6, 0}, ObjId{{5, 0}}, {}, "x"));
  Apply(set, MapSet({8, 0}, "a", NewStr("z")));
  std::vector<OpId> ids;
  for (const Op& op : set.AllOpsSorted()) ids.push_back(op.id);
  // In the root the key decides before the id, so {8, 0} under "a" comes before {5, 1} under "b".
  // Object {5, 0} then comes before {5, 1}, although it was made later.
  EXPECT_EQ(ids, (std::vector<OpId>{{5, 0}, {8, 0}, {5, 1}, {6, 0}, {7, 0}}));
}

// The batched sorted visit hands on the ops of the per-op one, in the same order and with the
// same objects: batches are cut by full ops, by another object and by their size.
TEST(OpSetObjects, BatchedSortedVisitMatchesTheSortedVisit) {
  OpSet set;
  const ObjId text{{2, 0}}, other{{3, 0}};
  Apply(set, MakeObject({2, 0}, "t", ObjType::kText));
  Apply(set, MakeObject({3, 0}, "u", ObjType::kText));
  OpId prev{};
  for (uint64_t i = 0; i < 1500; i++) {
    const OpId id{10 + i, 0};
    // Now and then a value too long to be held compactly: a full op between compact ones.
    Apply(set, InsertChar(id, text, prev, i % 300 == 7 ? "a long value" : "x"));
    // Deletes 500 of the 1500 characters. Their ids start at 5000, clear of the inserts' 10 to
    // 1509.
    if (i % 3 == 0) Apply(set, SeqDelete({5000 + i, 1}, text, id, {id}));
    prev = id;
  }
  Apply(set, InsertChar({9000, 0}, other, {}, "y"));
  set.FindOp({400, 0});  // promoted: its record is dead
  // `compact` is part of the comparison, so both visits must hand on an op in the same form, not
  // only in the same place.
  struct Seen {
    OpId id;
    ObjId obj;
    bool compact;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> each, batched;
  auto full = [&](const Op& op) { each.push_back({op.id, op.obj, false}); };
  set.ForEachOpSorted(
      full,
      [&](const CompactOp& c, ObjId obj) {
        each.push_back({c.Id(), obj, true});
      },
      full);
  set.ForEachOpSortedBatched(
      [&](const Op& op) {
        batched.push_back({op.id, op.obj, false});
      },
      [&](std::span<const CompactOp> ops, ObjId obj) {
        EXPECT_FALSE(ops.empty());
        for (const CompactOp& c : ops) batched.push_back({c.Id(), obj, true});
      });
  EXPECT_EQ(each.size(), 2 + 1500 + 500 + 1);
  EXPECT_TRUE(each == batched);
  // The store holds each delete before the insert that follows its element, out of tree order.
  const std::vector<Op> all = set.AllOpsSorted();
  // Delete {5000, 1} and insert {11, 0} are both keyed by element {10, 0}. The insert has the
  // smaller id and so sorts first, though it was applied second.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), OpLess));
}

TEST(OpSetObjects, CloneSharesNothing) {
  OpSet set;
  const ObjId text{{2, 0}};
  Apply(set, MapSet({1, 0}, "k", NewStr("v")));
  Apply(set, MapSet({1, 1}, "k", NewStr("w")));
  Apply(set, MakeObject({2, 0}, "t", ObjType::kText));
  Apply(set, InsertChar({3, 0}, text, {}, "a"));
  Apply(set, InsertChar({4, 0}, text, {3, 0}, "b"));
  Apply(set, InsertChar({5, 0}, text, {4, 0}, "c"));
  ASSERT_NE(set.FindOp({5, 0}), nullptr);  // a record kept as a full op since
  set.AllOpsSorted();                      // and a kept tree order
  EXPECT_EQ(set.Text(text), "abc");
  OpSet copy = set.Clone();
  EXPECT_EQ(copy.AllOpsSorted().size(), set.AllOpsSorted().size());
  EXPECT_EQ(copy.GetAll(kRoot, types::MapProp("k")).size(), 2u);
  copy.UpdateSucc({1, 0}, {9, 0});
  copy.UpdateSucc({1, 1}, {9, 0});
  // Each change from here on is made to the copy alone: "a" and "c" are deleted and "x" goes in
  // after "b", which gives "bx" there and leaves "abc" in the original.
  Apply(copy, SeqDelete({10, 0}, text, {3, 0}, {{3, 0}}));
  Apply(copy, SeqDelete({11, 0}, text, {5, 0}, {{5, 0}}));
  Apply(copy, InsertChar({12, 0}, text, {4, 0}, "x"));
  EXPECT_EQ(ValueAt(set, "k"), "w");
  EXPECT_EQ(ValueAt(copy, "k"), "<none>");
  EXPECT_EQ(set.Text(text), "abc");
  EXPECT_EQ(copy.Text(text), "bx");
  EXPECT_EQ(set.FindOp({5, 0})->succ.size(), 0u);
  EXPECT_EQ(copy.FindOp({4, 0})->id, (OpId{4, 0}));
  EXPECT_EQ(copy.GetObjType(text).value(), ObjType::kText);
  std::vector<OpId> ids;
  for (const Op& op : copy.AllOpsSorted()) ids.push_back(op.id);
  // Ops of the text are sorted by the element they refer to, then by id: {4, 0} and {10, 0} share
  // element {3, 0}, then {5, 0} and {12, 0} share {4, 0}.
  EXPECT_EQ(ids, (std::vector<OpId>{
                     {1, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {10, 0}, {5, 0}, {12, 0}, {11, 0}}));
}

// Enough full ops to fill many chunks of storage, each superseded in turn.
TEST(OpSetObjects, CloneOfManyFullOpsFindsItsOwnCopies) {
  OpSet set;
  constexpr uint64_t kOps = 5000;
  for (uint64_t c = 1; c <= kOps; c++) {
    OpIdList pred;
    // The op three back has the same key, since keys repeat every three ops, so each key keeps one
    // visible value.
    if (c > 3) pred.push_back({c - 3, 0});
    Apply(set, MapSet({c, 0}, "k" + std::to_string(c % 3), types::NewInt(static_cast<int64_t>(c)),
                      pred));
  }
  OpSet copy = set.Clone();
  for (uint64_t c = 1; c <= kOps; c++) {
    const Op* op = copy.FindOp({c, 0});
    ASSERT_NE(op, nullptr);
    ASSERT_NE(op, set.FindOp({c, 0}));
    ASSERT_EQ(op->value.Int(), static_cast<int64_t>(c));
    // Op c is superseded by op c + 3, so only the last three ops have no successor.
    ASSERT_EQ(op->succ.size(), c + 3 <= kOps ? 1u : 0u);
  }
  copy.UpdateSucc({kOps, 0}, {kOps + 1, 0});
  // 5000 % 3 is 2, so the last op is the value of "k2". Superseding it in the copy must not reach
  // the original or the other keys.
  EXPECT_EQ(ValueAt(set, "k2"), std::to_string(kOps));
  EXPECT_EQ(ValueAt(copy, "k2"), "<none>");
  EXPECT_EQ(ValueAt(copy, "k1"), std::to_string(kOps - 1));
}

TEST(OpSetObjects, RootKeyOf) {
  OpSet set;
  Apply(set, MapSet({1, 0}, "title", NewStr("t")));
  Apply(set, MakeObject({2, 0}, "tags", ObjType::kList));
  Apply(set, InsertChar({3, 0}, ObjId{{2, 0}}, {}, "x"));
  // Objects {4, 0} and {5, 0} are each made inside the other, so the walk up from either never
  // reaches the root.
  Apply(set, MakeObject({4, 0}, "loop", ObjType::kMap, ObjId{{5, 0}}));
  Apply(set, MakeObject({5, 0}, "loop", ObjType::kMap, ObjId{{4, 0}}));
  EXPECT_EQ(set.RootKeyOf({1, 0}), "title");
  EXPECT_EQ(set.RootKeyOf({3, 0}), "tags");
  EXPECT_EQ(set.RootKeyOf({9, 9}), std::nullopt);
  EXPECT_EQ(set.RootKeyOf({4, 0}), std::nullopt);  // a cycle ends at the step bound
}

}  // namespace
}  // namespace tavry::crdt::opset
