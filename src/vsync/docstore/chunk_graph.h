// The per-note change graph the document store keeps in memory: which change hashes a note holds
// (stored or covered by its snapshot) and what each builds on, so heads, samples and missing
// changes are answered without opening chunks.
//
// ChunkGraph guards its map with one lock held only for map work; callers get private copies
// (NoteGraph) and walk them without a lock. Dependency lists are shared between copies through
// shared_ptr<const ...> and never edited in place.
#ifndef TAVRY_VSYNC_DOCSTORE_CHUNK_GRAPH_H_
#define TAVRY_VSYNC_DOCSTORE_CHUNK_GRAPH_H_

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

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

  // For the refresh and the graph file: runs `fn` on the note's graph (made when missing) under
  // the lock. `fn` must not call back into this graph.
  template <typename Fn>
  auto WithNote(const NoteID& note, Fn&& fn) {
    std::lock_guard lock(mu_);
    return fn(notes_[note]);
  }
  // Runs `fn` on the whole map under the lock.
  template <typename Fn>
  auto WithAll(Fn&& fn) {
    std::lock_guard lock(mu_);
    return fn(notes_);
  }
  // A copy of the note's graph without its not-a-change set; nothing when the note has none.
  std::optional<NoteGraph> Copy(const NoteID& note) const;

 private:
  mutable std::mutex mu_;
  std::map<NoteID, NoteGraph> notes_;  // guarded by mu_
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_CHUNK_GRAPH_H_
