#include "dictation/internal/bias_trie.h"

#include <algorithm>
#include <cmath>

namespace tavry::dictation::internal {

void LogSoftmax(std::span<float> x) {
  if (x.empty()) return;
  float m = *std::max_element(x.begin(), x.end());
  double s = 0;
  for (float v : x) s += std::exp(static_cast<double>(v - m));
  float shift = static_cast<float>(std::log(s)) + m;
  for (float& v : x) v -= shift;
}

BiasTrie::BiasTrie(const std::vector<std::vector<int32_t>>& titles)
    : BiasTrie(std::vector<std::span<const int32_t>>(titles.begin(), titles.end())) {}

BiasTrie::BiasTrie(std::vector<std::span<const int32_t>> titles) {
  // Sorted by the first two ids held beside each title, so most comparisons read no title.
  struct Keyed {
    uint64_t key;
    std::span<const int32_t> ids;
  };
  auto key = [](std::span<const int32_t> ids) {
    auto id = [&](size_t i) {  // 0 past the end, so a shorter title sorts first
      return i < ids.size() ? static_cast<uint64_t>(static_cast<uint32_t>(ids[i])) + 1 : 0;
    };
    return id(0) << 32 | id(1);
  };
  std::vector<Keyed> sorted;
  sorted.reserve(titles.size());
  for (auto ids : titles) sorted.push_back({key(ids), ids});
  std::sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return std::lexicographical_compare(a.ids.begin(), a.ids.end(), b.ids.begin(), b.ids.end());
  });
  // Nodes in preorder: each title after the sorted one before it shares that one's path up to
  // their common prefix and adds the rest below it.
  std::vector<Position> parent{-1};
  std::vector<int32_t> token{-1};
  nodes_.emplace_back();
  std::vector<Position> path{kRoot};  // path[i]: the node after i tokens of the previous title
  std::span<const int32_t> prev;
  for (const Keyed& title : sorted) {
    std::span<const int32_t> ids = title.ids;
    if (ids.empty()) continue;
    auto diff = std::mismatch(ids.begin(), ids.end(), prev.begin(), prev.end()).first;
    size_t common = static_cast<size_t>(diff - ids.begin());
    path.resize(common + 1);
    for (size_t i = common; i < ids.size(); ++i) {
      parent.push_back(path.back());
      token.push_back(ids[i]);
      path.push_back(static_cast<Position>(nodes_.size()));
      nodes_.emplace_back();
    }
    nodes_[static_cast<size_t>(path.back())].end = true;
    prev = ids;
  }
  // Children grouped by parent; preorder made each group in token order already.
  for (size_t c = 1; c < nodes_.size(); ++c) ++nodes_[static_cast<size_t>(parent[c])].child_end;
  uint32_t at = 0;
  for (Node& n : nodes_) {
    n.child_begin = at;
    at += n.child_end;
    n.child_end = n.child_begin;
  }
  children_.resize(nodes_.size() - 1);
  for (size_t c = 1; c < nodes_.size(); ++c) {
    Node& p = nodes_[static_cast<size_t>(parent[c])];
    children_[p.child_end++] = {token[c], static_cast<Position>(c)};
  }
}

void BiasTrie::Apply(Position at, std::span<float> scores) const {
  LogSoftmax(scores);
  const Node& n = nodes_[static_cast<size_t>(at)];
  for (uint32_t i = n.child_begin; i < n.child_end; ++i) {
    const int32_t t = children_[i].token;
    if (t >= 0 && static_cast<size_t>(t) < scores.size())
      scores[static_cast<size_t>(t)] += kBiasBonus;
  }
}

BiasTrie::Position BiasTrie::Enter(Position at, int32_t token) const {
  const Node& n = nodes_[static_cast<size_t>(at)];
  auto first = children_.begin() + n.child_begin, last = children_.begin() + n.child_end;
  auto it =
      std::lower_bound(first, last, token, [](const Edge& e, int32_t t) { return e.token < t; });
  if (it == last || it->token != token) return kRoot;
  return nodes_[static_cast<size_t>(it->node)].end ? kRoot : it->node;
}

BiasTrie::Position BiasTrie::Advance(Position at, int32_t token) const {
  Position child = Enter(at, token);
  if (child != kRoot || at == kRoot) return child;
  return Enter(kRoot, token);
}

}  // namespace tavry::dictation::internal
