// BucketRounds: the questions a bucket round asks the store about a note beside its loads and
// history reads, and the hooks the vault installs for those rounds: which dependencies of an
// arriving change are not here, whether a peer's heads run ahead of the stored history, which
// changes the home manifest's bases reach, whether a skipped note's copy leaves the bucket, and
// whom to tell of the notes a round completed.
//
//   store.rounds().SetHomeBases([&](const NoteID& n) { return manifest.BasesOf(n); });
//   if (store.rounds().AheadOfHistory(their_heads, note)) ...fetch before placing...
//
// Thread safety: every method may be called from any thread; the setters only while the vault
// opens, before any round runs.
#ifndef TAVRY_VSYNC_DOCSTORE_BUCKET_ROUNDS_H_
#define TAVRY_VSYNC_DOCSTORE_BUCKET_ROUNDS_H_

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "base/result.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/docstore/store_core.h"
#include "vsync/docstore/store_records.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;

class BucketRounds {
 public:
  // `core` and `docs` (for its graph with what the snapshot covers, and its skipped notes)
  // outlive the rounds.
  BucketRounds(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  BucketRounds(const BucketRounds&) = delete;
  BucketRounds& operator=(const BucketRounds&) = delete;

  // The change's dependencies neither stored nor covered; nothing when it does not parse.
  Heads AbsentParents(base::ByteSpan change, const NoteID& note);
  // Some of `heads` is not reached from the note's stored heads; false for no heads, or a note
  // without a graph or a stored change.
  bool AheadOfHistory(const Heads& heads, const NoteID& note);

  // ---- Bases recorded in the home manifest ----
  void SetHomeBases(std::function<std::vector<HomeBase>(const NoteID&)> bases) {
    home_bases_ = std::move(bases);
  }
  // True when a home base of the note with a frontier is held here.
  bool BaseHeldFor(const NoteID& note);
  // The changes a held home base of the note reaches from its frontier through `graph`.
  std::set<Hash32> HeldBasesCover(const NoteGraph& graph, const NoteID& note);

  // Set once while the vault opens, before any sync runs: a bucket round calls it with the notes
  // that completed in each of its requests, `first` on the round's first such call.
  void SetBatchApplied(std::function<void(const std::vector<NoteID>&, bool first)> applied) {
    batch_applied_ = std::move(applied);
  }
  const std::function<void(const std::vector<NoteID>&, bool)>& BatchApplied() const {
    return batch_applied_;
  }
  // Whether a round drops a skipped note's copy at the bucket: `may` (absent: always) may keep a
  // copy there a while after this device stopped taking it in.
  void SetBucketDrop(std::function<bool(const NoteID&)> may) { bucket_drop_ = std::move(may); }
  bool DropAtBucket(const NoteID& note) const;

 private:
  StoreCore& core_;
  DocStore& docs_;
  std::function<std::vector<HomeBase>(const NoteID&)> home_bases_;
  std::function<void(const std::vector<NoteID>&, bool)> batch_applied_;
  std::function<bool(const NoteID&)> bucket_drop_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_BUCKET_ROUNDS_H_
