// HeldOps: the ops of an op set held by reference, gathered in one sorted visit, for passes that
// need every op in another order (by author, by id) without a copy of each: a long history has a
// million ops, and a full Op is over a hundred bytes. A compact or cold op, which the visit hands
// on as a value, is kept in a store of its own. Internal to the document package.
//
//   HeldOps held;
//   std::vector<HeldOps::Held> ops;
//   set.ForEachOpSorted([&](const Op& op) { ops.push_back(held.Hold(op)); },
//                       [&](const CompactOp& c, ObjId obj) { ops.push_back(held.Hold(c, obj)); },
//                       [&](const Op& op) { ops.push_back(held.HoldCopy(op)); });
//   held.Assign(ops[0], scratch);   // the op itself, in `scratch`
//
// A Held stays valid while the op set it came from does not change, and while its HeldOps lives.
#ifndef TAVRY_CRDT_HELD_OPS_H_
#define TAVRY_CRDT_HELD_OPS_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/panic.h"
#include "base/radix_sort.h"
#include "crdt/doc_types.h"
#include "crdt/opset/cold_store.h"
#include "crdt/opset/compact_store.h"
#include "crdt/opset/op.h"

namespace tavry::crdt {

class HeldOps {
 public:
  struct Held {
    OpId id;
    const opset::Op* op = nullptr;  // null for a compact or cold op
    uint32_t obj = 0;               // one past the index of such an op's object in `objs_`
    uint32_t index = 0;             // its index in `compacts_`, or kCold and its index in `colds_`
  };

  Held Hold(const opset::Op& op) { return {op.id, &op}; }
  Held Hold(const opset::CompactOp& op, ObjId obj) {
    return {op.Id(), nullptr, ObjSlot(obj), Checked(compacts_.Add(op))};
  }
  // An op valid for the call only, as a cold record where one holds it, else copied.
  Held HoldCopy(const opset::Op& op) {
    const uint32_t at = colds_.Size();
    if (colds_.Append(op, /*after_last=*/false)) {
      return {op.id, nullptr, ObjSlot(op.obj), kCold | Checked(at)};
    }
    return Hold(copies_.emplace_back(op));
  }

  static bool IsCompact(const Held& held) {
    return held.op == nullptr && (held.index & kCold) == 0;
  }
  // REQUIRES: IsCompact(held).
  opset::CompactOp CompactOf(const Held& held) const { return compacts_[held.index]; }
  ObjId ObjOf(const Held& held) const { return held.op ? held.op->obj : objs_[held.obj - 1]; }
  // Makes `out` the op `held` stands for, keeping the storage of its lists and strings.
  void Assign(const Held& held, opset::Op& out) const {
    if (held.op != nullptr) {
      out = *held.op;
    } else if (IsCompact(held)) {
      opset::AssignOp(CompactOf(held), objs_[held.obj - 1], out);
    } else {
      colds_.Assign(held.index & ~kCold, objs_[held.obj - 1], out);
    }
  }

 private:
  static constexpr uint32_t kCold = uint32_t{1} << 31;

  // The sorted visit gives an object's ops together: one entry serves them all.
  uint32_t ObjSlot(ObjId obj) {
    if (objs_.empty() || objs_.back() != obj) objs_.push_back(obj);
    return static_cast<uint32_t>(objs_.size());
  }
  static uint32_t Checked(uint32_t index) {
    if ((index & kCold) != 0) throw base::Panic("HeldOps: too many ops");
    return index;
  }

  std::vector<ObjId> objs_;
  opset::CompactStore compacts_;
  opset::ColdStore colds_;
  std::deque<opset::Op> copies_;  // never move, so held ops may point at them
};

// Ids by actor, then counter: the order in which one actor's ops lie together.
inline bool ByActorThenCounter(OpId a, OpId b) {
  return a.actor_idx != b.actor_idx ? a.actor_idx < b.actor_idx : a.counter < b.counter;
}

// Sorts `values` stably by the id `id_of` gives each: in OpId order (by counter, then actor) or,
// with `by_actor`, by actor, then counter. A long list is sorted by radix where its ids pack
// into 64 bits.
template <typename T, typename IdOf>
void SortByOpId(std::vector<T>& values, IdOf id_of, bool by_actor = false) {
  constexpr size_t kRadixFrom = 256;  // a radix sort pays from this many values on
  uint64_t counters = 0;
  uint32_t actors = 0;
  for (const T& v : values) {
    counters |= id_of(v).counter;
    actors |= id_of(v).actor_idx;
  }
  const int counter_bits = std::bit_width(counters), actor_bits = std::bit_width(actors);
  if (values.size() < kRadixFrom || counter_bits + actor_bits >= 64) {
    std::stable_sort(values.begin(), values.end(), [&](const T& a, const T& b) {
      OpId x = id_of(a), y = id_of(b);
      return by_actor ? ByActorThenCounter(x, y) : x < y;
    });
    return;
  }
  base::RadixSort(values, 0, counter_bits + actor_bits, [&](const T& v) {
    OpId id = id_of(v);
    return by_actor ? uint64_t{id.actor_idx} << counter_bits | id.counter
                    : id.counter << actor_bits | id.actor_idx;
  });
}

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_HELD_OPS_H_
