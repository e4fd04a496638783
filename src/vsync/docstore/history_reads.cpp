/*
 * Works out what a set of heads lacks by comparing them with the note's dependency graph, then
 * names the missing chunks or opens them. ChangesAfter and ChangesSince use the core store's graph
 * and fail without it, while MissingFor and HoldsAll use the graph that also knows what the
 * snapshot covers. A snapshot that is a cut narrows the answers, since changes before it may not
 * be stored. The keys lock is taken only where chunks are opened.
 */
#include "vsync/docstore/history_reads.h"

#include "base/mutex.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

// Walks back from the heads through their dependencies and returns the rest of the graph. For a
// chain A, B, C with heads {B}, the walk reaches B and A, and the result is C with [B].
base::Result<std::map<Hash32, std::vector<Hash32>>> HistoryReads::ChangesAfter(const Heads& heads,
                                                                               const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph graph, core_.store.GraphFor(note));
  // Iterative, as a note's history can be far deeper than the stack.
  std::set<Hash32> reached;
  std::vector<Hash32> todo(heads.begin(), heads.end());
  while (!todo.empty()) {
    const Hash32 h = todo.back();
    todo.pop_back();
    // Merged branches share ancestors; skipping a hash already reached keeps each one from being
    // expanded twice.
    if (!reached.insert(h).second) continue;
    auto it = graph.deps.find(h);
    if (it == graph.deps.end() || !it->second) continue;
    todo.insert(todo.end(), it->second->begin(), it->second->end());
  }
  std::map<Hash32, std::vector<Hash32>> out;
  for (const auto& [h, deps] : graph.deps) {
    if (reached.count(h)) continue;
    // A change whose dependencies are not known gets an empty list, just like one that has none.
    out.emplace(h, deps ? *deps : std::vector<Hash32>{});
  }
  return out;
}

base::Result<crdt::Doc> HistoryReads::LoadHistory(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(LoadedState state, core_.store.LoadFull(note));
  return std::move(state.doc);
}

base::Result<std::vector<ChunkKey>> HistoryReads::MissingFor(const Heads& heads,
                                                             const NoteID& note) {
  auto g = docs_.GraphWithCovered(note);
  std::vector<ChunkKey> out;
  if (!g.ok()) {
    TAVRY_ASSIGN_OR_RETURN(LoadedState full, core_.store.LoadFull(note));
    std::vector<crdt::ChangeHash> since;
    for (const Hash32& h : heads) since.push_back(ToChangeHash(h));
    for (const crdt::Bytes& c : full.doc.ChangesSince(since)) {
      out.push_back({note, ChangeKeyHash(c)});
    }
    return out;
  }
  bool cut = docs_.snapshots().SnapshotIsCut(note);
  std::optional<std::set<Hash32>> base_cover;
  for (const Hash32& h : g->Missing(std::set<Hash32>(heads.begin(), heads.end()))) {
    ChunkKey key{note, h};
    // The store is asked only where a graph entry may have no chunk behind it; a failed lookup
    // counts as not stored. The bases' cover is worked out at most once, on first need.
    if (cut || g->covered.count(h)) {
      auto has = core_.blobs.Has(key);
      if (!has.ok() || !*has) {
        if (cut) continue;
        if (!base_cover) base_cover = docs_.rounds().HeldBasesCover(*g, note);
        if (base_cover->count(h)) continue;
      }
    }
    out.push_back(key);
  }
  return out;
}

base::Result<std::vector<ChunkKey>> HistoryReads::HeldBases(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> keys, core_.blobs.List(note));
  // Must come before Heads: its results are matched to the keys by index.
  std::erase_if(keys, [](const ChunkKey& k) { return IsZero(k.hash); });
  // The kinds come from the pack index's headers; a key it cannot place is read whole.
  TAVRY_ASSIGN_OR_RETURN(FSBlobStore::HeadsOf heads, core_.blobs.Heads(note, keys));
  std::vector<ChunkKey> bases;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::optional<ChunkHead> head;
    if (heads.ok[i]) {
      head = heads.heads[i];
    } else if (auto chunk = core_.blobs.Get(keys[i]); chunk.ok()) {
      head = ReadChunkHead(*chunk);
    }
    if (head && head->kind == kKindSnapshot) bases.push_back(keys[i]);
  }
  return bases;
}

bool HistoryReads::HoldsBase(const NoteID& note) {
  auto bases = HeldBases(note);
  return bases.ok() && !bases->empty();
}

base::Result<std::vector<std::vector<uint8_t>>> HistoryReads::ChangesSince(const Heads& heads,
                                                                           const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph g, core_.store.GraphFor(note));
  Heads wanted = g.Missing(std::set<Hash32>(heads.begin(), heads.end()));
  std::vector<std::vector<uint8_t>> out;
  if (wanted.empty()) return out;
  std::optional<std::set<Hash32>> after_cut;
  // After a cut, only descendants of the changes it covers are sent; others in the graph are
  // passed over.
  if (docs_.snapshots().SnapshotIsCut(note)) {
    TAVRY_ASSIGN_OR_RETURN(SnapshotRead read, docs_.snapshots().ReadSnapshotCut(note));
    std::set<Hash32> covered;
    for (const auto& m : read.record.metas) covered.insert(ToHash32(m.hash));
    after_cut = g.DescendantsOf(covered);
  }
  ChangeSealing s = core_.sealing();
  // Held in shared mode for the whole loop, blob reads included, so a writer of this lock waits
  // until the last chunk is opened.
  base::ReaderLock keys_lock(core_.keys_mu);
  for (const Hash32& h : wanted) {
    if (after_cut && !after_cut->count(h)) continue;
    auto chunk = core_.blobs.Get({note, h});
    if (!chunk.ok()) {
      // Only an absent chunk is skipped; any other read error, or a chunk that does not open,
      // fails the whole call.
      if (base::Is(chunk.error(), ErrChunkNotFound)) continue;
      return chunk.error();
    }
    TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, OpenChange(s, *chunk, {note, h}));
    if (opened.kind == 1 || opened.kind == 2) out.push_back(std::move(opened.payload));
  }
  return out;
}

// Empty heads give true once the graph is built.
bool HistoryReads::HoldsAll(const Heads& heads, const NoteID& note) {
  auto g = docs_.GraphWithCovered(note);
  if (!g.ok()) return false;
  return std::all_of(heads.begin(), heads.end(),
                     [&](const Hash32& h) { return g->deps.count(h) || g->covered.count(h); });
}

base::Result<OpenedChunk> HistoryReads::OpenChunk(const ChunkKey& key) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> chunk, core_.blobs.Get(key));
  base::ReaderLock keys_lock(core_.keys_mu);
  return core_.keys.load()->Open(chunk, key);
}

}  // namespace tavry::vsync
