#include "crdt/incoming.h"

#include <deque>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt {

base::Result<std::vector<IncomingChange>> ParseIncoming(std::span<const Bytes> bodies,
                                                        std::string_view error_prefix) {
  std::vector<IncomingChange> out;
  out.reserve(bodies.size());
  // One budget for the whole batch: the slack of a budget per body would add up.
  size_t bytes = 0;
  for (const Bytes& body : bodies) bytes += body.size();
  columnar::InputBudget budget(bytes);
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
  struct Node {
    const IncomingChange* item = nullptr;  // the last item given under the hash
    size_t waiting = 0;                    // its dependencies in the batch not yet ordered
    bool blocked = false;                  // it depends on a change that is nowhere
    std::vector<ChangeHash> dependents;
  };
  absl::flat_hash_map<ChangeHash, Node> nodes;
  nodes.reserve(batch.size());
  for (const IncomingChange& in : batch) nodes[in.hash];
  for (const IncomingChange& in : batch) {
    Node& node = nodes[in.hash];
    node.item = &in;
    node.waiting = 0;
    node.blocked = false;
    bool is_held = held(in);
    for (const ChangeHash& dep : in.change.deps) {
      auto it = nodes.find(dep);
      if (it != nodes.end()) {
        it->second.dependents.push_back(in.hash);
        node.waiting++;
      } else if (!is_held && !present(dep)) {
        node.blocked = true;
      }
    }
  }
  std::deque<ChangeHash> ready;
  for (const IncomingChange& in : batch) {
    const Node& node = nodes[in.hash];
    if (node.waiting == 0 && !node.blocked) ready.push_back(in.hash);
  }
  DependencyOrder out;
  out.ordered.reserve(batch.size());
  while (!ready.empty()) {
    Node& node = nodes[ready.front()];
    ready.pop_front();
    out.ordered.push_back(node.item);
    for (const ChangeHash& d : node.dependents) {
      Node& dependent = nodes[d];
      // Only the count reaching exactly zero releases it: a dependency given twice counts once.
      if (dependent.waiting > 0 && --dependent.waiting == 0 && !dependent.blocked) {
        ready.push_back(d);
      }
    }
  }
  out.left_out = batch.size() - std::min(batch.size(), out.ordered.size());
  return out;
}

}  // namespace tavry::crdt
