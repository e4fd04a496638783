// Internal to the op set: where an object's compact ops live. Typing gives ops whose ids and
// keys move on by fixed steps (each insert follows the one before, each backspace deletes the
// element before the last), and a loaded text lists them in tree order, where an insert and a
// delete often alternate. The store keeps such a stretch of records as one run, its ids and keys
// given by a first record and a step (per phase, for runs that alternate), and holds only what
// differs from op to op beside it: the text, the successor and the flags, 12 bytes a record.
//
//   CompactStore store;
//   uint32_t i = store.Add(ToCompact(op));
//   CompactOp again = store[i];            // equal to what was added
//   store.SetSucc(i, deleted_by);          // a change inside a run leaves the run whole
#ifndef TAVRY_CRDT_OPSET_COMPACT_STORE_H_
#define TAVRY_CRDT_OPSET_COMPACT_STORE_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "crdt/opset/compact_op.h"

namespace tavry::crdt::opset {

// Compact ops of one object in the order added; an index names the same record for the life of
// the store. Records are read back by value.
class CompactStore {
 public:
  CompactStore() = default;
  CompactStore(CompactStore&&) noexcept = default;
  CompactStore& operator=(CompactStore&&) noexcept = default;
  // A copy of every record, the same indexes holding the same records.
  CompactStore Copy() const;

  // Appends `op`; returns its index.
  uint32_t Add(const CompactOp& op);
  uint32_t Size() const { return size_; }
  // The record at index `i`, as added and changed since. REQUIRES for every read: i < Size().
  CompactOp operator[](uint32_t i) const;
  OpId Id(uint32_t i) const;
  uint32_t Text(uint32_t i) const { return TailAt(i).text; }
  bool IsPromoted(uint32_t i) const { return (TailAt(i).flags & CompactOp::kPromoted) != 0; }

  // The same changes as CompactOp's, made to the stored record.
  // REQUIRES for SetSucc: the record has no successor and CompactOp::Holds(succ).
  void SetSucc(uint32_t i, OpId succ);
  void SetPromoted(uint32_t i);
  // Whether the record's ids still fit one after `renumber` (see CompactOp::FitsRenumbered).
  template <typename Renumber>
  bool FitsRenumbered(uint32_t i, Renumber renumber) const {
    return (*this)[i].FitsRenumbered(renumber);
  }
  // Gives every record's ids the actor index `renumber` gives them. `renumber` must map an id's
  // actor index the same whatever its counter when that is not 0, as a renumbering of the actor
  // table does (the head, counter 0, keeps its actor). An id that would not fit keeps its index:
  // its records must all be promoted first.
  template <typename Renumber>
  void RenumberActors(Renumber renumber) {
    auto actor = [&](uint16_t a, uint32_t counter) {
      OpId to = renumber(OpId{counter, a});
      return to.actor_idx <= UINT16_MAX ? static_cast<uint16_t>(to.actor_idx) : a;
    };
    for (size_t c = 0; c < chunks_.size(); c++) chunks_[c].RenumberActors(actor, UsedIn(c));
  }

  // Hands `visit(const CompactOp&, uint32_t index)` the records from index `from` on in order,
  // while it returns true; false when it stopped the walk. A walk is much cheaper per record
  // than reading each by index.
  template <typename Visit>
  bool ForEachFrom(uint32_t from, Visit&& visit) const;
  // Fetches what reading record `i` will touch. Any index.
  void Prefetch(uint32_t i) const {
    if (i < size_) __builtin_prefetch(&TailAt(i));
  }
  // How many runs hold the records: each run one id and key pattern.
  size_t Runs() const;

 private:
  // What a record holds besides its ids.
  struct Tail {
    uint32_t text;
    uint32_t succ_counter;
    uint16_t succ_actor;
    uint8_t flags;
  };
  static_assert(sizeof(Tail) == 12);

  // The ids of one phase of a run: its m-th record has the id `id_counter + m * id_step` and
  // the key `key_counter + m * key_step`, with the actors here. Steps are wide: in tree order a
  // loaded text's deletes alternate with inserts made any time before. A counter of 0 (the
  // head) is never stepped to or from: an id's actor is renumbered unless its counter is 0.
  struct Phase {
    uint32_t id_counter;
    uint32_t key_counter;
    int32_t id_step;
    int32_t key_step;
    uint16_t id_actor;
    uint16_t key_actor;

    CompactOp At(uint32_t m, const Tail& tail) const;
    // Whether `op` is this phase's m-th record. REQUIRES: m is 0 or the steps are set.
    bool Predicts(uint32_t m, const CompactOp& op) const;
    // Takes its steps from `op` as the phase's second record; false if they do not fit.
    bool TakeSteps(const CompactOp& op);
  };

  // A run is one slot, or two for one whose records alternate between two phases (the second
  // slot marked kSecond, with the same start).
  struct Slot {
    Phase phase;
    uint16_t start;  // the run's first record, as an offset in the chunk
    uint8_t shape;
  };
  static constexpr uint8_t kStepped = 1;  // phase.*_step are set
  static constexpr uint8_t kTwoPhases = 2;  // on a run's first slot
  static constexpr uint8_t kSecond = 4;     // the second phase of a run

