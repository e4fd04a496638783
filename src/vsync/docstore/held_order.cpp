/*
 * Decides which held chunks are worth retrying and in which order. The header dependencies are
 * read first, then chunks whose waits cannot be met are marked, and the rest are walked depth
 * first so that parents come out before children. The three results share the index order of held,
 * so held must not change between the calls.
 */
#include "vsync/docstore/held_order.h"

#include <deque>
#include <map>
#include <utility>

#include "crdt/changes.h"

namespace tavry::vsync {

std::vector<Heads> HeldDepsOf(const std::vector<HeldChunk>& held) {
  std::vector<Heads> out(held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    if (!held[i].change) continue;
    if (auto meta = crdt::ParseChangeHeader(*held[i].change); meta.ok()) {
      out[i] = ToHashes(meta->deps);
    }
  }
  return out;
}

std::vector<bool> BlockedHeld(const std::vector<HeldChunk>& held,
                              const std::function<const NoteGraph*(const NoteID&)>& graph_of) {
  std::map<ChunkKey, size_t> at;
  // For a repeated key emplace keeps the first index, so waits on that key lead to the first copy.
  for (size_t i = 0; i < held.size(); ++i) at.emplace(held[i].key, i);
  std::map<NoteID, const NoteGraph*> graphs;
  std::vector<std::vector<size_t>> dependents(held.size());
  std::vector<bool> blocked(held.size(), false);
  std::deque<size_t> spread;
  for (size_t i = 0; i < held.size(); ++i) {
    const NoteID& note = held[i].key.note;
    auto g = graphs.find(note);
    if (g == graphs.end()) g = graphs.emplace(note, graph_of(note)).first;
    if (g->second == nullptr) continue;
    for (const Hash32& w : held[i].awaits) {
      if (g->second->deps.count(w) || g->second->covered.count(w)) continue;
      if (auto parent = at.find(ChunkKey{note, w}); parent != at.end()) {
        // Whether this parent is itself blocked may not be known yet, so the link is kept and
        // followed in the spread below.
        dependents[parent->second].push_back(i);
      } else if (!blocked[i]) {
        blocked[i] = true;
        spread.push_back(i);
      }
    }
  }
  // If A waits on an unknown change, B on A and C on B, A starts the queue and B and C follow.
  // Each chunk is queued at most once, so cycles end.
  while (!spread.empty()) {
    const size_t i = spread.front();
    spread.pop_front();
    for (size_t d : dependents[i]) {
      if (!blocked[d]) {
        blocked[d] = true;
        spread.push_back(d);
      }
    }
  }
  return blocked;
}

std::vector<size_t> RetryOrder(const std::vector<HeldChunk>& held, const std::vector<Heads>& deps,
                               const std::vector<bool>& blocked) {
  std::map<ChunkKey, size_t> at;
  for (size_t i = 0; i < held.size(); ++i) {
    // Blocked chunks are left out of the map, so the walk cannot reach one through a child's
    // dependencies.
    if (!blocked[i]) at.emplace(held[i].key, i);
  }
  enum : uint8_t { kNew, kOpen, kDone };
  std::vector<uint8_t> state(held.size(), kNew);
  std::vector<size_t> out;
  out.reserve(at.size());
  // Depth first over the held parents, with a stack of (chunk, next dependency to look at).
  std::vector<std::pair<size_t, size_t>> stack;
  for (size_t root = 0; root < held.size(); ++root) {
    if (blocked[root] || state[root] != kNew) continue;
    state[root] = kOpen;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      // These are references into the stack, so next must be advanced before the push below, which
      // may move the elements, and neither may be used after it.
      auto& [i, next] = stack.back();
      if (next < deps[i].size()) {
        auto parent = at.find(ChunkKey{held[i].key.note, deps[i][next++]});
        // A parent already open is part of a cycle and one already done is in the output; both are
        // passed over. For held C, B, A, where C builds on B and B on A, the result is 2, 1, 0.
        if (parent != at.end() && state[parent->second] == kNew) {
          state[parent->second] = kOpen;
          stack.emplace_back(parent->second, 0);
        }
        continue;
      }
      state[i] = kDone;
      out.push_back(i);
      stack.pop_back();
    }
  }
  return out;
}

}  // namespace tavry::vsync
