// The per-note change graph the document store keeps in memory: which change hashes a note holds
// (stored or covered by its snapshot) and what each builds on, so heads, samples and missing
// changes are answered without opening chunks.
//
// ChunkGraph guards its map with one lock held only for map work; callers get private copies
// (NoteGraph) and walk them without a lock. Dependency lists are shared between copies through
// shared_ptr<const ...> and never edited in place.
#ifndef TAVRY_VSYNC_DOCSTORE_CHUNK_GRAPH_H_
#define TAVRY_VSYNC_DOCSTORE_CHUNK_GRAPH_H_

#include <absl/container/flat_hash_set.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/mutex.h"
#include "crdt/changes.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

using DepList = std::shared_ptr<const std::vector<Hash32>>;

struct NoteGraph {
  std::map<Hash32, DepList> deps;  // every recorded change, stored or covered
  std::set<Hash32> covered;        // changes the snapshot covers
  std::set<Hash32> not_change;     // listed chunks of another kind
  bool snapshot_read = false;      // `covered` was read from the snapshot

  // Recorded hashes nothing recorded depends on, ascending.
  Heads CurrentHeads() const;
  // Per head, the first-parent ancestors 1, 2, 4, ... 4096 steps back, each taken once.
  Heads Sample() const;
  struct Coverage {
    bool found = false;
    bool covered = true;
  };
  // Walks back from `start` (last first) looking for `target`; covered stays true while every
  // leaf met is in the covered set.
  Coverage CoversWith(const Heads& start, const std::map<Hash32, std::vector<Hash32>>& extra,
                      const Hash32& target) const;
  // Breadth-first from the heads, not passing any hash in `have`: every hash visited, also
  // dependencies without an entry.
  Heads Missing(const std::set<Hash32>& have) const;
  // Dependencies named that are neither recorded nor covered.
  std::set<Hash32> Holes() const;
  // The recorded changes with at least one dependency, every one of which is in `base` or is
  // such a change.
  std::set<Hash32> DescendantsOf(const std::set<Hash32>& base) const;
};

Hash32 ToHash32(const crdt::ChangeHash& h);
crdt::ChangeHash ToChangeHash(const Hash32& h);
std::vector<Hash32> ToHashes(const std::vector<crdt::ChangeHash>& hs);
// The chunk hash of an encoded change: its key in the store.
Hash32 ChangeKeyHash(base::ByteSpan change);

class ChunkGraph {
 public:
  void Record(const ChunkKey& key, std::vector<Hash32> deps);
  bool Knows(const ChunkKey& key) const;
  void Forget(const NoteID& note);
  void RecordMeta(const NoteID& note, const std::vector<crdt::ChangeMeta>& metas);
  void RecordCovered(const NoteID& note, const std::vector<crdt::ChangeMeta>& metas);
  void RecordNotChange(const ChunkKey& key);

  // A number that stays the same for as long as every change recorded for the note stays
  // recorded: forgetting the note or dropping one of its changes takes a new one.
  uint64_t Serial(const NoteID& note) const;

  // For the refresh and the graph file: runs `fn` on the note's graph (made when missing) under
  // the lock. `fn` must not call back into this graph.
  template <typename Fn>
  auto WithNote(const NoteID& note, Fn&& fn) {
    base::MutexLock lock(mu_);
    memo_.erase(note);
    NoteGraph& g = notes_[note];
    DropWatch watch(*this, note, g);
    return fn(g);
  }
  // Runs `fn` on the whole map under the lock. `fn` may add to the graphs but must not drop a
  // recorded change, which Serial would not show.
  template <typename Fn>
  auto WithAll(Fn&& fn) {
    base::MutexLock lock(mu_);
    memo_.clear();
    return fn(notes_);
  }
  // A copy of the note's graph without its not-a-change set; nothing when the note has none.
  std::optional<NoteGraph> Copy(const NoteID& note) const;
  // The note's CurrentHeads, read in place (a copy of a long note's graph costs more than the
  // answer); nothing when the note has no recorded change.
  std::optional<Heads> HeadsOf(const NoteID& note) const;

 private:
  // Takes the note a new serial when the graph it watches ends with fewer changes than it began.
  class DropWatch {
   public:
    DropWatch(ChunkGraph& graph, const NoteID& note, const NoteGraph& g)
        : graph_(graph), note_(note), g_(g), before_(g.deps.size()) {}
    // Runs inside WithNote, under the graph's lock, which the analysis cannot tie to graph_.
    ~DropWatch() ABSL_NO_THREAD_SAFETY_ANALYSIS {
      if (g_.deps.size() < before_) graph_.Dropped(note_);
    }

   private:
    ChunkGraph& graph_;
    const NoteID& note_;
    const NoteGraph& g_;
    size_t before_;
  };
  void Dropped(const NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Records one change, keeping the note's kept heads up to date; a change recorded again with
  // other dependencies drops them.
  void Add(const NoteID& note, NoteGraph& g, const Hash32& hash, DepList deps)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  // The heads of a long note and every hash its changes name, kept from one question to the next
  // and moved along as changes are recorded: working them out walks the whole history.
  struct HeadsMemo {
    Heads heads;  // ascending
    absl::flat_hash_set<Hash32> named;
  };
  static constexpr size_t kMemoFrom = 256;  // changes; shorter histories are walked each time

  mutable base::Mutex mu_;
  std::map<NoteID, NoteGraph> notes_ ABSL_GUARDED_BY(mu_);
  mutable std::map<NoteID, HeadsMemo> memo_ ABSL_GUARDED_BY(mu_);
  std::map<NoteID, uint64_t> serials_ ABSL_GUARDED_BY(mu_);  // absent: 0
  uint64_t last_serial_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_CHUNK_GRAPH_H_