  // Records of a chunk are grouped by this many for finding their run.
  static constexpr int kGroupBits = 5;
  static constexpr uint16_t kNoHint = UINT16_MAX;
  // How far ahead of the record it reads a walk fetches records.
  static constexpr uint32_t kTailsAhead = 16;

  struct Chunk {
    explicit Chunk(uint32_t capacity);
    Chunk Copy(uint32_t used) const;

    // The first slot of the run that holds record `offset`. REQUIRES: offset is in use.
    uint32_t RunOf(uint32_t offset) const;
    CompactOp At(uint32_t offset) const;
    // Appends `op` at `offset`, the chunk's next record.
    void Add(uint32_t offset, const CompactOp& op);
    // Whether `op` continues the last run as its next record at `offset`; if so, the run takes it.
    bool Extend(uint32_t offset, const CompactOp& op);
    template <typename Actor>
    void RenumberActors(Actor actor, uint32_t used) {
      // A phase's counters are all 0 or none are (see Phase), so its first speaks for all.
      for (Slot& slot : slots) {
        slot.phase.id_actor = actor(slot.phase.id_actor, slot.phase.id_counter);
        slot.phase.key_actor = actor(slot.phase.key_actor, slot.phase.key_counter);
      }
      for (uint32_t i = 0; i < used; i++) {
        if ((tails[i].flags & CompactOp::kHasSucc) != 0) {
          tails[i].succ_actor = actor(tails[i].succ_actor, tails[i].succ_counter);
        }
      }
    }

    uint32_t capacity;
    std::unique_ptr<Tail[]> tails;
    // For each group of records, the first slot of the run holding its first record.
    std::unique_ptr<uint16_t[]> hints;
    std::vector<Slot> slots;
  };

  // Most texts are short notes: the store grows through chunks that double from kFirst
  // records, each beginning at a power of two, up to kChunk; from there every chunk holds kChunk.
  static constexpr int kFirstBits = 5;
  static constexpr int kChunkBits = 12;
  static constexpr uint32_t kFirst = 1u << kFirstBits;
  static constexpr uint32_t kChunk = 1u << kChunkBits;
  static constexpr uint32_t kGrowingChunks = kChunkBits - kFirstBits + 1;
  static_assert(kFirstBits >= kGroupBits && kChunk <= kNoHint);

  static uint32_t ChunkOf(uint32_t i) {
    if (i >= kChunk) return i / kChunk + kGrowingChunks - 1;
    return i < kFirst ? 0 : static_cast<uint32_t>(std::bit_width(i)) - kFirstBits;
  }
  static uint32_t OffsetOf(uint32_t i) {
    if (i >= kChunk) return i % kChunk;
    return i < kFirst ? i : i - std::bit_floor(i);
  }
  // The number of records the chunk beginning at index `i` holds.
  static uint32_t ChunkSizeAt(uint32_t i) { return i < kFirst ? kFirst : std::min(i, kChunk); }

  const Tail& TailAt(uint32_t i) const { return chunks_[ChunkOf(i)].tails[OffsetOf(i)]; }
  Tail& TailAt(uint32_t i) { return chunks_[ChunkOf(i)].tails[OffsetOf(i)]; }
  // The records of chunk `c` in use.
  uint32_t UsedIn(size_t c) const {
    return c + 1 < chunks_.size() ? chunks_[c].capacity : chunks_[c].capacity - free_;
  }

  std::vector<Chunk> chunks_;
  uint32_t free_ = 0;  // records of the last chunk not yet in use
  uint32_t size_ = 0;
};

template <typename Visit>
bool CompactStore::ForEachFrom(uint32_t from, Visit&& visit) const {
  uint32_t index = from;
  for (size_t c = from < size_ ? ChunkOf(from) : chunks_.size(); c < chunks_.size(); c++) {
    const Chunk& chunk = chunks_[c];
    uint32_t used = UsedIn(c);
    uint32_t offset = index == from ? OffsetOf(from) : 0;
    for (uint32_t s = chunk.RunOf(offset); offset < used;) {
      const Slot& first = chunk.slots[s];
      bool two = (first.shape & kTwoPhases) != 0;
      uint32_t next = two ? s + 2 : s + 1;
      uint32_t end = next < chunk.slots.size() ? chunk.slots[next].start : used;
      for (; offset < end; offset++, index++) {
        uint32_t k = offset - first.start;
        const Phase& phase = two ? chunk.slots[s + (k & 1)].phase : first.phase;
        if (offset + kTailsAhead < used) __builtin_prefetch(&chunk.tails[offset + kTailsAhead]);
        if (!visit(phase.At(two ? k >> 1 : k, chunk.tails[offset]), index)) return false;
      }
      s = next;
    }
  }
  return true;
}

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_COMPACT_STORE_H_
