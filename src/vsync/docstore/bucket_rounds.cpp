/*
 * Answers a round's questions about one note by setting what arrives, or the bases a vault hook
 * names, against the note's change graph. Both walks go from a change to its dependencies with a
 * stack and a set of visited hashes, so a shared ancestor is followed once. Failed reads surface
 * no error and count as nothing found.
 */
#include "vsync/docstore/bucket_rounds.h"

#include <algorithm>

#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

// An empty result also stands for a graph that cannot be built, so it does not prove that every
// parent is here.
Heads BucketRounds::AbsentParents(base::ByteSpan change, const NoteID& note) {
  auto meta = crdt::ParseChangeHeader(change);
  if (!meta.ok()) return {};
  auto g = docs_.GraphWithCovered(note);
  if (!g.ok()) return {};
  Heads out;
  for (const auto& d : meta->deps) {
    Hash32 h = ToHash32(d);
    if (!g->deps.count(h) && !g->covered.count(h)) out.push_back(h);
  }
  return out;
}

bool BucketRounds::AheadOfHistory(const Heads& heads, const NoteID& note) {
  if (heads.empty()) return false;
  auto g = core_.store.GraphFor(note);
  if (!g.ok() || g->deps.empty()) return false;
  Heads mine = g->CurrentHeads();
  if (mine.empty()) return false;
  std::set<Hash32> reached;
  std::vector<Hash32> stack(mine.begin(), mine.end());
  while (!stack.empty()) {
    Hash32 h = stack.back();
    stack.pop_back();
    // The hash is marked before its entry is looked up, so a dependency that is merely named
    // counts as reached: with C stored on an unstored B, heads {B} give false and {D} gives true.
    if (!reached.insert(h).second) continue;
    if (auto it = g->deps.find(h); it != g->deps.end()) {
      stack.insert(stack.end(), it->second->begin(), it->second->end());
    }
  }
  return std::any_of(heads.begin(), heads.end(),
                     [&](const Hash32& h) { return !reached.count(h); });
}

bool BucketRounds::BaseHeldFor(const NoteID& note) {
  if (!home_bases_) return false;
  for (const HomeBase& base : home_bases_(note)) {
    auto has = core_.blobs.Has(base.key);
    if (!base.frontier.empty() && has.ok() && *has) return true;
  }
  return false;
}

std::set<Hash32> BucketRounds::HeldBasesCover(const NoteGraph& graph, const NoteID& note) {
  std::set<Hash32> out;
  if (!home_bases_) return out;
  for (const HomeBase& base : home_bases_(note)) {
    auto has = core_.blobs.Has(base.key);
    if (base.frontier.empty() || !has.ok() || !*has) continue;
    std::vector<Hash32> stack(base.frontier.begin(), base.frontier.end());
    while (!stack.empty()) {
      Hash32 h = stack.back();
      stack.pop_back();
      // The set is shared by all the bases, so a later base stops where an earlier one has already
      // walked.
      if (!out.insert(h).second) continue;
      if (auto it = graph.deps.find(h); it != graph.deps.end()) {
        stack.insert(stack.end(), it->second->begin(), it->second->end());
      }
    }
  }
  return out;
}

bool BucketRounds::DropAtBucket(const NoteID& note) const {
  return docs_.whole_notes().Skipped(note) && (!bucket_drop_ || bucket_drop_(note));
}

}  // namespace tavry::vsync
