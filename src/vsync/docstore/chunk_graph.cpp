/*
 * Keeps, for each note, a map from change hash to dependency list, and answers questions about
 * heads, ancestry and gaps by walking it. Single changes and header batches are recorded through
 * Add, which moves the remembered heads along; RecordCovered writes the map directly and drops
 * them, and HeadsOf works them out again when next asked. ChunkGraph's methods hold its lock,
 * while the NoteGraph walks take none and rely on the caller to own the copy or hold that lock.
 */
#include "vsync/docstore/chunk_graph.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <deque>

#include "base/mutex.h"
#include "crdt/storage/chunk.h"

namespace tavry::vsync {

Hash32 ToHash32(const crdt::ChangeHash& h) { return h.bytes; }
crdt::ChangeHash ToChangeHash(const Hash32& h) { return crdt::ChangeHash{h}; }
std::vector<Hash32> ToHashes(const std::vector<crdt::ChangeHash>& hs) {
  std::vector<Hash32> out;
  out.reserve(hs.size());
  for (const auto& h : hs) out.push_back(h.bytes);
  return out;
}

Hash32 ChangeKeyHash(base::ByteSpan change) {
  return crdt::storage::ComputeHash(crdt::storage::ChunkType::kChange, change).bytes;
}

namespace {
DepList DepsOf(const crdt::ChangeMeta& m) {
  return std::make_shared<const std::vector<Hash32>>(ToHashes(m.deps));
}
// Order counts: the same dependencies listed in another order are a different list. The null case
// is an entry that the caller has just created.
bool SameDeps(const DepList& list, const crdt::ChangeMeta& m) {
  if (list == nullptr || list->size() != m.deps.size()) return false;
  for (size_t i = 0; i < m.deps.size(); ++i) {
    if ((*list)[i] != ToHash32(m.deps[i])) return false;
  }
  return true;
}

// The graph's heads, ascending, and in `named` every hash its changes name.
Heads HeadsNaming(const NoteGraph& g, absl::flat_hash_set<Hash32>& named) {
  named.reserve(g.deps.size());
  // All names are gathered before any change is judged, since a change may sort before the one
  // that names it. With A, B on A and C on A, the named set is {A} and the heads are B and C.
  for (const auto& [h, deps] : g.deps) named.insert(deps->begin(), deps->end());
  Heads out;
  for (const auto& [h, d] : g.deps) {
    if (!named.contains(h)) out.push_back(h);  // map order is ascending by bytes
  }
  return out;
}
}  // namespace

Heads NoteGraph::CurrentHeads() const {
  absl::flat_hash_set<Hash32> named;
  return HeadsNaming(*this, named);
}

Heads NoteGraph::Sample() const {
  Heads out;
  std::set<Hash32> taken;
  for (const Hash32& head : CurrentHeads()) {
    Hash32 at = head;
    int64_t next = 1;
    for (int64_t step = 1; step <= 4096; ++step) {
      auto it = deps.find(at);
      if (it == deps.end() || it->second->empty()) break;
      at = it->second->front();
      // On a straight history c1 to c10 with head c10, steps 1, 2, 4 and 8 take c9, c8, c6 and c2;
      // the walk ends at c1, which has no dependency. Where two heads share ancestors, `taken`
      // keeps a hash from being listed twice.
      if (step == next) {
        if (taken.insert(at).second) out.push_back(at);
        next *= 2;
      }
    }
  }
  return out;
}

NoteGraph::Coverage NoteGraph::CoversWith(const Heads& start,
                                          const std::map<Hash32, std::vector<Hash32>>& extra,
                                          const Hash32& target) const {
  Coverage c;
  std::vector<Hash32> stack(start.begin(), start.end());
  std::set<Hash32> seen;
  while (!stack.empty()) {
    Hash32 h = stack.back();
    stack.pop_back();
    if (!seen.insert(h).second) continue;
    // The target is compared before its entry is looked up, so it is found even when it is only
    // named as a dependency.
    if (h == target) {
      c.found = true;
      return c;
    }
    const std::vector<Hash32>* list = nullptr;
    // A recorded entry wins over one in `extra` for the same hash.
    if (auto it = deps.find(h); it != deps.end()) {
      list = it->second.get();
    } else if (auto ex = extra.find(h); ex != extra.end()) {
      list = &ex->second;
    }
    if (list == nullptr) {
      // The walk goes on after an uncovered dead end, because another branch may still reach the
      // target. A result can thus be found with `covered` false.
      if (!covered.count(h)) c.covered = false;
      continue;
    }
    for (const Hash32& d : *list) {
      if (!seen.count(d)) stack.push_back(d);
    }
  }
  return c;
}

Heads NoteGraph::Missing(const std::set<Hash32>& have) const {
  Heads out;
  std::set<Hash32> visited;
  std::deque<Hash32> queue;
  for (const Hash32& h : CurrentHeads()) queue.push_back(h);
  while (!queue.empty()) {
    Hash32 h = queue.front();
    queue.pop_front();
    // A hash can be queued twice before its first visit, so it is checked again here. With C on B
    // on A and A in `have`, the result is C, B. The order is by distance from the heads, not a
    // dependency order: a change may come after something it builds on.
    if (visited.count(h) || have.count(h)) continue;
    visited.insert(h);
    out.push_back(h);
    auto it = deps.find(h);
    if (it == deps.end()) continue;
    for (const Hash32& d : *it->second) {
      if (!visited.count(d) && !have.count(d)) queue.push_back(d);
    }
  }
  return out;
}

std::set<Hash32> NoteGraph::Holes() const {
  std::set<Hash32> out;
  for (const auto& [h, list] : deps) {
    for (const Hash32& d : *list) {
      if (!deps.count(d) && !covered.count(d)) out.insert(d);
    }
  }
  return out;
}

std::set<Hash32> NoteGraph::DescendantsOf(const std::set<Hash32>& base) const {
  std::set<Hash32> out;
  // The map runs in hash order, so a change can be seen before its parent qualifies; passes repeat
  // until one adds nothing. With base {A}, B on A, C on B and C sorting first, pass one adds B,
  // pass two adds C and pass three ends it. A change on both A and an outside X stays out.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [h, list] : deps) {
      // A change with no dependency at all starts a history of its own: not behind `base`.
      if (base.count(h) || out.count(h) || list->empty()) continue;
      bool inside = std::all_of(list->begin(), list->end(),
                                [&](const Hash32& d) { return base.count(d) || out.count(d); });
      // The insert stands first so that it runs even when `grew` is already true.
      if (inside) grew = out.insert(h).second || grew;
    }
  }
  return out;
}

