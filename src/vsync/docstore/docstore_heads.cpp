#include "base/mutex.h"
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

}  // namespace tavry::vsync
