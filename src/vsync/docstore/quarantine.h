// Chunks that arrived but may not land yet: sealed under a key this device lacks, signed by a
// device whose key is not published yet, waiting on a held change they build on, or not yet
// allowed by change authority. Held oldest first within a byte budget; the oldest go first when
// a new chunk needs room. Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_QUARANTINE_H_
#define TAVRY_VSYNC_DOCSTORE_QUARANTINE_H_

#include <cstdint>
#include <deque>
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
  Heads awaits;                                // dependencies not here yet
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

  // True when the chunk newly entered; false when its key is held already or it is larger than
  // the whole budget. Older chunks are evicted to make room (logged, counted per note).
  bool Put(HeldChunk held);
  bool Holding(const ChunkKey& key) const;
  HeldChanges ChangesOf(const NoteID& note) const;
  // The note's held chunks that wait on dependencies, each hash with what it waits on.
  std::vector<std::pair<Hash32, Heads>> WaitsOf(const NoteID& note) const;
  // Every held chunk, oldest first, taken out of the quarantine.
  std::vector<HeldChunk> TakeAll();
  std::vector<HeldReason> Reasons() const;
  size_t size() const;
  // Rewrites each held chunk with `reseal`; a chunk it gives nothing for is kept as it was.
  // The count rewritten.
  int Reseal(const std::function<std::optional<std::vector<uint8_t>>(const HeldChunk&)>& reseal);

 private:
  size_t budget_;
  mutable base::Mutex mu_;
  std::deque<HeldChunk> held_ ABSL_GUARDED_BY(mu_);  // oldest first
  size_t bytes_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_QUARANTINE_H_