void ChunkGraph::Record(const ChunkKey& key, std::vector<Hash32> deps) {
  // The list is built before the lock is taken, which keeps the allocation out of the locked
  // section.
  auto list = std::make_shared<const std::vector<Hash32>>(std::move(deps));
  base::MutexLock lock(mu_);
  Add(key.note, notes_[key.note], key.hash, std::move(list));
}

void ChunkGraph::Add(const NoteID& note, NoteGraph& g, const Hash32& hash, DepList deps) {
  auto [at, fresh] = g.deps.try_emplace(hash);
  if (!fresh) {
    // `named` keeps no count of who names a hash, so the names of a replaced list cannot be taken
    // back; the memo is dropped and rebuilt instead. An identical list leaves it standing.
    if (at->second == nullptr || deps == nullptr || *at->second != *deps) memo_.erase(note);
    at->second = std::move(deps);
    return;
  }
  at->second = std::move(deps);
  auto memo = memo_.find(note);
  if (memo == memo_.end()) return;
  Heads& heads = memo->second.heads;
  // A head stays one while nothing recorded names it: the new change's dependencies stop being
  // heads, and the change becomes one unless a change recorded earlier already names it.
  for (const Hash32& d : *at->second) {
    memo->second.named.insert(d);
    if (auto it = std::lower_bound(heads.begin(), heads.end(), d); it != heads.end() && *it == d) {
      heads.erase(it);
    }
  }
  // Changes may be recorded child first: after B on A, the heads are {B} and A is named, so
  // recording A later must not make it a head.
  if (!memo->second.named.contains(hash)) {
    heads.insert(std::lower_bound(heads.begin(), heads.end(), hash), hash);
  }
}

