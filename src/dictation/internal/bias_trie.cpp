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

void BiasTrie::Insert(const std::vector<int32_t>& ids) {
  if (ids.empty()) return;
  Position at = kRoot;
  for (int32_t id : ids) {
    auto& next = nodes_[static_cast<size_t>(at)].next;
    auto it = next.find(id);
    if (it != next.end()) {
      at = it->second;
      continue;
    }
    Position child = static_cast<Position>(nodes_.size());
    next.emplace(id, child);
    nodes_.emplace_back();  // invalidates `next`, used no more
    at = child;
  }
  nodes_[static_cast<size_t>(at)].end = true;
}

void BiasTrie::Apply(Position at, std::span<float> scores) const {
  LogSoftmax(scores);
  for (const auto& [token, child] : nodes_[static_cast<size_t>(at)].next) {
    if (token >= 0 && static_cast<size_t>(token) < scores.size()) {
      scores[static_cast<size_t>(token)] += kBiasBonus;
    }
  }
}

BiasTrie::Position BiasTrie::Enter(Position at, int32_t token) const {
  const auto& next = nodes_[static_cast<size_t>(at)].next;
  auto it = next.find(token);
  if (it == next.end() || nodes_[static_cast<size_t>(it->second)].end) return kRoot;
  return it->second;
}

BiasTrie::Position BiasTrie::Advance(Position at, int32_t token) const {
  Position child = Enter(at, token);
  if (child != kRoot || at == kRoot) return child;
  return Enter(kRoot, token);
}

}  // namespace tavry::dictation::internal
