// Two reads of a note's history for sync: the changes some heads do not reach, and the document
// replayed from everything stored.
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {

base::Result<std::map<Hash32, std::vector<Hash32>>> DocStore::ChangesAfter(const Heads& heads,
                                                                           const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(NoteGraph graph, GraphFor(note));
  // Iterative, as a note's history can be far deeper than the stack.
  std::set<Hash32> reached;
  std::vector<Hash32> todo(heads.begin(), heads.end());
  while (!todo.empty()) {
    const Hash32 h = todo.back();
    todo.pop_back();
    if (!reached.insert(h).second) continue;
    auto it = graph.deps.find(h);
    if (it == graph.deps.end() || !it->second) continue;
    todo.insert(todo.end(), it->second->begin(), it->second->end());
  }
  std::map<Hash32, std::vector<Hash32>> out;
  for (const auto& [h, deps] : graph.deps) {
    if (reached.count(h)) continue;
    out.emplace(h, deps ? *deps : std::vector<Hash32>{});
  }
  return out;
}

base::Result<crdt::Doc> DocStore::LoadHistory(const NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(LoadedState state, LoadFull(note));
  return std::move(state.doc);
}

}  // namespace tavry::vsync
