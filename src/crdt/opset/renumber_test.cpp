#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "crdt/opset/op_set.h"
#include "crdt/opset/ops_test_util.h"

namespace tavry::crdt::opset {
namespace {

using namespace testing;  // NOLINT

constexpr ObjId kText{{1, 0}};
constexpr ObjId kNested{{2, 1}};

OpId Renumbered(OpId id, const std::vector<uint32_t>& to) {
  if (id.counter != 0 && id.actor_idx < to.size()) id.actor_idx = to[id.actor_idx];
  return id;
}

Op RenumberedOp(Op op, const std::vector<uint32_t>& to) {
  op.id = Renumbered(op.id, to);
  op.obj.op_id = Renumbered(op.obj.op_id, to);
  op.key.RewriteElem([&](OpId& elem) { elem = Renumbered(elem, to); });
  for (OpId& s : op.succ) s = Renumbered(s, to);
  for (OpId& p : op.pred) p = Renumbered(p, to);
  return op;
}

// Three writers with equal counters, whose order flips when they are renumbered: a text typed
// by all three with deletes, a promoted record, a map key written concurrently, a nested list.
std::vector<Op> History() {
  std::vector<Op> ops = {MakeObject({1, 0}, "t", ObjType::kText),
                         MakeObject({2, 1}, "n", ObjType::kList)};
  OpId after{};
  for (uint64_t c = 3; c < 40; c++) {
    for (uint32_t actor = 0; actor < 3; actor++) {
      ops.push_back(InsertChar({c, actor}, kText, after, std::string(1, 'a' + actor)));
    }
    after = {c, static_cast<uint32_t>(c % 3)};
  }
  ops.push_back(SeqDelete({40, 2}, kText, {5, 1}, {{5, 1}}));
  ops.push_back(SeqDelete({41, 0}, kText, {7, 2}, {{7, 2}}));
  ops.push_back(MapSet({42, 0}, "k", types::NewInt(1)));
  ops.push_back(MapSet({42, 2}, "k", types::NewInt(2)));
  ops.push_back(Op{.id = {43, 1},
                   .obj = kNested,
                   .key = Key::Seq({}),
                   .insert = true,
                   .value = types::NewInt(7)});
  return ops;
}

// Renumbered in place, an op set reads and sorts as one built from the renumbered ops.
TEST(RenumberActors, ReadsAsTheOpsRenumberedAndInsertedAfresh) {
  struct Case {
    const char* what;
    std::vector<uint32_t> to;
  };
  std::vector<uint32_t> wide(70'000);
  std::iota(wide.begin(), wide.end(), 0);
  std::swap(wide[1], wide[69'999]);  // beyond what a compact record holds
  const Case cases[] = {
      {"reversed", {2, 1, 0}},
      {"rotated", {1, 2, 0}},
      {"unchanged", {0, 1, 2}},
      {"a writer taken in before the second", {0, 2, 3}},
      {"to an index a record cannot hold", wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpSet set, fresh;
    for (const Op& op : History()) Apply(set, op);
    // A cached sequence and a kept tree order: the order is kept through a renumbering that
    // keeps the actors' order, else both are dropped.
    set.Text(kText);
    set.AllOpsSorted();
    ASSERT_NE(set.FindOp({9, 1}), nullptr);  // a promoted record
    set.RenumberActors(c.to);
    for (const Op& op : History()) Apply(fresh, RenumberedOp(op, c.to));

    EXPECT_EQ(set.Text(kText), fresh.Text(kText));
    ObjId text{Renumbered(kText.op_id, c.to)}, nested{Renumbered(kNested.op_id, c.to)};
    EXPECT_EQ(set.Text(text), fresh.Text(text));
    EXPECT_EQ(set.ListLen(nested), 1u);
    EXPECT_EQ(set.GetParentInfo(nested)->parent, kRoot);
    EXPECT_EQ(set.Get(kRoot, types::MapProp("k"))->id, fresh.Get(kRoot, types::MapProp("k"))->id);
    std::vector<Op> got = set.AllOpsSorted(), want = fresh.AllOpsSorted();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].id, want[i].id) << i;
      EXPECT_EQ(got[i].succ, want[i].succ) << i;
    }
    for (OpId id : {OpId{9, 1}, OpId{20, 2}, OpId{42, 2}}) {
      const Op* op = set.FindOp(Renumbered(id, c.to));
      ASSERT_NE(op, nullptr) << id.String();
      EXPECT_EQ(op->id, Renumbered(id, c.to));
    }
    // Editing goes on as in the fresh set.
    Op more = InsertChar({50, 0}, text, Renumbered({20, 2}, c.to), "!");
    Apply(set, more);
    Apply(fresh, more);
    EXPECT_EQ(set.Text(text), fresh.Text(text));
  }
}

// Two writers type at once with equal counters; a renumbering gives the one that typed first the
// index of the one that typed last, and it types on: its letter keeps its writer.
TEST(RenumberActors, TypingAfterwardsKeepsItsWriter) {
  const std::vector<uint32_t> to = {0, 2, 1};
  std::vector<Op> ops = {MakeObject({1, 0}, "t", ObjType::kText)};
  for (uint32_t actor : {2u, 1u}) {
    OpId after{};
    for (uint64_t c = 2; c < 30; c++) {
      ops.push_back(InsertChar({c, actor}, kText, after, actor == 1 ? "a" : "b"));
      after = {c, actor};
    }
  }
  OpSet set, fresh;
  for (const Op& op : ops) Apply(set, op);
  set.RenumberActors(to);
  for (const Op& op : ops) Apply(fresh, RenumberedOp(op, to));
  const Op more = InsertChar({30, 1}, kText, {29, 1}, "c");
  Apply(set, more);
  Apply(fresh, more);
  EXPECT_EQ(set.Text(kText), fresh.Text(kText));
  ASSERT_NE(set.FindOp({30, 1}), nullptr);
  EXPECT_EQ(set.FindOp({30, 1})->id, (OpId{30, 1}));
}

}  // namespace
}  // namespace tavry::crdt::opset