bool ChunkGraph::Knows(const ChunkKey& key) const {
  base::MutexLock lock(mu_);
  auto it = notes_.find(key.note);
  if (it == notes_.end()) return false;
  return it->second.deps.count(key.hash) || it->second.covered.count(key.hash);
}

void ChunkGraph::Forget(const NoteID& note) {
  base::MutexLock lock(mu_);
  notes_.erase(note);
  memo_.erase(note);
  Dropped(note);
}

// The counter is shared by all notes and only grows, so a note does not get an earlier number
// back; the first one handed out is 1, which keeps 0 for notes that never dropped anything.
void ChunkGraph::Dropped(const NoteID& note) { serials_[note] = ++last_serial_; }

uint64_t ChunkGraph::Serial(const NoteID& note) const {
  base::MutexLock lock(mu_);
  auto it = serials_.find(note);
  return it == serials_.end() ? 0 : it->second;
}

void ChunkGraph::RecordMeta(const NoteID& note, const std::vector<crdt::ChangeMeta>& metas) {
  // Returning early avoids creating an empty graph for the note. RecordCovered does not return on
  // an empty list, since it still has to note that the snapshot was read.
  if (metas.empty()) return;
  base::MutexLock lock(mu_);
  NoteGraph& g = notes_[note];
  for (const auto& m : metas) Add(note, g, ToHash32(m.hash), DepsOf(m));
}

void ChunkGraph::RecordCovered(const NoteID& note, const std::vector<crdt::ChangeMeta>& metas) {
  base::MutexLock lock(mu_);
  // The loop below changes entries without going through Add, so remembered heads would go stale.
  memo_.erase(note);
  NoteGraph& g = notes_[note];
  for (const auto& m : metas) {
    const Hash32 h = ToHash32(m.hash);
    // Every load records the snapshot's changes again: a list already recorded as they say is
    // kept rather than made anew for each of a long note's changes.
    DepList& deps = g.deps[h];
    if (!SameDeps(deps, m)) deps = DepsOf(m);
    g.covered.insert(h);
  }
  g.snapshot_read = true;
}

void ChunkGraph::RecordNotChange(const ChunkKey& key) {
  base::MutexLock lock(mu_);
  notes_[key.note].not_change.insert(key.hash);
}

std::optional<NoteGraph> ChunkGraph::Copy(const NoteID& note) const {
  base::MutexLock lock(mu_);
  auto it = notes_.find(note);
  if (it == notes_.end()) return std::nullopt;
  NoteGraph out;
  // This copies the map but only pointers to the dependency lists, which is sound because a list
  // is replaced, never edited.
  out.deps = it->second.deps;
  out.covered = it->second.covered;
  out.snapshot_read = it->second.snapshot_read;
  return out;
}

std::optional<Heads> ChunkGraph::HeadsOf(const NoteID& note) const {
  base::MutexLock lock(mu_);
  auto it = notes_.find(note);
  if (it == notes_.end() || it->second.deps.empty()) return std::nullopt;
  const NoteGraph& g = it->second;
  if (g.deps.size() < kMemoFrom) return g.CurrentHeads();
  auto memo = memo_.find(note);
  // The memo is made on the first question about a long note; Add updates one that exists but
  // never creates it. It must come from the graph as it stands under this same lock, or a change
  // recorded in between would be missed.
  if (memo == memo_.end()) {
    HeadsMemo made;
    made.heads = HeadsNaming(g, made.named);
    memo = memo_.emplace(note, std::move(made)).first;
  }
  return memo->second.heads;
}

}  // namespace tavry::vsync
