// Cold records must give back exactly the op they were made from, and take no op they could not.
#include "crdt/opset/cold_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "crdt/opset/ops_test_util.h"

namespace tavry::crdt::opset {
namespace {

using namespace testing;  // NOLINT
using types::ScalarType;
using types::ScalarValue;

constexpr ObjId kMap{{7, 3}};

// A superseded set of `value` at `key`.
Op Superseded(OpId id, std::string key, ScalarValue value) {
  Op op = MapSet(id, std::move(key), std::move(value), {}, kMap);
  op.succ = {{id.counter + 1, id.actor_idx}};
  return op;
}

ScalarValue Of(ScalarType typ) { return ScalarValue::OfType(typ); }

TEST(ColdStore, EveryValueAndShapeReadsBackExactly) {
  const std::vector<uint8_t> nul_bytes = {0, 1, 0};
  std::vector<Op> ops = {
      Superseded({1, 0}, "", Of(ScalarType::kNull)),
      Superseded({2, 0}, "a", types::NewStr("")),
      Superseded({3, 0}, "a", types::NewBytes({})),
      Superseded({4, 0}, "a", types::NewBool(false)),
      Superseded({5, 0}, "a", types::NewBool(true)),
      Superseded({6, 0}, "a", types::NewUint(UINT64_MAX)),
      Superseded({7, 0}, "a", types::NewInt(INT64_MIN)),
      Superseded({8, 0}, "a", types::NewTimestamp(-5)),
      Superseded({9, 0}, "a", types::NewFloat64(-0.0)),
      Superseded({10, 0}, "a", types::NewFloat64(std::numeric_limits<double>::quiet_NaN())),
      Superseded({11, 0}, "b", types::NewStr("8 bytes!")),
      Superseded({12, 0}, "b", types::NewStr("nine byte")),
      Superseded({13, 0}, "b", types::NewStr(std::string("x\0y", 3))),
      Superseded({14, 0}, "b", types::NewBytes(nul_bytes)),
      Superseded({15, 0}, "b", types::NewBytes(std::vector<uint8_t>(300, 0xAB))),
      // A delete as a loaded document holds it, one naming its predecessor, and one superseded.
      MapDelete({17, 0}, "c", {}, kMap),
      MapDelete({18, 0}, "c", {{17, 0}}, kMap),
      MapDelete({19, 5}, "c", {{18, 0}}, kMap),
      // The widest ids a record holds.
      Superseded({UINT32_MAX - 1, UINT16_MAX}, "c", types::NewInt(1)),
      Superseded({16, 0}, "d much longer than most keys", types::NewStr("and a long value too")),
      // A current value; objects made at a key, one of them replaced.
      MapSet({20, 0}, "e", types::NewStr("now"), {{16, 0}}, kMap),
      MakeObject({21, 0}, "f", ObjType::kText, kMap),
      MakeObject({22, 0}, "f", ObjType::kTable, kMap),
      MakeObject({23, 0}, "g", ObjType::kMap, kMap),
  };
  ops[ops.size() - 3].succ = {{22, 0}};
  ops[17].succ = {{UINT32_MAX, UINT16_MAX}};
  ops[18].pred = {{UINT32_MAX, UINT16_MAX}};
  ops[18].succ = {{UINT32_MAX, UINT16_MAX}};
  ColdStore store;
  for (const Op& op : ops) {
    ASSERT_TRUE(ColdStore::Holds(op)) << DescribeOp(op);
    ASSERT_TRUE(store.Append(op, /*after_last=*/true)) << DescribeOp(op);
  }
  ASSERT_EQ(store.Size(), ops.size());
  Op reused = ops.back();  // storage of another op's lists and strings is overwritten
  for (uint32_t i = 0; i < store.Size(); i++) {
    EXPECT_EQ(DescribeOp(store.ToOp(i, kMap)), DescribeOp(ops[i]));
    store.Assign(i, kMap, reused);
    EXPECT_EQ(DescribeOp(reused), DescribeOp(ops[i]));
    EXPECT_EQ(store.Id(i), ops[i].id);
    EXPECT_EQ(store.Key(i), ops[i].key.MapKey());
    EXPECT_EQ(store.IsVisible(i), ops[i].IsVisible());
    EXPECT_EQ(store.ActionAt(i), ops[i].action);
    EXPECT_EQ(store.ToValue(i).String(), ops[i].ToValue().String());
  }
  EXPECT_TRUE(std::signbit(store.ToOp(8, kMap).value.Float64()));
  // Copied, the records read alike; dead ones stay readable.
  ColdStore copy = store;
  copy.SetDead(3);
  EXPECT_TRUE(copy.IsDead(3));
  EXPECT_FALSE(store.IsDead(3));
  EXPECT_EQ(DescribeOp(copy.ToOp(3, kMap)), DescribeOp(ops[3]));
}

TEST(ColdStore, RefusesWhatItCannotHoldExactly) {
  auto with = [](auto change) {
    Op op = Superseded({5, 1}, "k", types::NewInt(3));
    change(op);
    return op;
  };
  struct Case {
    const char* what;
    Op op;
  };
  const Case cases[] = {
      {"two successors", with([](Op& op) {
         op.succ.push_back({9, 0});
       })},
      {"two predecessors", with([](Op& op) {
         op.pred = {{1, 0}, {2, 0}};
       })},
      {"a delete with two successors", with([](Op& op) {
         op.action = Action::kDelete;
         op.succ.push_back({9, 0});
       })},
      {"a counter", with([](Op& op) { op.value = CounterValue(1); })},
      {"an increment", with([](Op& op) { op.action = Action::kIncrement; })},
      {"a make op with a value", with([](Op& op) { op.action = Action::kMakeMap; })},
      {"a mark", with([](Op& op) { op.action = Action::kMark; })},
      {"a mark name", with([](Op& op) { op.mark_name = "bold"; })},
      {"expand", with([](Op& op) { op.expand = true; })},
      {"a carried element", with([](Op& op) {
         op.elem_id = OpId{1, 0};
       })},
      {"an insert", with([](Op& op) { op.insert = true; })},
      {"a sequence key", with([](Op& op) {
         op.key = Key::Seq({1, 0});
       })},
      {"a wide counter", with([](Op& op) { op.id.counter = uint64_t{UINT32_MAX} + 1; })},
      {"a wide actor", with([](Op& op) { op.id.actor_idx = UINT16_MAX + 1; })},
      {"a wide successor", with([](Op& op) { op.succ[0].actor_idx = UINT16_MAX + 1; })},
      {"a wide predecessor", with([](Op& op) {
         op.pred = {{uint64_t{1} << 40, 0}};
       })},
      {"an unknown type", with([](Op& op) { op.value = Of(ScalarType::kUnknown); })},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ColdStore::Holds(c.op)) << c.what;
    ColdStore store;
    EXPECT_FALSE(store.Append(c.op, false)) << c.what;
    EXPECT_EQ(store.Size(), 0u) << c.what;
  }
}

TEST(ColdStore, TakesOnlyWhatFollowsTheLastInTreeOrder) {
  ColdStore store;
  ASSERT_TRUE(store.Append(Superseded({5, 1}, "k", types::NewInt(1)), false));
  struct Case {
    const char* what;
    Op op;
    bool after_last;
    bool taken;
  };
  const Case cases[] = {
      {"an earlier key", Superseded({9, 0}, "j", types::NewInt(1)), true, false},
      {"the same id", Superseded({5, 1}, "k", types::NewInt(1)), true, false},
      {"a lower id", Superseded({5, 0}, "k", types::NewInt(1)), true, false},
      {"a lower id, in a new object", Superseded({5, 0}, "k", types::NewInt(1)), false, true},
      {"a higher id", Superseded({5, 2}, "k", types::NewInt(1)), true, true},
      {"a later key", Superseded({1, 0}, "l", types::NewInt(1)), true, true},
  };
  for (const Case& c : cases) {
    uint32_t size = store.Size();
    EXPECT_EQ(store.Append(c.op, c.after_last), c.taken) << c.what;
    EXPECT_EQ(store.Size(), size + (c.taken ? 1 : 0)) << c.what;
  }
}

// The records as ops, dead ones marked, and whether each shares its key's number with the next.
std::vector<std::string> Records(const ColdStore& store) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < store.Size(); i++) {
    const bool shares = i + 1 < store.Size() && store.KeyIndex(i) == store.KeyIndex(i + 1);
    out.push_back(DescribeOp(store.ToOp(i, kMap)) + (store.IsDead(i) ? " dead" : "") +
                  (shares ? " shares" : ""));
  }
  return out;
}

