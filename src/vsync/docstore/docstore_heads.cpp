/*
 * Works out a note's current heads and the hashes it reports as held. Heads come from the chunk
 * graph, completed with the changes a snapshot covers, or from a full load when the graph fails.
 * Haves adds the cut's hash, if any, and a graph sample for 24 hours after a commit.
 */
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

base::Result<NoteGraph> DocStore::GraphWithCovered(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph g, GraphFor(note));
  if (g.snapshot_read || !blobs_.HasSnapshot(note)) return g;
  TAVRY_ASSIGN_OR_RETURN(SnapshotRead read, snapshots_.ReadSnapshotCut(note));
  snapshots_.NoteCutHash(note, read.record.cut, read.hash);
  graph_.RecordCovered(note, read.record.metas);
  // RecordCovered changes graph_, not the copy in g, so the graph is fetched again.
  return GraphFor(note);
}

std::optional<Heads> DocStore::GraphHeads(const NoteID& note) const { return graph_.HeadsOf(note); }

base::Result<Heads> DocStore::HeadsOf(const NoteID& note) {
  if (auto g = GraphWithCovered(note); g.ok()) return g->CurrentHeads();
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, Load(note));
  return ToHashes(doc.Heads());
}

base::Result<Heads> DocStore::Haves(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(Heads out, HeadsOf(note));
  if (snapshots_.SnapshotIsCut(note)) {
    if (CutState cs = snapshots_.CutStateOf(note); !IsZero(cs.hash)) out.push_back(cs.hash);
  }
  bool recent = false;
  {
    base::MutexLock lock(mu_);
    auto it = committed_at_.find(note);
    recent = it != committed_at_.end() && now_() - it->second <= std::chrono::hours(24);
  }
  if (recent) {
    // A failing graph costs only the sample; the heads are still returned.
    if (auto g = GraphFor(note); g.ok()) {
      Heads sample = g->Sample();
      out.insert(out.end(), sample.begin(), sample.end());
    }
  }
  return out;
}

}  // namespace tavry::vsync
