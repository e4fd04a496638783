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

// Whether the counters `a` and `b` may be in one phase.
bool SameSide(uint32_t a, uint32_t b) { return (a == 0) == (b == 0); }

}  // namespace

bool CompactStore::Phase::Predicts(uint32_t m, const CompactOp& op) const {
  // Worked in 64 bits: a step that would leave the 32-bit range predicts no record.
  return op.actor_ == id_actor && op.key_actor_ == key_actor && SameSide(id_counter, op.counter_) &&
         SameSide(key_counter, op.key_counter_) &&
         int64_t{id_counter} + int64_t{m} * id_step == op.counter_ &&
         int64_t{key_counter} + int64_t{m} * key_step == op.key_counter_;
}

bool CompactStore::Phase::TakeSteps(const CompactOp& op) {
  return op.actor_ == id_actor && op.key_actor_ == key_actor && SameSide(id_counter, op.counter_) &&
         SameSide(key_counter, op.key_counter_) && StepOf(id_counter, op.counter_, id_step) &&
         StepOf(key_counter, op.key_counter_, key_step);
}

CompactStore::Chunk::Chunk(uint32_t capacity)
    : capacity(capacity), tails(std::make_unique_for_overwrite<Tail[]>(capacity)) {
  // Typing makes runs of a few dozen records: most chunks need no more slots than this.
  slots.reserve(capacity / 16);
}

CompactStore::Chunk CompactStore::Chunk::Copy(uint32_t used) const {
  Chunk copy(capacity);
  std::copy_n(tails.get(), used, copy.tails.get());
  copy.slots = std::vector<Slot>(slots.begin(), slots.end());  // no room to spare
  return copy;
}

void CompactStore::Chunk::Add(uint32_t offset, const CompactOp& op, Next& next) {
  if (slots.empty() || !Extend(offset, op, next)) {
    Phase phase{op.counter_, op.key_counter_, 0, 0, op.actor_, op.key_actor_};
    next = Next{};
    next.run_first = static_cast<uint16_t>(slots.size());
    slots.push_back(Slot{phase, static_cast<uint16_t>(offset), 0});
  }
  tails[offset] = Tail::Of(op, next.run_first);
}

namespace {

// What a phase predicts for its record after `op`, which has just given it its steps.
template <typename Predicted, typename Phase>
void PredictAfter(const CompactOp& op, const Phase& phase, Predicted& p) {
  OpId id = op.Id(), key = op.KeyElem();
  p.id = static_cast<int64_t>(id.counter) + phase.id_step;
  p.key = static_cast<int64_t>(key.counter) + phase.key_step;
  p.id_step = phase.id_step;
  p.key_step = phase.key_step;
  p.actor = phase.id_actor;
  p.key_actor = phase.key_actor;
}

}  // namespace

bool CompactStore::Chunk::Extend(uint32_t offset, const CompactOp& op, Next& next) {
  auto first = static_cast<uint32_t>(slots.size() - 1);
  if ((slots[first].shape & kSecond) != 0) first--;
  Slot& run = slots[first];
  uint32_t k = offset - run.start;
  bool two = (run.shape & kTwoPhases) != 0;
  Slot& slot = two ? slots[first + (k & 1)] : run;
  uint32_t m = two ? k >> 1 : k;
  if (m == 1 && (slot.shape & kStepped) == 0) {
    if (slot.phase.TakeSteps(op)) {
      slot.shape |= kStepped;
      PredictAfter(op, slot.phase, next.phases[two ? k & 1 : 0]);
      next.at = static_cast<uint8_t>(two ? (k + 1) & 1 : 0);
      return true;
    }
    if (two) return false;
    // A second record that does not step from the first may begin the run's second phase: a
    // delete by another writer than the insert before it, as a text edited in many sessions
    // holds in tree order.
    run.shape |= kTwoPhases;
    slots.push_back(Slot{Phase{op.counter_, op.key_counter_, 0, 0, op.actor_, op.key_actor_},
                         run.start, kSecond});
    next.phases[0] = next.phases[1] = Next::Prediction{};
    next.two = 1;
    next.at = 0;
    return true;
  }
  if (slot.phase.Predicts(m, op)) {
    // Only a counter of 0, which the quick path leaves alone, comes here.
    next = Predict(offset);
    return true;
  }
  if (two || k != 2) return false;
  // Two records that did not step alike with a third: the run may alternate between two
  // phases, as an insert and a delete do in tree order.
  Phase even = run.phase;
  Phase odd{Phase::Stepped(even.id_counter, 1, even.id_step),
            Phase::Stepped(even.key_counter, 1, even.key_step),
            0,
            0,
            even.id_actor,
            even.key_actor};
  if (!even.TakeSteps(op)) return false;
  uint16_t start = run.start;
  run.phase = even;
  run.shape |= kTwoPhases;
  slots.push_back(Slot{odd, start, kSecond});
  // The next record is the second phase's second, which gives it its steps.
  PredictAfter(op, even, next.phases[0]);
  next.phases[1] = Next::Prediction{};
  next.two = 1;
  next.at = 1;
  return true;
}

CompactStore::Next CompactStore::Chunk::Predict(uint32_t offset) const {
  auto first = static_cast<uint32_t>(slots.size() - 1);
  if ((slots[first].shape & kSecond) != 0) first--;
  const Slot& run = slots[first];
  Next next;
  next.two = (run.shape & kTwoPhases) != 0 ? 1 : 0;
  next.run_first = static_cast<uint16_t>(first);
  uint32_t n = offset + 1 - run.start;  // the run's records so far
  // The phases take records by turns, the first phase first.
  next.at = static_cast<uint8_t>(n & next.two);
  for (uint32_t ph = 0; ph <= next.two; ph++) {
    const Slot& slot = slots[first + ph];
    if ((slot.shape & kStepped) == 0) continue;
    uint32_t m = next.two != 0 ? (n + 1 - ph) / 2 : n;
    Next::Prediction& p = next.phases[ph];
    p.id = int64_t{slot.phase.id_counter} + int64_t{m} * slot.phase.id_step;
    p.key = int64_t{slot.phase.key_counter} + int64_t{m} * slot.phase.key_step;
    p.id_step = slot.phase.id_step;
    p.key_step = slot.phase.key_step;
    p.actor = slot.phase.id_actor;
    p.key_actor = slot.phase.key_actor;
  }
  return next;
}

CompactStore CompactStore::Copy() const {
  CompactStore copy;
  for (size_t c = 0; c < chunks_.size(); c++) copy.chunks_.push_back(chunks_[c].Copy(UsedIn(c)));
  copy.next_ = next_;
  if (!copy.chunks_.empty()) copy.tails_ = copy.chunks_.back().tails.get();
  copy.used_ = used_;
  copy.free_ = free_;
  copy.size_ = size_;
  return copy;
}

uint32_t CompactStore::addSlow(const CompactOp& op) {
  if (free_ == 0) {
    // A full chunk gets no more runs.
    if (!chunks_.empty()) chunks_.back().slots.shrink_to_fit();
    Chunk& chunk = chunks_.emplace_back(ChunkSizeAt(size_));
    tails_ = chunk.tails.get();
    used_ = 0;
    free_ = chunk.capacity;
  }
  chunks_.back().Add(used_, op, next_);
  used_++;
  free_--;
  return size_++;
}

OpId CompactStore::Id(uint32_t i) const { return (*this)[i].Id(); }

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