// Ops merged in read as the records appended in tree order would: before, within and after the
// run of a key, as the first of a key's run, under new keys between and after, a key long enough
// to take the long form among them. Dead records merged are dropped; those before the place
// merged from stay as they were.
TEST(ColdStore, MergedOpsReadAsAppendedInOrder) {
  const std::string long_key(300, 'm');
  auto set = [](OpId id, const std::string& key) {
    return Superseded(id, key, types::NewStr("value " + id.String()));
  };
  const std::vector<Op> old = {set({2, 0}, "a"), set({4, 0}, "a"), set({6, 0}, "c"),
                               set({8, 0}, long_key), set({10, 0}, "q")};
  std::vector<Op> more = {set({1, 0}, "a"),      set({5, 0}, "a"),  set({3, 1}, "b"),
                          set({7, 0}, long_key), set({11, 0}, "q"), set({1, 0}, "z")};
  struct Case {
    const char* what;
    std::vector<uint32_t> dead;
    size_t first;     // the first of `more` merged
    bool from_place;  // merged from that op's place, else from the first record
  };
  const Case cases[] = {
      {"all", {}, 0, false},
      {"with dead records", {1, 4}, 0, false},
      {"from the first op's place, a dead record before it", {0}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColdStore store, expected;
    for (const Op& op : old) ASSERT_TRUE(store.Append(op, true));
    for (uint32_t i : c.dead) store.SetDead(i);
    std::vector<Op*> merged;
    for (size_t i = c.first; i < more.size(); i++) merged.push_back(&more[i]);
    const uint32_t from = c.from_place ? store.InsertionPoint(*merged.front()) : 0;
    std::vector<Op> in_order;
    for (uint32_t i = from; i < old.size(); i++) {
      if (!store.IsDead(i)) in_order.push_back(old[i]);
    }
    for (const Op* op : merged) in_order.push_back(*op);
    std::sort(in_order.begin(), in_order.end(), OpLessInObject);
    for (uint32_t i = 0; i < from; i++) ASSERT_TRUE(expected.Append(old[i], true));
    for (uint32_t i : c.dead) {
      if (i < from) expected.SetDead(i);
    }
    for (const Op& op : in_order) ASSERT_TRUE(expected.Append(op, true));
    ASSERT_TRUE(store.MergeFrom(from, merged));
    EXPECT_EQ(Records(store), Records(expected));
    for (const char* key : {"a", "b", "c", "q", "z", "zz"}) {
      EXPECT_EQ(store.FindKey(key), expected.FindKey(key)) << key;
    }
    EXPECT_EQ(store.FindKey(long_key), expected.FindKey(long_key));
  }
}

// An op out of place, or one no record holds, leaves the store as it was.
TEST(ColdStore, AMergeThatCannotBeMadeChangesNothing) {
  ColdStore store;
  for (uint64_t c = 2; c <= 6; c += 2) {
    ASSERT_TRUE(store.Append(Superseded({c, 0}, "k", types::NewInt(1)), true));
  }
  const std::vector<std::string> before = Records(store);
  Op early = Superseded({1, 0}, "k", types::NewInt(1));
  Op increment = Increment({9, 0}, "k", 1, {});
  Op late = Superseded({7, 0}, "k", types::NewInt(1));
  struct Case {
    const char* what;
    uint32_t from;
    std::vector<Op*> ops;
  };
  const Case cases[] = {{"before the records kept in place", 2, {&early}},
                        {"one no record holds, after one it could", 0, {&late, &increment}}};
  for (const Case& c : cases) {
    EXPECT_FALSE(store.MergeFrom(c.from, c.ops)) << c.what;
    EXPECT_EQ(Records(store), before) << c.what;
  }
}

}  // namespace
}  // namespace tavry::crdt::opset
