// An op set visits its ops in tree order whatever edits come between visits: a text loaded in
// tree order or typed, then edited at random places by several writers (inserts, deletes, values
// too long to keep compactly, records promoted), copied now and then, and visited after any of
// them. Every visit must equal a sort of every op.
//
// An input that starts with 'M' makes map ops instead: a history of sets (of every type of
// value), concurrent sets, merges, deletes, increments and nested maps by three writers, loaded
// as a document loads it (its superseded ops kept cold) and inserted op by op. Edited alike
// (successors, ids arriving again, new values, renumbered writers, copies, ops handed out), the
// two must give the same reads (testing::DumpReads) after every step.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "crdt/opset/compact_op.h"
#include "crdt/opset/op_set.h"
#include "crdt/opset/ops_test_util.h"

namespace {

using tavry::crdt::opset::Clock;
using tavry::crdt::opset::CompactOp;
using tavry::crdt::opset::ObjId;
using tavry::crdt::opset::ObjType;
using tavry::crdt::opset::Op;
using tavry::crdt::opset::OpId;
using tavry::crdt::opset::OpLess;
using tavry::crdt::opset::OpSet;
using tavry::crdt::opset::OpValue;
using tavry::crdt::types::ScalarType;
using tavry::crdt::types::ScalarValue;
using namespace tavry::crdt::opset::testing;

constexpr ObjId kText{{1, 0}};
// Bounds that keep each input fast: every visit is checked against every op.
constexpr size_t kMaxFirst = 600;
constexpr int kMaxSteps = 400;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The ops of a history typed mostly in order with some characters deleted, as a saved document
// holds them: in tree order, deletes named as successors and naming no predecessor.
std::vector<Op> LoadedHistory(FuzzedDataProvider& in, size_t inserts) {
  std::vector<Op> ops = {MakeObject({1, 0}, "t", ObjType::kText)};
  for (size_t i = 0; i < inserts; i++) {
    OpId after = i == 0 ? OpId{} : ops.back().id;
    if (i > 0 && in.ConsumeIntegralInRange(0, 7) == 0) {
      after = ops[1 + in.ConsumeIntegralInRange<size_t>(0, i - 1)].id;
    }
    ops.push_back(InsertChar({2 + i, 0}, kText, after, "x"));
  }
  const size_t deletes = in.ConsumeIntegralInRange<size_t>(0, inserts);
  for (size_t d = 0; d < deletes; d++) {
    size_t elem = 1 + in.ConsumeIntegralInRange<size_t>(0, inserts - 1);
    OpId id{2 + inserts + d, 0};
    ops.push_back(SeqDelete(id, kText, ops[elem].id, {}));
    ops[elem].succ.push_back(id);
  }
  std::sort(ops.begin(), ops.end(), OpLess);
  return ops;
}

constexpr int kMaxMapOps = 64;
constexpr int kMaxMapEdits = 24;

ScalarValue PickValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return ScalarValue{};
    case 1:
      return tavry::crdt::types::NewBool(in.ConsumeBool());
    case 2:
      return tavry::crdt::types::NewInt(in.ConsumeIntegral<int64_t>());
    case 3:
      return tavry::crdt::types::NewUint(in.ConsumeIntegral<uint64_t>());
    case 4:
      return tavry::crdt::types::NewFloat64(in.ConsumeBool() ? -0.0
                                                             : in.ConsumeFloatingPoint<double>());
    case 5:
      return tavry::crdt::types::NewTimestamp(in.ConsumeIntegral<int64_t>());
    case 6:
      return tavry::crdt::types::NewBytes(in.ConsumeBytes<uint8_t>(in.ConsumeIntegral<uint8_t>()));
    case 7:
      return CounterValue(in.ConsumeIntegral<int8_t>());
    default:
      return tavry::crdt::types::NewStr(in.ConsumeRandomLengthString(24));
  }
}

// A new op at a key of `obj`, superseding some of the key's visible values.
Op NewMapOp(FuzzedDataProvider& in, const OpSet& set, OpId id, ObjId obj) {
  static const char* const kMapKeys[] = {"", "a", "b", "a key longer than most"};
  std::string key = kMapKeys[in.ConsumeIntegralInRange<size_t>(0, 3)];
  tavry::crdt::opset::OpIdList pred;
  for (const OpValue& v : set.GetAll(obj, tavry::crdt::types::MapProp(key))) {
    if (in.ConsumeIntegralInRange(0, 3) != 0) pred.push_back(v.id);
  }
  const int kind = in.ConsumeIntegralInRange(0, 9);
  if (kind == 0) return MapDelete(id, key, pred, obj);
  Op op = MapSet(id, key, PickValue(in), pred, obj);
  if (kind == 1) {
    op = Increment(id, key, in.ConsumeIntegral<int8_t>(), pred);
    op.obj = obj;
  } else if (kind == 2) {
    op = MakeObject(id, key, ObjType::kMap, obj);
    op.pred = pred;
  }
  return op;
}

