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

#include <absl/base/attributes.h>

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
  bool IsInsert(uint32_t i) const { return (TailAt(i).flags & CompactOp::kInsert) != 0; }
  bool HasSucc(uint32_t i) const { return (TailAt(i).flags & CompactOp::kHasSucc) != 0; }
  bool IsVisible(uint32_t i) const {
    return (TailAt(i).flags & (CompactOp::kInsert | CompactOp::kHasSucc)) == CompactOp::kInsert;
  }

  // The same changes as CompactOp's, made to the stored record.
  // REQUIRES for SetSucc: the record has no successor and CompactOp::Holds(succ).
  void SetSucc(uint32_t i, OpId succ) {
    Tail& tail = TailAt(i);
    tail.succ_counter = static_cast<uint32_t>(succ.counter);
    tail.succ_actor = static_cast<uint16_t>(succ.actor_idx);
    tail.flags |= CompactOp::kHasSucc;
  }
  void SetPromoted(uint32_t i);
  // Undoes SetSucc: the record is as it was before.
  void ClearSucc(uint32_t i) {
    Tail& tail = TailAt(i);
    tail.succ_counter = 0;
    tail.succ_actor = 0;
    tail.flags &= static_cast<uint8_t>(~CompactOp::kHasSucc);
  }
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
    // The last run's prediction named the old indexes: a record by the actor that now holds one
    // of them would be taken into the run and read back as another actor's.
    if (used_ != 0) next_ = chunks_.back().Predict(used_ - 1);
  }

  // Hands `visit(const CompactOp&, uint32_t index)` the records from index `from` on in order,
  // while it returns true; false when it stopped the walk. A walk is much cheaper per record
  // than reading each by index.
  template <typename Visit>
  bool ForEachFrom(uint32_t from, Visit&& visit) const;
  // Hands `visit(OpId)` the successor of every record that has one, in index order, while it
  // returns true; false when it stopped the walk. Reads nothing of the runs.
  template <typename Visit>
  bool ForEachSucc(Visit&& visit) const;
  // Hands `visit(actor, first_counter, first_index, count, step)` every record, promoted or not,
  // in stretches of one actor's consecutive counters from `first_counter`, the records of the
  // stretch at the indexes from `first_index` on by `step`: a run's phase whose counters step by
  // one is one stretch, any other record a stretch of its own. An index of ids needs a few
  // entries for a long typed history this way.
  template <typename Visit>
  void ForEachIdStretch(Visit&& visit) const;
  // Fetches what reading record `i` will touch. Any index.
  void Prefetch(uint32_t i) const {
    if (i < size_) __builtin_prefetch(&TailAt(i));
  }
  // How many runs hold the records: each run one id and key pattern.
  size_t Runs() const;

  // Reads records in an order of the caller's, cheaply where a record is the next of its run's
  // phase after one of the last two read: tree order of a typed text takes an insert chain and a
  // delete chain by turns.
  class Reader;

 private:
  // What a record holds besides its ids, and the run that holds those: the record's flags in
  // the low bits of `flags`, the first slot of its run in the high ones and in `run`.
  struct Tail {
    uint32_t text;
    uint32_t succ_counter;
    uint16_t succ_actor;
    uint8_t flags;
    uint8_t run;

    static Tail Of(const CompactOp& op, uint32_t run) {
      return {op.text_, op.succ_counter_, op.succ_actor_,
              static_cast<uint8_t>(op.flags_ | (run >> 8) << kFlagBits), static_cast<uint8_t>(run)};
    }
    uint8_t Flags() const { return flags & kFlagMask; }
    uint32_t Run() const { return uint32_t{run} | uint32_t{flags} >> kFlagBits << 8; }
  };
  static_assert(sizeof(Tail) == 12);
  // The bits of a CompactOp's flags; a run's slot takes the rest of the byte and `run`.
  static constexpr int kFlagBits = 4;
  static constexpr uint8_t kFlagMask = (1u << kFlagBits) - 1;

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

    // Makes `op` the phase's m-th record, field by field: a record built whole and then copied
    // waits on its own stores.
    void Fill(uint32_t m, const Tail& tail, CompactOp& op) const {
      op.counter_ = Stepped(id_counter, m, id_step);
      op.key_counter_ = Stepped(key_counter, m, key_step);
      op.succ_counter_ = tail.succ_counter;
      op.text_ = tail.text;
      op.actor_ = id_actor;
      op.key_actor_ = key_actor;
      op.succ_actor_ = tail.succ_actor;
      op.flags_ = tail.Flags();
    }
    static uint32_t Stepped(uint32_t base, uint32_t m, int32_t step) {
      return static_cast<uint32_t>(int64_t{base} + int64_t{m} * step);
    }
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
  static constexpr uint8_t kStepped = 1;    // phase.*_step are set
  static constexpr uint8_t kTwoPhases = 2;  // on a run's first slot
  static constexpr uint8_t kSecond = 4;     // the second phase of a run

  // How far ahead of the record it reads a walk fetches records.
  static constexpr uint32_t kTailsAhead = 16;

  // What the last run predicts for the next records of each of its phases: a record that
  // continues the run is then added with a few compares.
  struct Next {
    // The phases of a run may be by different actors: in tree order a text's deletes by one
    // writer alternate with the inserts another typed.
    struct Prediction {
      int64_t id = -1;  // -1 where the phase predicts nothing yet
      int64_t key = -1;
      int32_t id_step = 0;
      int32_t key_step = 0;
      uint16_t actor = 0, key_actor = 0;
    };
    Prediction phases[2];
    uint8_t at = 0;          // the phase of the next record
    uint8_t two = 0;         // 1 for a run of two phases
    uint16_t run_first = 0;  // the run's first slot
  };

  struct Chunk {
    explicit Chunk(uint32_t capacity);
    Chunk Copy(uint32_t used) const;

    // The first slot of the run that holds record `offset`. REQUIRES: offset is in use.
    uint32_t RunOf(uint32_t offset) const { return tails[offset].Run(); }
    // The offset just past the run whose first slot is `s`.
    uint32_t RunEnd(uint32_t s, uint32_t used) const {
      uint32_t next = (slots[s].shape & kTwoPhases) != 0 ? s + 2 : s + 1;
      return next < slots.size() ? slots[next].start : used;
    }
    // Record `offset`, of the run whose first slot is `s`.
    CompactOp At(uint32_t s, uint32_t offset) const {
      CompactOp op;
      Fill(s, offset, op);
      return op;
    }
    void Fill(uint32_t s, uint32_t offset, CompactOp& op) const {
      const Slot& first = slots[s];
      uint32_t k = offset - first.start;
      if ((first.shape & kTwoPhases) == 0) return first.phase.Fill(k, tails[offset], op);
      slots[s + (k & 1)].phase.Fill(k >> 1, tails[offset], op);
    }
    // Appends `op` at `offset`, the chunk's next record, and makes `next` what the last run
    // predicts after it.
    void Add(uint32_t offset, const CompactOp& op, Next& next);
    // What the last run predicts after record `offset`, the last added.
    Next Predict(uint32_t offset) const;
    // Whether `op` continues the last run as its next record at `offset`; if so, the run takes it.
    bool Extend(uint32_t offset, const CompactOp& op, Next& next);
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
    // The runs, in the order of their records.
    std::vector<Slot> slots;
  };

  // Most texts are short notes: the store grows through chunks that double from kFirst
  // records, each beginning at a power of two, up to kChunk; from there every chunk holds kChunk.
  static constexpr int kFirstBits = 5;
  static constexpr int kChunkBits = 12;
  static constexpr uint32_t kFirst = 1u << kFirstBits;
  static constexpr uint32_t kChunk = 1u << kChunkBits;
  static constexpr uint32_t kGrowingChunks = kChunkBits - kFirstBits + 1;
  // A chunk's slots, no more than its records, are numbered in the bits a Tail keeps for them.
  static_assert(kChunk <= 1u << (8 + 8 - kFlagBits));

  ABSL_ATTRIBUTE_ALWAYS_INLINE static uint32_t ChunkOf(uint32_t i) {
    if (i >= kChunk) return i / kChunk + kGrowingChunks - 1;
    return i < kFirst ? 0 : static_cast<uint32_t>(std::bit_width(i)) - kFirstBits;
  }
  ABSL_ATTRIBUTE_ALWAYS_INLINE static uint32_t OffsetOf(uint32_t i) {
    if (i >= kChunk) return i % kChunk;
    return i < kFirst ? i : i - std::bit_floor(i);
  }
  // The number of records the chunk beginning at index `i` holds.
  static uint32_t ChunkSizeAt(uint32_t i) { return i < kFirst ? kFirst : std::min(i, kChunk); }

  // Records are read one field at a time on the edit paths: their place must cost no call.
  ABSL_ATTRIBUTE_ALWAYS_INLINE const Tail& TailAt(uint32_t i) const {
    return chunks_[ChunkOf(i)].tails[OffsetOf(i)];
  }
  ABSL_ATTRIBUTE_ALWAYS_INLINE Tail& TailAt(uint32_t i) {
    return chunks_[ChunkOf(i)].tails[OffsetOf(i)];
  }
  // The records of chunk `c` in use.
  uint32_t UsedIn(size_t c) const {
    return c + 1 < chunks_.size() ? chunks_[c].capacity : chunks_[c].capacity - free_;
  }

  // Add, for a record that does not continue the last run as predicted.
  uint32_t addSlow(const CompactOp& op);

  std::vector<Chunk> chunks_;
  Next next_;
  // The last chunk's arrays, and its records in use and not.
  Tail* tails_ = nullptr;
  uint32_t used_ = 0;
  uint32_t free_ = 0;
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
      uint32_t end = chunk.RunEnd(s, used);
      for (; offset < end; offset++, index++) {
        if (offset + kTailsAhead < used) __builtin_prefetch(&chunk.tails[offset + kTailsAhead]);
        if (!visit(chunk.At(s, offset), index)) return false;
      }
      s = (chunk.slots[s].shape & kTwoPhases) != 0 ? s + 2 : s + 1;
    }
  }
  return true;
}

