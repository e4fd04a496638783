#include "base/mutex.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

base::Result<NoteGraph> DocStore::GraphWithCovered(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph g, GraphFor(note));
  if (g.snapshot_read || !blobs_.HasSnapshot(note)) return g;
  TAVRY_ASSIGN_OR_RETURN(SnapshotRead read, snapshots_.ReadSnapshotCut(note));
  snapshots_.NoteCutHash(note, read.record.cut, read.hash);
  graph_.RecordCovered(note, read.record.metas);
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
    if (auto g = GraphFor(note); g.ok()) {
      Heads sample = g->Sample();
      out.insert(out.end(), sample.begin(), sample.end());
    }
  }
  return out;
}

bool DocStore::AheadOfHistory(const Heads& heads, const NoteID& note) {
  if (heads.empty()) return false;
  auto g = GraphFor(note);
  if (!g.ok() || g->deps.empty()) return false;
  Heads mine = g->CurrentHeads();
  if (mine.empty()) return false;
  std::set<Hash32> reached;
  std::vector<Hash32> stack(mine.begin(), mine.end());
  while (!stack.empty()) {
    Hash32 h = stack.back();
    stack.pop_back();
    if (!reached.insert(h).second) continue;
    if (auto it = g->deps.find(h); it != g->deps.end()) {
      stack.insert(stack.end(), it->second->begin(), it->second->end());
    }
  }
  return std::any_of(heads.begin(), heads.end(),
                     [&](const Hash32& h) { return !reached.count(h); });
}

base::Result<std::vector<ChunkKey>> DocStore::MissingFor(const Heads& heads, const NoteID& note) {
  auto g = GraphWithCovered(note);
  std::vector<ChunkKey> out;
  if (!g.ok()) {
    TAVRY_ASSIGN_OR_RETURN(LoadedState full, LoadFull(note));
    std::vector<crdt::ChangeHash> since;
    for (const Hash32& h : heads) since.push_back(ToChangeHash(h));
    for (const crdt::Bytes& c : full.doc.ChangesSince(since)) {
      out.push_back({note, ChangeKeyHash(c)});
    }
    return out;
  }
  bool cut = snapshots_.SnapshotIsCut(note);
  std::optional<std::set<Hash32>> base_cover;
  for (const Hash32& h : g->Missing(std::set<Hash32>(heads.begin(), heads.end()))) {
    ChunkKey key{note, h};
    if (cut || g->covered.count(h)) {
      auto has = blobs_.Has(key);
      if (!has.ok() || !*has) {
        if (cut) continue;
        if (!base_cover) base_cover = HeldBasesCover(*g, note);
        if (base_cover->count(h)) continue;
      }
    }
    out.push_back(key);
  }
  return out;
}

void DocStore::SetHomeBases(std::function<std::vector<HomeBase>(const NoteID&)> bases) {
  home_bases_ = std::move(bases);
}

std::set<Hash32> DocStore::HeldBasesCover(const NoteGraph& graph, const NoteID& note) {
  std::set<Hash32> out;
  if (!home_bases_) return out;
  for (const HomeBase& base : home_bases_(note)) {
    auto has = blobs_.Has(base.key);
    if (base.frontier.empty() || !has.ok() || !*has) continue;
    std::vector<Hash32> stack(base.frontier.begin(), base.frontier.end());
    while (!stack.empty()) {
      Hash32 h = stack.back();
      stack.pop_back();
      if (!out.insert(h).second) continue;
      if (auto it = graph.deps.find(h); it != graph.deps.end()) {
        stack.insert(stack.end(), it->second->begin(), it->second->end());
      }
    }
  }
  return out;
}

bool DocStore::BaseHeldFor(const NoteID& note) {
  if (!home_bases_) return false;
  for (const HomeBase& base : home_bases_(note)) {
    auto has = blobs_.Has(base.key);
    if (!base.frontier.empty() && has.ok() && *has) return true;
  }
  return false;
}

base::Result<std::vector<ChunkKey>> DocStore::HeldBases(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> keys, blobs_.List(note));
  std::vector<ChunkKey> bases;
  for (const ChunkKey& key : keys) {
    auto chunk = blobs_.Get(key);
    if (!chunk.ok()) continue;
    if (auto head = ReadChunkHead(*chunk); head && head->kind == kKindSnapshot) {
      bases.push_back(key);
    }
  }
  return bases;
}

base::Result<std::vector<std::vector<uint8_t>>> DocStore::ChangesSince(const Heads& heads,
                                                                       const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph g, GraphFor(note));
  Heads wanted = g.Missing(std::set<Hash32>(heads.begin(), heads.end()));
  std::vector<std::vector<uint8_t>> out;
  if (wanted.empty()) return out;
  std::optional<std::set<Hash32>> after_cut;
  if (snapshots_.SnapshotIsCut(note)) {
    TAVRY_ASSIGN_OR_RETURN(SnapshotRead read, snapshots_.ReadSnapshotCut(note));
    std::set<Hash32> covered;
    for (const auto& m : read.record.metas) covered.insert(ToHash32(m.hash));
    after_cut = g.DescendantsOf(covered);
  }
  ChangeSealing s = Sealing();
  base::ReaderLock keys_lock(keys_mu_);
  for (const Hash32& h : wanted) {
    if (after_cut && !after_cut->count(h)) continue;
    auto chunk = blobs_.Get({note, h});
    if (!chunk.ok()) {
      if (base::Is(chunk.error(), ErrChunkNotFound)) continue;
      return chunk.error();
    }
    TAVRY_ASSIGN_OR_RETURN(OpenedChunk opened, OpenChange(s, *chunk, {note, h}));
    if (opened.kind == 1 || opened.kind == 2) out.push_back(std::move(opened.payload));
  }
  return out;
}

}  // namespace tavry::vsync
