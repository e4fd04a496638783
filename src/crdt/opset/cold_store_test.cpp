// Cold records must give back exactly the op they were made from, and take no op they could not.
#include "crdt/opset/cold_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crdt/opset/test_ops.h"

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

}  // namespace
}  // namespace tavry::crdt::opset
