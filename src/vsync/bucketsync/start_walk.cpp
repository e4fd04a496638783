/*
 * Walks parent links from the heads with an explicit stack, gathering each hash once.
 */
#include "vsync/bucketsync/start_walk.h"

#include <vector>

namespace tavry::vsync {

std::set<Hash32> ReachedFrom(const NoteGraph& graph, const Heads& heads) {
  std::set<Hash32> seen;
  std::vector<Hash32> next(heads.begin(), heads.end());
  while (!next.empty()) {
    Hash32 hash = next.back();
    next.pop_back();
    // Where branches meet, a shared parent is pushed twice; the second visit stops here.
    if (!seen.insert(hash).second) continue;
    auto it = graph.deps.find(hash);
    if (it == graph.deps.end()) continue;
    if (!it->second) continue;
    for (const Hash32& parent : *it->second) next.push_back(parent);
  }
  return seen;
}

}  // namespace tavry::vsync
