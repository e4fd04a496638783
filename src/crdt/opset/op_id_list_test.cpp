// An id list must hold exactly the ids pushed, in order, whichever form holds them: the zero
// counter that marks the in-place form empty included.
#include "crdt/opset/op_id_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace tavry::crdt::opset {
namespace {

using types::OpId;

constexpr OpId kA{7, 1};
constexpr OpId kB{9, 0};
constexpr OpId kZero{0, 3};  // counter 0, as input may name

struct Case {
  const char* name;
  std::vector<OpId> ids;
};

// Ids with counter 0 appear alone, first and last, because such an id needs the heap even when it
// is the only one, and must survive a move from one form to the other.
const Case kCases[] = {
    {"empty", {}},
    {"one", {kA}},
    {"one with counter 0", {kZero}},
    {"all zero", {OpId{}}},
    {"two", {kA, kB}},
    {"zero then one", {kZero, kA}},
    {"one then zero", {kA, kZero}},
    {"three", {kA, kB, kA}},
};

// Uses push_back alone, so each list takes the form that growth one id at a time gives it.
OpIdList Pushed(const std::vector<OpId>& ids) {
  OpIdList list;
  for (OpId id : ids) list.push_back(id);
  return list;
}

// Reads the list through the span, size(), empty() and indexing, since each of them tells the form
// for itself.
void ExpectHolds(const OpIdList& list, const std::vector<OpId>& want) {
  std::span<const OpId> got = list;
  EXPECT_EQ(std::vector<OpId>(got.begin(), got.end()), want);
  EXPECT_EQ(list.size(), want.size());
  EXPECT_EQ(list.empty(), want.empty());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(list[i], want[i]) << i;
}

TEST(OpIdListTest, HoldsWhatWasPushedThroughCopyMoveAndClear) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpIdList list = Pushed(c.ids);
    ExpectHolds(list, c.ids);

    OpIdList copy = list;
    ExpectHolds(copy, c.ids);
    // Were the heap block shared, this push would show up in `list`.
    copy.push_back(kB);
    ExpectHolds(list, c.ids);  // deep

    // Starts with three ids on the heap, so the assignment must also replace an existing block.
    OpIdList assigned = {kB, kB, kB};
    assigned = list;
    ExpectHolds(assigned, c.ids);

    OpIdList moved = std::move(list);
    ExpectHolds(moved, c.ids);
    EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): moved-from lists are empty
    list = std::move(moved);
    ExpectHolds(list, c.ids);

    list.clear();
    ExpectHolds(list, {});
    // Goes from empty to the heap form, then through clear() to the in-place form, in one object.
    list.push_back(kZero);
    ExpectHolds(list, {kZero});
    list.clear();
    list.push_back(kA);
    ExpectHolds(list, {kA});
  }
}

TEST(OpIdListTest, EqualityIgnoresTheForm) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpIdList pushed = Pushed(c.ids);
    OpIdList reserved;  // on the heap from the start
    reserved.reserve(4);
    for (OpId id : c.ids) reserved.push_back(id);
    EXPECT_EQ(reserved, pushed);
    OpIdList copied = reserved;
    ExpectHolds(copied, c.ids);
    copied = pushed;
    ExpectHolds(copied, c.ids);
    // Three extra pushes put even the empty case on the heap. For {kA, kB} four ids are erased,
    // the case's own kB included, and the one left, kA, returns to the in-place form.
    OpIdList shrunk = Pushed(c.ids);  // heap form erased down to these ids
    shrunk.push_back(kB);
    shrunk.push_back(kB);
    shrunk.push_back(kB);
    EXPECT_EQ(erase_if(shrunk, [](OpId id) { return id == kB; }),
              3 + static_cast<size_t>(std::count(c.ids.begin(), c.ids.end(), kB)));
    std::vector<OpId> rest = c.ids;
    std::erase(rest, kB);
    ExpectHolds(shrunk, rest);
    EXPECT_EQ(shrunk, Pushed(rest));
    // Compares every pair of cases, so lists that differ only in length, order or a counter of 0
    // must come out unequal.
    for (const Case& other : kCases) {
      EXPECT_EQ(pushed == Pushed(other.ids), c.ids == other.ids) << other.name;
    }
  }
}

TEST(OpIdListTest, InitializersAndAssign) {
  ExpectHolds(OpIdList{}, {});
  ExpectHolds(OpIdList{kA}, {kA});
  ExpectHolds(OpIdList{kZero}, {kZero});
  ExpectHolds(OpIdList{{1, 0}, {2, 0}}, {{1, 0}, {2, 0}});
  // Starts on the heap and passes through each outcome of assign: one id that must stay on the
  // heap, one that returns in place, several, and none.
  OpIdList list = {kA, kB};
  list.assign(1, kZero);
  ExpectHolds(list, {kZero});
  list.assign(1, kA);
  ExpectHolds(list, {kA});
  list.assign(3, kB);
  ExpectHolds(list, {kB, kB, kB});
  list.assign(0, kB);
  ExpectHolds(list, {});
}

TEST(OpIdListTest, ElementsCanBeRewrittenInPlace) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpIdList list = Pushed(c.ids);
    std::vector<OpId> want = c.ids;
    // Only the actor index changes. The counter tells the form, so it must not be turned into 0
    // here.
    for (OpId& id : list) id.actor_idx += 1;
    for (OpId& id : want) id.actor_idx += 1;
    ExpectHolds(list, want);
  }
}

}  // namespace
}  // namespace tavry::crdt::opset
