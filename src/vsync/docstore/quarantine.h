// Chunks that arrived but may not land yet: sealed under a key this device lacks, signed by a
// device whose key is not published yet, waiting on a held change they build on, or not yet
// allowed by change authority. Held oldest first within a byte budget (sealed and opened bytes:
// a compressed chunk opens larger); the oldest go first when a new chunk needs room. A held chunk
// keeps its place while it is retried; removal by key is O(log n).
//
//   Quarantine q;
//   q.Put({key, sealed, change, waits, why});
//   for (const HeldChunk& h : q.Snapshot()) ...retry h, then q.Remove(h.key) once it landed...
//
// Thread safety: every method may be called from any thread; none calls out holding the lock.
#ifndef TAVRY_VSYNC_DOCSTORE_QUARANTINE_H_
#define TAVRY_VSYNC_DOCSTORE_QUARANTINE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "vsync/changes/change_authority.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

struct HeldChunk {
  ChunkKey key;
  std::vector<uint8_t> chunk;                  // as it arrived, sealed
  std::optional<std::vector<uint8_t>> change;  // the opened change bytes, when it opened
  Heads awaits;                                // dependencies the note's graph lacked
  std::string why;                             // why it is held, for the sync state
};

struct HeldReason {
  ChunkKey key;
  std::string why;
};

class Quarantine {
 public:
  static constexpr size_t kDefaultBudget = 8 << 20;
  explicit Quarantine(size_t budget = kDefaultBudget) : budget_(budget) {}

  // True when the chunk newly entered. False, changing nothing, when its key is held already;
  // false when it alone is larger than the budget (counted as an eviction of its note). Older
  // chunks are evicted to make room (logged, counted per note). A chunk of exactly the budget is
  // taken.
  bool Put(HeldChunk held);
  // What a retry found out about a held chunk (its change bytes, waits and reason), taken in its
  // place; the generation does not move. False when the key is not held.
  bool Refresh(HeldChunk held);
  // Swaps a held chunk's sealed bytes in its place, keeping its change bytes and waits; the
  // generation does not move. False when the key is not held.
  bool Replace(const ChunkKey& key, std::vector<uint8_t> sealed);
  // Drops a held chunk and advances the generation; nothing when the key is not held.
  void Remove(const ChunkKey& key);
  bool Holding(const ChunkKey& key) const;
  // The held key's waits; empty when it is not held.
  Heads WaitsOf(const ChunkKey& key) const;
  // The note's held chunks that wait on dependencies, each hash with what it waits on.
  std::vector<std::pair<Hash32, Heads>> WaitsOf(const NoteID& note) const;
  // The note's held changes that carry change bytes: hash -> change bytes.
  HeldChanges ChangesOf(const NoteID& note) const;
  // A copy of every held chunk, oldest first.
  std::vector<HeldChunk> Snapshot() const;
  std::vector<HeldReason> Reasons() const;
  // Per note, how many chunks were dropped for the budget; none when nothing ever was.
  std::optional<std::map<NoteID, int64_t>> Evictions() const;
  size_t size() const;
  // The sealed and opened bytes held.
  size_t bytes() const;
  // Advanced by every put that stores and every removal; read without the lock.
  uint64_t Gen() const { return gen_.load(); }
  // Rewrites each held chunk with `reseal`, in place; a chunk it gives nothing for is kept as it
  // was. The count rewritten.
  int Reseal(const std::function<std::optional<std::vector<uint8_t>>(const HeldChunk&)>& reseal);

 private:
  struct Entry {
    uint64_t seq = 0;  // its place in `order_`
    HeldChunk held;
  };
  void EvictOldestLocked(std::map<NoteID, int>& evicted) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const size_t budget_;
  mutable base::Mutex mu_;
  std::map<ChunkKey, Entry> held_ ABSL_GUARDED_BY(mu_);
  std::map<uint64_t, ChunkKey> order_ ABSL_GUARDED_BY(mu_);  // oldest first
  uint64_t next_seq_ ABSL_GUARDED_BY(mu_) = 0;
  size_t bytes_ ABSL_GUARDED_BY(mu_) = 0;
  std::map<NoteID, int64_t> evicted_ ABSL_GUARDED_BY(mu_);
  std::atomic<uint64_t> gen_{0};
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_QUARANTINE_H_
