// An op set visits its ops in tree order whatever edits come between visits: a text loaded in
// tree order or typed, then edited at random places by several writers (inserts, deletes, values
// too long to keep compactly, records promoted), copied now and then, and visited after any of
// them. Every visit must equal a sort of every op.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "crdt/opset/compact_op.h"
#include "crdt/opset/op_set.h"
#include "crdt/opset/test_ops.h"

namespace {

using tavry::crdt::opset::CompactOp;
using tavry::crdt::opset::ObjId;
using tavry::crdt::opset::ObjType;
using tavry::crdt::opset::Op;
using tavry::crdt::opset::OpId;
using tavry::crdt::opset::OpLess;
using tavry::crdt::opset::OpSet;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  OpSet set;
  std::vector<Op> first_ops;
  const size_t first = in.ConsumeIntegralInRange<size_t>(1, kMaxFirst);
  if (in.ConsumeBool()) {
    first_ops = LoadedHistory(in, first);
    size_t next = 0;
    Check(set.LoadDistinctOps([&](Op& op) {
      if (next == first_ops.size()) return false;
      op = first_ops[next++];
      return true;
    }));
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
    text_ops.emplace_back(op.key.elem_id, op.id);
    if (op.insert) elems.push_back(op.id);
  }
  std::sort(text_ops.begin(), text_ops.end());
  // Writers 0 to 2 each number their ops on from the same counter, so equal counters meet.
  uint64_t counters[3] = {2 + 2 * first, 2 + 2 * first, 2 + 2 * first};
  auto visit_and_check = [&] {
    std::vector<OpId> want = {OpId{1, 0}};  // the text's own op, in the root map, comes first
    for (const auto& [elem, id] : text_ops) want.push_back(id);
    std::vector<OpId> got;
    set.ForEachOpSorted([&](const Op& op) { got.push_back(op.id); },
                        [&](const CompactOp& c, ObjId) { got.push_back(c.Id()); });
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
    std::pair<OpId, OpId> key(op.key.elem_id, op.id);
    text_ops.insert(std::upper_bound(text_ops.begin(), text_ops.end(), key), key);
    if (op.insert) elems.push_back(op.id);
  }
  visit_and_check();
  return 0;
}