void FuzzMaps(FuzzedDataProvider& in) {
  OpSet direct;
  std::vector<ObjId> objs = {kRoot};
  uint64_t counters[3] = {1, 1, 1};
  const int history = in.ConsumeIntegralInRange(1, kMaxMapOps);
  for (int i = 0; i < history && in.remaining_bytes() > 0; i++) {
    const auto writer = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      counters[writer] = std::max({counters[0], counters[1], counters[2]});  // writers meet
    }
    OpId id{counters[writer]++, writer};
    Op op = NewMapOp(in, direct, id, objs[in.ConsumeIntegralInRange<size_t>(0, objs.size() - 1)]);
    if (op.action == tavry::crdt::opset::Action::kMakeMap) objs.push_back(ObjId{op.id});
    Apply(direct, op);
  }
  std::vector<Op> saved = direct.AllOpsSorted();
  if (in.ConsumeBool()) {
    for (Op& op : saved) op.pred.clear();  // as a saved document holds them
  }
  OpSet loaded, inserted;
  Check(LoadAll(loaded, saved));
  for (const Op& op : saved) inserted.InsertOp(op);
  auto check = [&] {
    const uint64_t top = inserted.MaxOp();
    const std::vector<Clock> clocks = {Clock({top, top, top, top}),
                                       Clock({top / 2, top, top / 3, top})};
    Check(loaded.Len() == inserted.Len());
    Check(DumpReads(loaded, clocks) == DumpReads(inserted, clocks));
  };
  check();
  // Each a permutation of every actor index in use (0 to 3, and 70,000 once swapped in): one
  // beyond what a record holds.
  static const std::vector<std::vector<uint32_t>> kRenumberings = [] {
    std::vector<uint32_t> wide(70'001);
    std::iota(wide.begin(), wide.end(), 0);
    std::swap(wide[1], wide[70'000]);
    return std::vector<std::vector<uint32_t>>{
        {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {0, 2, 3, 1}, wide};
  }();
  for (int step = 0; step < kMaxMapEdits && in.remaining_bytes() > 0; step++) {
    std::vector<Op> ops = inserted.AllOpsSorted();
    const Op& some = ops[in.ConsumeIntegralInRange<size_t>(0, ops.size() - 1)];
    OpId fresh{inserted.MaxOp() + 1, in.ConsumeIntegralInRange<uint32_t>(0, 3)};
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0:
        loaded.UpdateSucc(some.id, fresh);
        inserted.UpdateSucc(some.id, fresh);
        break;
      case 1: {
        Op again = NewMapOp(in, inserted, some.id, some.obj);
        loaded.InsertOp(again);
        inserted.InsertOp(again);
        break;
      }
      case 2: {
        Op op = NewMapOp(in, inserted, fresh, some.obj);
        Apply(loaded, op);
        Apply(inserted, op);
        break;
      }
      case 3:
        Check(loaded.FindOp(some.id) != nullptr);
        break;
      case 4:
        loaded = loaded.Clone();
        break;
      case 5: {
        const auto& to = kRenumberings[in.ConsumeIntegralInRange<size_t>(0, 4)];
        loaded.RenumberActors(to);
        inserted.RenumberActors(to);
        break;
      }
      default:
        check();
    }
  }
  check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 'M') {
    FuzzedDataProvider maps(data + 1, size - 1);
    FuzzMaps(maps);
    return 0;
  }
  FuzzedDataProvider in(data, size);
  OpSet set;
  std::vector<Op> first_ops;
  const size_t first = in.ConsumeIntegralInRange<size_t>(1, kMaxFirst);
  if (in.ConsumeBool()) {
    first_ops = LoadedHistory(in, first);
    Check(LoadAll(set, first_ops));
  } else {
    first_ops = {MakeObject({1, 0}, "t", ObjType::kText)};
    Apply(set, first_ops.back());
    for (size_t i = 0; i < first; i++) {
      OpId after = i == 0 ? OpId{} : first_ops.back().id;
      first_ops.push_back(InsertChar({2 + i, 0}, kText, after, "x"));
      Apply(set, first_ops.back());
    }
  }
  // The text's ops by tree order's key, sorted: the element each follows or deletes, then its
  // id.
  std::vector<std::pair<OpId, OpId>> text_ops;
  std::vector<OpId> elems;
  for (const Op& op : first_ops) {
    if (op.obj != kText) continue;
    text_ops.emplace_back(op.key.ElemId(), op.id);
    if (op.insert) elems.push_back(op.id);
  }
  std::sort(text_ops.begin(), text_ops.end());
  // Writers 0 to 2 each number their ops on from the same counter, so equal counters meet.
  uint64_t counters[3] = {2 + 2 * first, 2 + 2 * first, 2 + 2 * first};
  auto visit_and_check = [&] {
    std::vector<OpId> want = {OpId{1, 0}};  // the text's own op, in the root map, comes first
    for (const auto& [elem, id] : text_ops) want.push_back(id);
    std::vector<OpId> got;
    auto full = [&](const Op& op) { got.push_back(op.id); };
    set.ForEachOpSorted(
        full, [&](const CompactOp& c, ObjId) { got.push_back(c.Id()); }, full);
    Check(got == want);
  };
  auto pick = [&] { return elems[in.ConsumeIntegralInRange<size_t>(0, elems.size() - 1)]; };
  for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; step++) {
    const auto writer = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    OpId id{counters[writer]++, writer};
    Op op;
    const int pick_edit = in.ConsumeIntegralInRange(0, 39);
    if (pick_edit < 18) {
      op = InsertChar(id, kText, pick(), "y");
    } else if (pick_edit < 22) {
      op = InsertChar(id, kText, pick(), "a value too long to keep compactly");
    } else if (pick_edit < 32) {
      OpId elem = pick();
      op = SeqDelete(id, kText, elem, {elem});
    } else {
      if (pick_edit < 35) {
        set.FindOp(pick());  // promotes a compact record to a full op
      } else if (pick_edit == 35) {
        set = set.Clone();
      } else {
        visit_and_check();
      }
      continue;
    }
    Apply(set, op);
    std::pair<OpId, OpId> key(op.key.ElemId(), op.id);
    text_ops.insert(std::upper_bound(text_ops.begin(), text_ops.end(), key), key);
    if (op.insert) elems.push_back(op.id);
  }
  visit_and_check();
  return 0;
}
