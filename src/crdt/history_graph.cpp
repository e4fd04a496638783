/*
 * Numbers changes as graph nodes and answers walks over their dependencies in both directions.
 * Edges pile up as pairs until Finish turns them into two flat indexes, one by node and one by
 * dependency. Walk, Ancestors and Dependents read those indexes, so they need Finish to have run;
 * Find needs only the added hashes.
 */
#include "crdt/history_graph.h"

namespace tavry::crdt {

namespace {

// `first` and `out` as flat lists of each node's targets, in the order the edges were added.
void index(size_t nodes, const std::vector<std::pair<uint32_t, uint32_t>>& edges, bool reversed,
           std::vector<size_t>& first, std::vector<uint32_t>& out) {
  // A counting sort. Edges (1,0), (2,0), (2,1) over three nodes give first = {0, 0, 1, 3} and out
  // = {0, 0, 1}, so node 2's targets are out[1] and out[2].
  first.assign(nodes + 1, 0);
  for (const auto& [from, to] : edges) first[(reversed ? to : from) + 1]++;
  for (size_t n = 0; n < nodes; n++) first[n + 1] += first[n];
  out.resize(edges.size());
  std::vector<size_t> filled(first.begin(), first.end() - 1);
  for (const auto& [from, to] : edges) {
    out[filled[reversed ? to : from]++] = reversed ? from : to;
  }
}

}  // namespace

uint32_t HistoryGraph::Add(const ChangeHash& hash) {
  auto node = static_cast<uint32_t>(hashes_.size());
  hashes_.push_back(hash);
  // A repeated hash still gets a node of its own, but try_emplace keeps the first one for Find.
  node_of_.try_emplace(hash, node);
  return node;
}

void HistoryGraph::Finish() {
  index(hashes_.size(), edges_, false, dep_first_, deps_);
  index(hashes_.size(), edges_, true, dependent_first_, dependents_);
  edges_ = {};
}

std::optional<uint32_t> HistoryGraph::Find(const ChangeHash& hash) const {
  auto it = node_of_.find(hash);
  if (it == node_of_.end()) return std::nullopt;
  return it->second;
}

std::vector<uint32_t> HistoryGraph::Find(std::span<const ChangeHash> hashes) const {
  std::vector<uint32_t> out;
  std::vector<bool> seen;
  for (const ChangeHash& h : hashes) {
    std::optional<uint32_t> node = Find(h);
    if (!node) continue;
    if (seen.empty()) seen.resize(size(), false);
    if (!seen[*node]) out.push_back(*node);
    seen[*node] = true;
  }
  return out;
}

std::vector<uint32_t> HistoryGraph::Walk(std::span<const uint32_t> starts,
                                         const std::vector<bool>& stop) const {
  std::vector<bool> queued(size(), false);
  // `out` is both result and queue: `next` chases its growing end. Starts are checked against
  // `stop` too, so a stopped start is left out.
  std::vector<uint32_t> out;
  auto reach = [&](uint32_t n) {
    if (queued[n] || (!stop.empty() && stop[n])) return;
    queued[n] = true;
    out.push_back(n);
  };
  for (uint32_t n : starts) reach(n);
  for (size_t next = 0; next < out.size(); next++) {
    uint32_t n = out[next];
    for (size_t k = dep_first_[n]; k < dep_first_[n + 1]; k++) reach(deps_[k]);
  }
  return out;
}

std::vector<bool> HistoryGraph::Ancestors(std::span<const uint32_t> starts) const {
  std::vector<bool> out(size(), false);
  for (uint32_t n : Walk(starts, {})) out[n] = true;
  return out;
}

std::span<const uint32_t> HistoryGraph::Dependents(uint32_t node) const {
  return std::span<const uint32_t>(dependents_)
      .subspan(dependent_first_[node], dependent_first_[node + 1] - dependent_first_[node]);
}

}  // namespace tavry::crdt
