// The chunks made on this device that have not yet reached the node, and the chunks found too
// big for a node. Both live in memory for the life of the store: after a restart the unsent set
// is empty and what it held reaches the node through a full round, which compares the bucket
// with the whole store.
//
//   UnsentSet unsent;
//   unsent.Record(keys);                       // after a commit
//   uint64_t mark = unsent.OverflowMark();     // before a whole-vault round
//   ... the round carries everything ...
//   unsent.Sent(keys_before); unsent.ClearOverflow(mark);
//
// Bounded: past the cap, a key is not kept; its note is marked overflowed with the number of
// the call instead, so a full round started after that call knows to carry the note. An
// overflow mark leaves only through ClearOverflow, so no overflow loses work.
//
// Thread safety: every method may be called from any thread; one lock guards the set and the
// marks, and it is never held while the overflow function runs.
#ifndef TAVRY_VSYNC_DOCSTORE_UNSENT_SET_H_
#define TAVRY_VSYNC_DOCSTORE_UNSENT_SET_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

inline constexpr int kDefaultUnsentCap = 8192;

class UnsentSet {
 public:
  UnsentSet() = default;
  UnsentSet(const UnsentSet&) = delete;
  UnsentSet& operator=(const UnsentSet&) = delete;
  // Waits for overflow functions still running.
  ~UnsentSet();

  // Adds each key while the set holds fewer than the cap (a key already held stays as it is);
  // a key that finds the set full marks its note with this call's overflow number, the first
  // such key of the call raising the number by one. After the lock is released, a call that
  // overflowed starts the overflow function as a task of its own.
  void Record(const std::vector<ChunkKey>& keys);
  // A cap of 0 or less means kDefaultUnsentCap. Keys already held beyond a lowered cap stay.
  void SetCap(int cap);
  // Whatever `fn` captures must outlive this set: it runs on a thread of its own, which the
  // destructor waits for.
  void OnOverflow(std::function<void()> fn);

  bool Empty() const;  // no key and no overflow mark
  bool Overflowed() const;
  std::vector<ChunkKey> Keys() const;
  // The notes of the held keys and the overflowed notes.
  std::set<NoteID> Notes() const;
  // Some key of the note is held or the note is marked overflowed.
  bool Holds(const NoteID& note) const;
  uint64_t OverflowMark() const;
  // Removes the overflow marks numbered at or below `mark`; true when any was removed.
  bool ClearOverflow(uint64_t mark);
  void Sent(const std::vector<ChunkKey>& keys);
  // The first held key after `after` (the first of all without it), in key order: lets a
  // reader walk the set without holding its lock across reads of the chunks.
  std::optional<ChunkKey> After(const std::optional<ChunkKey>& after) const;

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void StartOverflowTask();

  mutable base::Mutex mu_;
  std::set<ChunkKey> keys_ ABSL_GUARDED_BY(mu_);
  int cap_ ABSL_GUARDED_BY(mu_) = kDefaultUnsentCap;
  uint64_t overflow_seq_ ABSL_GUARDED_BY(mu_) = 0;
  std::map<NoteID, uint64_t> overflowed_ ABSL_GUARDED_BY(mu_);
  std::function<void()> on_overflow_ ABSL_GUARDED_BY(mu_);

  base::Mutex tasks_mu_;
  std::vector<Task> tasks_ ABSL_GUARDED_BY(tasks_mu_);
};

// Chunks too big for a node, by key, with their sizes; entries are never removed.
// Thread safety: every method may be called from any thread.
class UnsendableSet {
 public:
  // True when `size` passes `limit`: the key is recorded (with this size) and logged, the first
  // time only, with the note's description. A size within the limit records nothing.
  bool TooBig(int64_t size, int64_t limit, const ChunkKey& key);
  bool Known(const ChunkKey& key) const;
  std::map<ChunkKey, int64_t> Copy() const;

 private:
  mutable base::Mutex mu_;
  std::map<ChunkKey, int64_t> keys_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_UNSENT_SET_H_
