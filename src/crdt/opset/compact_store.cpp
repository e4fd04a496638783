#include "crdt/opset/compact_store.h"

#include <limits>

namespace tavry::crdt::opset {
namespace {

// The step from `from` to `to`, when it fits a phase.
bool StepOf(uint32_t from, uint32_t to, int32_t& step) {
  int64_t d = int64_t{to} - int64_t{from};
  if (d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  step = static_cast<int32_t>(d);
  return true;
}

uint32_t Stepped(uint32_t base, uint32_t m, int32_t step) {
  return static_cast<uint32_t>(int64_t{base} + int64_t{m} * step);
}

// Whether the counters `a` and `b` may be in one phase.
bool SameSide(uint32_t a, uint32_t b) { return (a == 0) == (b == 0); }

}  // namespace

CompactOp CompactStore::Phase::At(uint32_t m, const Tail& tail) const {
  CompactOp op;
  op.counter_ = Stepped(id_counter, m, id_step);
  op.key_counter_ = Stepped(key_counter, m, key_step);
  op.succ_counter_ = tail.succ_counter;
  op.text_ = tail.text;
  op.actor_ = id_actor;
  op.key_actor_ = key_actor;
  op.succ_actor_ = tail.succ_actor;
  op.flags_ = tail.flags;
  return op;
}

bool CompactStore::Phase::Predicts(uint32_t m, const CompactOp& op) const {
  // Worked in 64 bits: a step that would leave the 32-bit range predicts no record.
  return op.actor_ == id_actor && op.key_actor_ == key_actor &&
         SameSide(id_counter, op.counter_) && SameSide(key_counter, op.key_counter_) &&
         int64_t{id_counter} + int64_t{m} * id_step == op.counter_ &&
         int64_t{key_counter} + int64_t{m} * key_step == op.key_counter_;
}

bool CompactStore::Phase::TakeSteps(const CompactOp& op) {
  return op.actor_ == id_actor && op.key_actor_ == key_actor &&
         SameSide(id_counter, op.counter_) && SameSide(key_counter, op.key_counter_) &&
         StepOf(id_counter, op.counter_, id_step) && StepOf(key_counter, op.key_counter_, key_step);
}

CompactStore::Chunk::Chunk(uint32_t capacity)
    : capacity(capacity),
      tails(std::make_unique_for_overwrite<Tail[]>(capacity)),
      hints(std::make_unique<uint16_t[]>(capacity >> kGroupBits)) {
  std::fill_n(hints.get(), capacity >> kGroupBits, kNoHint);
}

CompactStore::Chunk CompactStore::Chunk::Copy(uint32_t used) const {
  Chunk copy(capacity);
  std::copy_n(tails.get(), used, copy.tails.get());
  std::copy_n(hints.get(), capacity >> kGroupBits, copy.hints.get());
  copy.slots = slots;
  return copy;
}

uint32_t CompactStore::Chunk::RunOf(uint32_t offset) const {
  uint32_t group = offset >> kGroupBits;
  uint32_t lo = hints[group];
  size_t hi = slots.size();
  // Runs after the one holding the next group's first record start past `offset`.
  if (group + 1 < capacity >> kGroupBits && hints[group + 1] != kNoHint) {
    hi = std::min<size_t>(hi, size_t{hints[group + 1]} + 2);
  }
  auto it = std::upper_bound(slots.begin() + lo, slots.begin() + static_cast<ptrdiff_t>(hi),
                             offset, [](uint32_t o, const Slot& s) { return o < s.start; });
  auto s = static_cast<uint32_t>(it - slots.begin() - 1);
  return (slots[s].shape & kSecond) != 0 ? s - 1 : s;
}

CompactOp CompactStore::Chunk::At(uint32_t offset) const {
  uint32_t s = RunOf(offset);
  uint32_t k = offset - slots[s].start;
  if ((slots[s].shape & kTwoPhases) == 0) return slots[s].phase.At(k, tails[offset]);
  return slots[s + (k & 1)].phase.At(k >> 1, tails[offset]);
}

void CompactStore::Chunk::Add(uint32_t offset, const CompactOp& op) {
  tails[offset] = Tail{op.text_, op.succ_counter_, op.succ_actor_, op.flags_};
  if (slots.empty() || !Extend(offset, op)) {
    Phase phase{op.counter_, op.key_counter_, 0, 0, op.actor_, op.key_actor_};
    slots.push_back(Slot{phase, static_cast<uint16_t>(offset), 0});
  }
  if ((offset & ((1u << kGroupBits) - 1)) == 0) {
    auto s = static_cast<uint32_t>(slots.size() - 1);
    hints[offset >> kGroupBits] = static_cast<uint16_t>((slots[s].shape & kSecond) != 0 ? s - 1 : s);
  }
}

bool CompactStore::Chunk::Extend(uint32_t offset, const CompactOp& op) {
  auto first = static_cast<uint32_t>(slots.size() - 1);
  if ((slots[first].shape & kSecond) != 0) first--;
  Slot& run = slots[first];
  uint32_t k = offset - run.start;
  bool two = (run.shape & kTwoPhases) != 0;
  Slot& slot = two ? slots[first + (k & 1)] : run;
  uint32_t m = two ? k >> 1 : k;
  if (m == 1 && (slot.shape & kStepped) == 0) {
    if (!slot.phase.TakeSteps(op)) return false;
    slot.shape |= kStepped;
    return true;
  }
  if (slot.phase.Predicts(m, op)) return true;
  if (two || k != 2) return false;
  // Two records that did not step alike with a third: the run may alternate between two
  // phases, as an insert and a delete do in tree order.
  Phase even = run.phase;
  Phase odd{Stepped(even.id_counter, 1, even.id_step), Stepped(even.key_counter, 1, even.key_step),
            0, 0, even.id_actor, even.key_actor};
  if (!even.TakeSteps(op)) return false;
  uint16_t start = run.start;
  run.phase = even;
  run.shape |= kTwoPhases;
  slots.push_back(Slot{odd, start, kSecond});
  return true;
}

CompactStore CompactStore::Copy() const {
  CompactStore copy;
  for (size_t c = 0; c < chunks_.size(); c++) copy.chunks_.push_back(chunks_[c].Copy(UsedIn(c)));
  copy.free_ = free_;
  copy.size_ = size_;
  return copy;
}

uint32_t CompactStore::Add(const CompactOp& op) {
  if (free_ == 0) {
    // A full chunk gets no more runs.
    if (!chunks_.empty()) chunks_.back().slots.shrink_to_fit();
    chunks_.emplace_back(ChunkSizeAt(size_));
    free_ = chunks_.back().capacity;
  }
  Chunk& chunk = chunks_.back();
  chunk.Add(chunk.capacity - free_, op);
  free_--;
  return size_++;
}

CompactOp CompactStore::operator[](uint32_t i) const { return chunks_[ChunkOf(i)].At(OffsetOf(i)); }

OpId CompactStore::Id(uint32_t i) const { return (*this)[i].Id(); }

void CompactStore::SetSucc(uint32_t i, OpId succ) {
  Tail& tail = TailAt(i);
  tail.succ_counter = static_cast<uint32_t>(succ.counter);
  tail.succ_actor = static_cast<uint16_t>(succ.actor_idx);
  tail.flags |= CompactOp::kHasSucc;
}

void CompactStore::SetPromoted(uint32_t i) {
  Tail& tail = TailAt(i);
  tail.flags = static_cast<uint8_t>((tail.flags | CompactOp::kPromoted) & ~CompactOp::kHasSucc);
}

size_t CompactStore::Runs() const {
  size_t runs = 0;
  for (const Chunk& chunk : chunks_) {
    for (const Slot& slot : chunk.slots) runs += (slot.shape & kSecond) == 0;
  }
  return runs;
}

}  // namespace tavry::crdt::opset