template <typename Visit>
bool CompactStore::ForEachSucc(Visit&& visit) const {
  for (size_t c = 0; c < chunks_.size(); c++) {
    const Tail* tails = chunks_[c].tails.get();
    for (uint32_t i = 0, used = UsedIn(c); i < used; i++) {
      if ((tails[i].flags & CompactOp::kHasSucc) != 0 &&
          !visit(OpId{tails[i].succ_counter, tails[i].succ_actor})) {
        return false;
      }
    }
  }
  return true;
}

template <typename Visit>
void CompactStore::ForEachIdStretch(Visit&& visit) const {
  uint32_t base = 0;
  for (size_t c = 0; c < chunks_.size(); base += chunks_[c].capacity, c++) {
    const Chunk& chunk = chunks_[c];
    uint32_t used = UsedIn(c);
    for (uint32_t s = 0; s < chunk.slots.size();) {
      uint32_t end = chunk.RunEnd(s, used), start = chunk.slots[s].start;
      uint32_t phases = (chunk.slots[s].shape & kTwoPhases) != 0 ? 2 : 1;
      for (uint32_t ph = 0; ph < phases && start + ph < end; ph++) {
        const Phase& phase = chunk.slots[s + ph].phase;
        uint32_t n = (end - start - ph + phases - 1) / phases;  // the phase's records
        uint32_t first = base + start + ph;
        auto step = static_cast<int32_t>(phases);
        if (phase.id_step == 1 || n == 1) {
          visit(phase.id_actor, uint64_t{phase.id_counter}, first, n, step);
        } else if (phase.id_step == -1) {
          // Counters down, indexes up: the same stretch read from its far end.
          visit(phase.id_actor, uint64_t{phase.id_counter} - (n - 1), first + (n - 1) * phases, n,
                -step);
        } else {
          for (uint32_t m = 0; m < n; m++) {
            visit(phase.id_actor, uint64_t{Phase::Stepped(phase.id_counter, m, phase.id_step)},
                  first + m * phases, 1u, 1);
          }
        }
      }
      s += phases;
    }
  }
}

