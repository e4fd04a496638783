// A loaded document keeps its plain map ops as cold records, and a committed one cools them into
// records; every read must see them as if they were full ops. Each test compares such an op set
// with one given the same ops by InsertOp, which keeps none cold.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "crdt/opset/op_set.h"
#include "crdt/opset/ops_test_util.h"

namespace tavry::crdt::opset {
namespace {

using namespace testing;  // NOLINT
using types::NewInt;
using types::NewStr;
using types::ScalarType;
using types::ScalarValue;

constexpr ObjId kShape{{1, 0}};
constexpr ObjId kText{{2, 0}};

// A history with three writers: keys set again and again (values of every type a record holds),
// set concurrently and merged, deleted; a counter and an int incremented; a text typed with a
// deleted character and, beside its elements, a map key of its own.
std::vector<Op> History() {
  std::vector<Op> ops = {MakeObject({1, 0}, "shape", ObjType::kMap),
                         MakeObject({2, 0}, "t", ObjType::kText)};
  uint64_t c = 3;
  auto set_again = [&](ObjId obj, const std::string& key, std::vector<ScalarValue> values,
                       uint32_t actor = 0) {
    OpIdList pred;
    for (ScalarValue& v : values) {
      OpId id{c++, actor};
      ops.push_back(MapSet(id, key, std::move(v), pred, obj));
      pred = {id};
    }
    return pred;
  };
  set_again(kRoot, "title", {NewStr("a"), NewStr("b"), NewStr("a longer title")});
  set_again(kShape, "x",
            {NewInt(1), types::NewFloat64(-0.0), types::NewUint(7), types::NewTimestamp(-3),
             NewStr(""), ScalarValue{}, types::NewBool(true),
             types::NewBytes(std::vector<uint8_t>{0, 1}), NewStr("12.500000"), NewStr("8 bytes!")});
  set_again(kShape, "y", {NewInt(1), NewInt(2)}, 1);
  // Concurrent sets, each superseded by a merge naming both; then one superseded twice.
  OpIdList left = set_again(kShape, "y", {NewInt(3)}, 2);
  OpIdList right = set_again(kShape, "y", {NewInt(4)}, 1);
  ops.push_back(MapSet({c++, 0}, "y", NewInt(5), {left[0], right[0]}, kShape));
  OpIdList twice = set_again(kShape, "", {NewStr("v")});
  set_again(kShape, "", {NewStr("w")}, 1);
  ops.back().pred = twice;
  set_again(kShape, "", {NewStr("z")}, 2);
  ops.back().pred = twice;
  // Deleted: the set and the delete are both hidden for good.
  OpIdList gone = set_again(kRoot, "gone", {NewInt(1), NewInt(2)});
  ops.push_back(MapDelete({c++, 0}, "gone", gone));
  // A counter, and an int set that an increment names.
  OpIdList counter = set_again(kRoot, "c", {CounterValue(10)});
  ops.push_back(Increment({c++, 0}, "c", 5, counter));
  OpIdList n = set_again(kRoot, "n", {NewInt(1), NewInt(40)});
  ops.push_back(Increment({c++, 1}, "n", 2, n));
  // The text, and a map key in it.
  OpId after{};
  for (int i = 0; i < 5; i++) {
    ops.push_back(InsertChar({c, 0}, kText, after, std::string(1, static_cast<char>('a' + i))));
    after = {c++, 0};
  }
  ops.push_back(SeqDelete({c++, 1}, kText, {after.counter - 2, 0}, {{after.counter - 2, 0}}));
  set_again(kText, "attr", {NewStr("p"), NewStr("q")}, 2);
  return ops;
}

// The ops of History as a document saves them: in tree order, with successors.
std::vector<Op> Saved(bool with_preds) {
  OpSet set;
  for (const Op& op : History()) Apply(set, op);
  std::vector<Op> ops = set.AllOpsSorted();
  if (!with_preds) {
    for (Op& op : ops) op.pred.clear();
  }
  return ops;
}

// Every read gives the same in both; the loaded one is read first, so that what its reads
// promote is compared too.
void ExpectSameReads(const OpSet& loaded, const OpSet& inserted) {
  EXPECT_EQ(loaded.Len(), inserted.Len());
  const std::vector<Clock> clocks = {Clock(std::vector<uint64_t>(6, 1000)), Clock({999, 0, 999}),
                                     Clock({12, 20, 8}), Clock({4, 0, 0})};
  EXPECT_EQ(DumpReads(loaded, clocks), DumpReads(inserted, clocks));
}

TEST(ColdOps, LoadedReadsAsInsertedOneByOne) {
  for (bool with_preds : {false, true}) {
    SCOPED_TRACE(with_preds ? "with predecessors" : "as saved");
    std::vector<Op> ops = Saved(with_preds);
    OpSet loaded;
    ASSERT_TRUE(LoadAll(loaded, ops));
    OpSet inserted = InsertedOneByOne(ops);
    // Superseded: title 2, x 9, y 3, gone 3, n 2, attr 1. Current: the shape and the text,
    // title, x, "" twice, attr, and y twice, but for the merge naming two predecessors.
    const size_t cold = with_preds ? 28 : 29;
    EXPECT_EQ(loaded.ColdLen(), cold);
    EXPECT_EQ(inserted.ColdLen(), 0u);
    // Ids, current values, values at past clocks and the sorted visit leave the records cold;
    // only the total of the counter at "n" walks the full ops of its key.
    OpSet read = loaded.Clone();
    ExpectSameReads(read, inserted);
    EXPECT_EQ(read.ColdLen(), cold - 2);
    for (const Op& op : ops) EXPECT_EQ(DescribeOp(*loaded.CopyOp(op.id)), DescribeOp(op));
    EXPECT_EQ(loaded.ColdLen(), cold);
    // Handed out, every op is full and reads the same.
    for (const Op& op : ops) EXPECT_EQ(DescribeOp(*loaded.FindOp(op.id)), DescribeOp(op));
    EXPECT_EQ(loaded.ColdLen(), 0u);
    ExpectSameReads(loaded, inserted);
  }
}

struct EditCase {
  const char* what;
  std::function<void(OpSet&)> edit;
};

// Edits of cold ops of every kind, on the ops `ops` of History: each acts on records as on the
// full ops they stand for.
std::vector<EditCase> EditsOfColdOps(const std::vector<Op>& ops) {
  // The shape's "x": its first value and its last, which is visible.
  std::vector<Op> xs;
  std::copy_if(ops.begin(), ops.end(), std::back_inserter(xs),
               [](const Op& op) { return op.obj == kShape && op.key.MapKey() == "x"; });
  EXPECT_EQ(xs.size(), 10u);
  if (xs.size() != 10) return {};
  const OpId first_x = xs.front().id;
  const uint64_t next = 1000;
  return {
      {"a second successor",
       [=](OpSet& s) {
         s.UpdateSucc(first_x, {next, 0});
       }},
      {"a successor of a delete",
       [=, &ops](OpSet& s) {
         for (const Op& op : ops) {
           if (op.action == Action::kDelete && op.succ.empty()) s.UpdateSucc(op.id, {next, 1});
         }
       }},
      {"the op again", [=](OpSet& s) { s.InsertOp(xs.front()); }},
      {"the id again, visible, at another key",
       [=](OpSet& s) { s.InsertOp(MapSet(first_x, "w", NewInt(9), {}, kShape)); }},
      {"the id again, visible, at its key",
       [=](OpSet& s) { s.InsertOp(MapSet(first_x, "x", NewInt(9), {}, kShape)); }},
      {"a new value at a key with cold ones",
       [=](OpSet& s) {
         Apply(s, MapSet({next, 2}, "x", NewInt(9), {xs.back().id}, kShape));
       }},
      {"a value beside a cold current one",
       [=](OpSet& s) {
         Apply(s, MapSet({next, 2}, "x", NewInt(9), {}, kShape));
       }},
      {"a lower value beside a cold current one",
       [=](OpSet& s) {
         Apply(s, MapSet({2, 2}, "x", NewInt(9), {}, kShape));
       }},
      {"a current value deleted",
       [=](OpSet& s) {
         Apply(s, MapDelete({next, 2}, "x", {xs.back().id}, kShape));
       }},
      {"renumbered, keeping the order",
       [=](OpSet& s) {
         s.RenumberActors(std::vector<uint32_t>{0, 2, 3});
       }},
      {"renumbered, reversed",
       [=](OpSet& s) {
         s.RenumberActors(std::vector<uint32_t>{2, 1, 0});
       }},
      {"renumbered past a record",
       [=](OpSet& s) {
         std::vector<uint32_t> wide(70'000);
         std::iota(wide.begin(), wide.end(), 0);
         wide[1] = 69'999;
         wide[69'999] = 1;
         s.RenumberActors(wide);
       }},
      {"renumbered, a writer left out",
       [=](OpSet& s) {
         s.RenumberActors(std::vector<uint32_t>{0, 5});
       }},
      {"cold values superseded and deleted, then dropped again",
       [=](OpSet& s) {
         const OpId set{next, 2}, deleted{next + 1, 2};
         Apply(s, MapSet(set, "x", NewInt(9), {xs.back().id}, kShape));
         Apply(s, MapDelete(deleted, "title", s.VisibleIdsAtKey(kRoot, "title")));
         s.DropOps(std::vector<OpId>{set, deleted});
       }},
      {"reindexed", [](OpSet& s) { s.SortAndReindex(); }},
  };
}

TEST(ColdOps, EditsAfterLoadingActAsOnFullOps) {
  const std::vector<Op> ops = Saved(false);
  for (const EditCase& c : EditsOfColdOps(ops)) {
    SCOPED_TRACE(c.what);
    OpSet loaded, inserted = InsertedOneByOne(ops);
    ASSERT_TRUE(LoadAll(loaded, ops));
    c.edit(loaded);
    c.edit(inserted);
    ExpectSameReads(loaded, inserted);
  }
}

// Map ops stored in full and cooled now and then read as they did, and take the same edits.
TEST(ColdOps, CooledOpsReadAsFullOnes) {
  const std::vector<Op> saved = Saved(true);
  for (size_t every : {1, 3, 7, 1000}) {
    SCOPED_TRACE(every);
    OpSet cooled;
    const std::vector<Op> history = History();
    for (size_t i = 0; i < history.size(); i++) {
      Apply(cooled, history[i]);
      if (i % every == every - 1) cooled.CoolMapOps();
    }
    cooled.CoolMapOps();
    // All but the merge naming two predecessors, and the ops of the text and the counters.
    EXPECT_GE(cooled.ColdLen(), 24u);
    ExpectSameReads(cooled, InsertedOneByOne(saved));
    for (const EditCase& c : EditsOfColdOps(saved)) {
      SCOPED_TRACE(c.what);
      OpSet edited = cooled.Clone(), inserted = InsertedOneByOne(saved);
      c.edit(edited);
      c.edit(inserted);
      edited.CoolMapOps();
      ExpectSameReads(edited, inserted);
    }
  }
}

// A long session of sets, deletes and concurrent values over a few objects, cooled after every
// few ops: records are rewritten many times over.
TEST(ColdOps, ALongCooledSessionReadsAsFull) {
  std::mt19937 rng(7);
  OpSet made, cooled, full;
  std::vector<Op> ops = {MakeObject({1, 0}, "a", ObjType::kMap),
                         MakeObject({2, 0}, "b", ObjType::kMap)};
  for (const Op& op : ops) Apply(made, op);
  const ObjId objs[] = {kRoot, kShape, ObjId{{2, 0}}};
  for (uint64_t c = 3; c < 15'000; c++) {
    const ObjId obj = objs[rng() % 3];
    const std::string key(1, static_cast<char>('p' + rng() % 5));
    const OpId id{c, static_cast<uint32_t>(rng() % 3)};
    // Each writer mostly sees the others' values; now and then it sees none, or deletes.
    OpIdList pred = rng() % 8 == 0 ? OpIdList{} : made.VisibleIdsAtKey(obj, key);
    ops.push_back(rng() % 10 == 0 ? MapDelete(id, key, pred, obj)
                                  : MapSet(id, key, NewInt(static_cast<int64_t>(c)), pred, obj));
    Apply(made, ops.back());
  }
  // Delivered out of order, as the ops of writers apart arrive: every 40th comes a few thousand
  // later, when ops above it at its key are records already, and goes among or before them.
  std::vector<std::pair<size_t, Op>> arriving;
  for (size_t i = 0; i < ops.size(); i++) {
    arriving.emplace_back(i + (i > 2 && i % 40 == 0 ? 2'500 : 0), ops[i]);
  }
  std::stable_sort(arriving.begin(), arriving.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < ops.size(); i++) ops[i] = std::move(arriving[i].second);
  for (size_t i = 0; i < ops.size(); i++) {
    Apply(full, ops[i]);
    Apply(cooled, ops[i]);
    // The first few thousand in one go, as a large first commit makes them: the arena gives
    // back what they took.
    if (i > 3'000 && rng() % 20 == 0) cooled.CoolMapOps();
  }
  cooled.CoolMapOps();
  EXPECT_GT(cooled.ColdLen(), ops.size() / 2);
  EXPECT_EQ(DescribeOps(cooled.AllOpsSorted()), DescribeOps(full.AllOpsSorted()));
  const std::vector<Clock> clocks = {Clock({5'000, 5'000, 5'000}), Clock({10'000, 0, 2'000})};
  EXPECT_EQ(DumpReads(cooled.Clone(), clocks), DumpReads(full, clocks));
}

// A counter's total walks back from the increment that wins through its predecessors to the value
// it started from, and on through that value's successors: a cold start is walked alike. Here
// one increment is missing from the successors of the value it names, as in a damaged document.
TEST(ColdOps, ACounterTotalWalksThroughColdValues) {
  const OpId start{1, 0}, first{2, 0}, unrecorded{2, 1}, last{3, 0};
  std::vector<Op> ops = {MapSet(start, "n", NewInt(5)), Increment(first, "n", 2, {start}),
                         Increment(unrecorded, "n", 3, {start}),
                         Increment(last, "n", 4, {first, unrecorded})};
  ops[0].succ = {first};
  ops[1].succ = {last};
  ops[2].succ = {last};
  std::sort(ops.begin(), ops.end(), OpLess);
  OpSet loaded;
  ASSERT_TRUE(LoadAll(loaded, ops));
  EXPECT_EQ(loaded.ColdLen(), 1u);
  ExpectSameReads(loaded, InsertedOneByOne(ops));
}

// A cold op's id held by any other op makes the load fall back, as a compact one's does.
TEST(ColdOps, RepeatedIdsRefuseTheLoad) {
  std::vector<Op> ops = Saved(false);
  auto x = std::find_if(ops.begin(), ops.end(),
                        [](const Op& op) { return op.obj == kShape && op.key.MapKey() == "x"; });
  ASSERT_NE(x, ops.end());
  const Op cold = *x;
  struct Case {
    const char* what;
    Op again;
  };
  Op text_char = InsertChar(cold.id, kText, {}, "q");
  Op visible = MapSet(cold.id, "zz", NewInt(1), {}, kShape);
  Op cold_elsewhere = cold;
  cold_elsewhere.key = Key::Map("zz");
  const Case cases[] = {
      {"a compact op", text_char}, {"a full op", visible}, {"another cold op", cold_elsewhere}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Op> with = ops;
    with.push_back(c.again);
    std::stable_sort(with.begin(), with.end(), OpLess);
    OpSet loaded;
    EXPECT_FALSE(LoadAll(loaded, with));
  }
}

// A key that ends one object's records and begins the next one's is read in each apart.
TEST(ColdOps, AKeySharedByTwoObjectsReadsApart) {
  const ObjId other{{2, 0}};
  std::vector<Op> ops = {MakeObject({1, 0}, "shape", ObjType::kMap),
                         MakeObject({2, 0}, "other", ObjType::kMap)};
  auto set = [&](uint64_t counter, ObjId obj, const char* key, OpIdList pred) {
    ops.push_back(MapSet({counter, 0}, key, NewInt(static_cast<int64_t>(counter)), pred, obj));
  };
  set(3, kShape, "a", {});
  set(4, kShape, "y", {});
  set(5, kShape, "y", {{4, 0}});
  set(6, other, "y", {});
  set(7, other, "y", {{6, 0}});
  set(8, other, "z", {});
  OpSet applied;
  for (const Op& op : ops) Apply(applied, op);
  std::vector<Op> saved = applied.AllOpsSorted();
  OpSet loaded;
  ASSERT_TRUE(LoadAll(loaded, saved));
  EXPECT_EQ(loaded.ColdLen(), saved.size());
  EXPECT_EQ(loaded.Get(kShape, types::MapProp("y"))->value.String(), "5");
  EXPECT_EQ(loaded.Get(other, types::MapProp("y"))->value.String(), "7");
  ExpectSameReads(loaded, InsertedOneByOne(saved));
}

// Ops out of tree order are kept full, and read the same.
TEST(ColdOps, OutOfOrderOpsStayFull) {
  std::vector<Op> ops = Saved(false);
  std::vector<Op> reversed(ops.rbegin(), ops.rend());
  std::vector<Op> objects_apart = ops;
  // The root's ops after the shape's: the root's second run of ops comes after another tree's.
  std::stable_partition(objects_apart.begin(), objects_apart.end(), [](const Op& op) {
    return op.obj == kShape || op.key.MapKey() == "title";
  });
  for (const auto& order : {reversed, objects_apart}) {
    OpSet loaded;
    ASSERT_TRUE(LoadAll(loaded, order));
    EXPECT_LT(loaded.ColdLen(), 29u);
    ExpectSameReads(loaded, InsertedOneByOne(ops));
  }
}

}  // namespace
}  // namespace tavry::crdt::opset
