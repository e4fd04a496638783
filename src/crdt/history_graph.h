// Every change a document holds as one graph of numbered nodes: the changes of its loaded
// history and its change records alike, each with the nodes it depends on. The sync protocol
// walks it to tell what a peer lacks, whichever way the document came by its changes.
//
//   HistoryGraph g;
//   uint32_t a = g.Add(hash_a);
//   uint32_t b = g.Add(hash_b);
//   g.AddDep(b, a);
//   g.Finish();
//   g.Walk(g.Find(heads), {});   // b, a
//
// Thread safety: none; built for one call and dropped.
#ifndef TAVRY_CRDT_HISTORY_GRAPH_H_
#define TAVRY_CRDT_HISTORY_GRAPH_H_

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "crdt/doc_types.h"

namespace tavry::crdt {

class HistoryGraph {
 public:
  // A new node for the change `hash`. A hash added twice names its first node.
  uint32_t Add(const ChangeHash& hash);
  // `node` depends on `dep`. REQUIRES: both were added, and Finish was not called yet.
  void AddDep(uint32_t node, uint32_t dep) { edges_.emplace_back(node, dep); }
  // Indexes the edges; call once, after the last AddDep.
  void Finish();

  size_t size() const { return hashes_.size(); }
  const ChangeHash& Hash(uint32_t node) const { return hashes_[node]; }
  std::optional<uint32_t> Find(const ChangeHash& hash) const;
  // The nodes of the hashes found, each once, in the order given; unknown hashes are left out.
  std::vector<uint32_t> Find(std::span<const ChangeHash> hashes) const;

  // Breadth first from `starts` back along dependencies, never entering a node of `stop`: the
  // nodes met, each once, in the order met. `stop` may be empty (nothing stops the walk) or
  // hold a flag per node.
  std::vector<uint32_t> Walk(std::span<const uint32_t> starts, const std::vector<bool>& stop) const;
  // A flag per node: set for `starts` and everything they depend on.
  std::vector<bool> Ancestors(std::span<const uint32_t> starts) const;
  // The nodes that depend on `node` directly.
  std::span<const uint32_t> Dependents(uint32_t node) const;

 private:
  std::vector<ChangeHash> hashes_;
  absl::flat_hash_map<ChangeHash, uint32_t> node_of_;
  std::vector<std::pair<uint32_t, uint32_t>> edges_;  // (node, dependency)
  // Node n's dependencies are deps_[dep_first_[n]] to deps_[dep_first_[n + 1]], its dependents
  // the same in dependents_.
  std::vector<size_t> dep_first_, dependent_first_;
  std::vector<uint32_t> deps_, dependents_;
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_HISTORY_GRAPH_H_