class CompactStore::Reader {
 public:
  explicit Reader(const CompactStore& store) : store_(store) {}

  // Makes `out` the record at index `i`. REQUIRES: i < store.Size().
  void Read(uint32_t i, CompactOp& out) {
    for (Last& last : last_) {
      if (i == last.next && i < last.end) {
        // The record after `last` in its phase: its ids move on by the phase's steps.
        last.phase.Fill(1, last.tails[i - last.base], out);
        last.Follow(out);
        last.next += last.stride;
        return;
      }
    }
    Last& last = last_[older_];
    older_ ^= 1;
    const Chunk& chunk = store_.chunks_[ChunkOf(i)];
    uint32_t offset = OffsetOf(i), s = chunk.RunOf(offset);
    chunk.Fill(s, offset, out);
    const Slot& first = chunk.slots[s];
    bool two = (first.shape & kTwoPhases) != 0;
    const Slot& slot = two ? chunk.slots[s + ((offset - first.start) & 1)] : first;
    last.base = i - offset;
    last.tails = chunk.tails.get();
    last.end = last.base + chunk.RunEnd(s, store_.UsedIn(ChunkOf(i)));
    last.stride = two ? 2 : 1;
    last.next = (slot.shape & kStepped) != 0 ? i + last.stride : UINT32_MAX;
    last.phase = slot.phase;
    last.Follow(out);
  }

 private:
  // Where the next record of a phase read lately is, and the phase from the record read.
  struct Last {
    uint32_t next = UINT32_MAX;
    uint32_t end = 0;   // the index just past the run
    uint32_t base = 0;  // the index of the chunk's first record
    uint32_t stride = 1;
    const Tail* tails = nullptr;
    Phase phase{};  // its first record the one read last

    void Follow(const CompactOp& read) {
      phase.id_counter = read.counter_;
      phase.key_counter = read.key_counter_;
    }
  };

  const CompactStore& store_;
  Last last_[2];
  int older_ = 0;
};

inline uint32_t CompactStore::Add(const CompactOp& op) {
  Next::Prediction& phase = next_.phases[next_.at];
  // Counters of 0 never continue a run this way: addSlow weighs them.
  if (free_ == 0 || op.counter_ != phase.id || op.key_counter_ != phase.key ||
      op.actor_ != phase.actor || op.key_actor_ != phase.key_actor || op.counter_ == 0 ||
      op.key_counter_ == 0) {
    return addSlow(op);
  }
  tails_[used_] = Tail::Of(op, next_.run_first);
  phase.id += phase.id_step;
  phase.key += phase.key_step;
  next_.at ^= next_.two;
  used_++;
  free_--;
  return size_++;
}

inline CompactOp CompactStore::operator[](uint32_t i) const {
  const Chunk& chunk = chunks_[ChunkOf(i)];
  uint32_t offset = OffsetOf(i);
  return chunk.At(chunk.RunOf(offset), offset);
}

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_COMPACT_STORE_H_
