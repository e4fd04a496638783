// ChangeQuestions: what the store can say about changes without changing anything: whether it
// holds them, whether some heads build on them, why each held one still waits, and where a
// change stands here. Change authority, the doctor and sync ask them.
//
//   if (store.questions().Holds(note, {h})) ...
//   auto [covered, certain] = store.questions().Covers(note, h, heads);
//   for (const HeldChange& c : store.questions().HeldChanges()) ...c.why...
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_CHANGE_QUESTIONS_H_
#define TAVRY_VSYNC_DOCSTORE_CHANGE_QUESTIONS_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;

// One held chunk as the sync state and the doctor show it.
struct HeldChange {
  ChunkKey key;
  std::string sealer;  // "user %x device %x", or "unsigned" when nothing here tells
  Heads waits_on;      // its dependencies held nowhere here, in header order
  std::string why;
};

// The dependencies the change's header names, in header order; the parse error.
base::Result<Heads> ChangeDeps(base::ByteSpan change);

class ChangeQuestions {
 public:
  // `core` and `docs` (for its graphs, loads and facets) outlive the questions.
  ChangeQuestions(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  ChangeQuestions(const ChangeQuestions&) = delete;
  ChangeQuestions& operator=(const ChangeQuestions&) = delete;

  // True when every hash is a change the note's graph knows or its snapshot covers; true for
  // none at all, false when the graph cannot be built.
  bool Holds(const NoteID& note, const std::vector<Hash32>& hashes);
  // Whether walking back from `heads` (each in the graph or in `extra`) reaches `change`, and
  // whether that answer is certain: a "no" is certain only while every ancestor the walk cannot
  // follow is covered by the snapshot. `change` among `heads`: (true, true), stored or not. Else
  // no heads, a head known nowhere, or a graph that cannot be built: (false, false).
  std::pair<bool, bool> CoversWith(const NoteID& note, const Hash32& change, const Heads& heads,
                                   const std::map<Hash32, std::vector<Hash32>>& extra);
  std::pair<bool, bool> Covers(const NoteID& note, const Hash32& change, const Heads& heads) {
    return CoversWith(note, change, heads, {});
  }
  // Whether the note's stored history already builds on the change: its snapshot covers it, or
  // its stored heads reach it for certain. Never for a note whose snapshot is a cut: what lies
  // behind a cut is not the note's history here.
  bool StoredHistoryBuildsOn(const ChunkKey& key);
  // Every held chunk, oldest first, with who sealed it and why it waits.
  std::vector<HeldChange> HeldChanges();
  // The note's held changes, each with the dependencies its header names; those whose header
  // does not parse are left out.
  std::map<Hash32, Heads> HeldEdges(const NoteID& note) const;
  // Where the change stands here, for a person reading logs: stored and how it opens, in the
  // graph or covered, unopenable, let go, thinned away; parts separated by "; ".
  std::string ExplainChange(const ChunkKey& key);

 private:
  std::string SealerOf(const ChunkKey& key, base::ByteSpan sealed);

  StoreCore& core_;
  DocStore& docs_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_CHANGE_QUESTIONS_H_
