#include "crdt/incoming.h"

#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt {

base::Result<std::vector<IncomingChange>> ParseIncoming(std::span<const Bytes> bodies,
                                                        std::string_view error_prefix,
                                                        budget::InputBudget& budget) {
  std::vector<IncomingChange> out;
  out.reserve(bodies.size());
  for (const Bytes& body : bodies) {
    ChangeHash hash = storage::ComputeHash(storage::ChunkType::kChange, body);
    TAVRY_ASSIGN_OR_RETURN(
        storage::ParsedChange change,
        base::Prefixed(std::string(error_prefix), storage::ParseChangeChunk(body, hash, budget)));
    out.push_back(IncomingChange{.hash = hash, .body = body, .change = std::move(change)});
  }
  return out;
}

DependencyOrder OrderByDependencies(const std::vector<IncomingChange>& batch,
                                    absl::FunctionRef<bool(const ChangeHash&)> present,
                                    absl::FunctionRef<bool(const IncomingChange&)> held) {
  // A node for each hash of the batch, by number: a first sync brings a change for every few
  // ops of a long history, so each hash is looked up once, and the graph is kept in flat lists.
  absl::flat_hash_map<ChangeHash, uint32_t> node_of;
  node_of.reserve(batch.size());
  std::vector<uint32_t> node_at(batch.size());  // each item's node
  for (size_t i = 0; i < batch.size(); i++) {
    node_at[i] =
        node_of.try_emplace(batch[i].hash, static_cast<uint32_t>(node_of.size())).first->second;
  }
  const size_t nodes = node_of.size();
  std::vector<const IncomingChange*> item(nodes);  // the last item given under the hash
  std::vector<size_t> waiting(nodes, 0);           // its dependencies in the batch not yet ordered
  std::vector<bool> blocked(nodes, false);         // it depends on a change that is nowhere
  std::vector<std::pair<uint32_t, uint32_t>> edges;  // (dependency, dependent), in order made
  for (size_t i = 0; i < batch.size(); i++) {
    const IncomingChange& in = batch[i];
    uint32_t node = node_at[i];
    item[node] = &in;
    waiting[node] = 0;
    blocked[node] = false;
    bool is_held = held(in);
    for (const ChangeHash& dep : in.change.deps) {
      if (auto it = node_of.find(dep); it != node_of.end()) {
        edges.emplace_back(it->second, node);
        waiting[node]++;
      } else if (!is_held && !present(dep)) {
        blocked[node] = true;
      }
    }
  }
  // Each node's dependents, in the order they were found.
  std::vector<size_t> first(nodes + 1, 0);
  for (const auto& [dep, dependent] : edges) first[dep + 1]++;
  for (size_t n = 0; n < nodes; n++) first[n + 1] += first[n];
  std::vector<uint32_t> dependents(edges.size());
  std::vector<size_t> filled(first.begin(), first.end() - 1);
  for (const auto& [dep, dependent] : edges) dependents[filled[dep]++] = dependent;
  std::vector<uint32_t> ready;
  for (size_t i = 0; i < batch.size(); i++) {
    if (waiting[node_at[i]] == 0 && !blocked[node_at[i]]) ready.push_back(node_at[i]);
  }
  DependencyOrder out;
  out.ordered.reserve(batch.size());
  for (size_t next = 0; next < ready.size(); next++) {
    uint32_t node = ready[next];
    out.ordered.push_back(item[node]);
    for (size_t k = first[node]; k < first[node + 1]; k++) {
      uint32_t d = dependents[k];
      // Only the count reaching exactly zero releases it: a dependency given twice counts once.
      if (waiting[d] > 0 && --waiting[d] == 0 && !blocked[d]) ready.push_back(d);
    }
  }
  out.left_out = batch.size() - std::min(batch.size(), out.ordered.size());
  return out;
}

}  // namespace tavry::crdt
