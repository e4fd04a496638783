// The prefix tree of titles' token ids and the walk the decoder makes through it: before each
// choice of token the scores become log-probabilities and every child of the position gains a
// fixed bonus; after each emitted token the position moves on.
//
// The tree is built at once from every title, sorted, so that building touches memory in order
// and each node's children lie side by side in token order.
// Invariants: node 0 is the root; a node's edges to its children are
// children_[child_begin, child_end), sorted by token; nothing recurses.
#ifndef TAVRY_DICTATION_INTERNAL_BIAS_TRIE_H_
#define TAVRY_DICTATION_INTERNAL_BIAS_TRIE_H_

#include <cstdint>
#include <span>
#include <vector>

namespace tavry::dictation::internal {

inline constexpr float kBiasBonus = 4.0f;

// Replaces `x` by its log-softmax: the sum in double precision, the result in float.
void LogSoftmax(std::span<float> x);

class BiasTrie {
 public:
  using Position = int32_t;
  static constexpr Position kRoot = 0;

  // The tree of `titles` (token id lists; empty ones add nothing). The lists need only live for
  // the call.
  explicit BiasTrie(std::vector<std::span<const int32_t>> titles = {});
  explicit BiasTrie(const std::vector<std::vector<int32_t>>& titles);

  bool Empty() const { return nodes_[kRoot].child_begin == nodes_[kRoot].child_end; }

  // Rescores `scores` (one per token, blank included) for the position: log-softmax, then the
  // bonus on every child of the position.
  void Apply(Position at, std::span<float> scores) const;
  // The position after emitting `token`: its child when that is no title's end; else, from a
  // child, the root's child for `token` when that is no title's end; else the root.
  Position Advance(Position at, int32_t token) const;

 private:
  struct Node {
    bool end = false;
    uint32_t child_begin = 0, child_end = 0;
  };

  // The child of `at` for `token` that does not end a title, or kRoot.
  Position Enter(Position at, int32_t token) const;

  // An edge keeps its token beside its node, so the bonus and the look-ups read only the edges.
  struct Edge {
    int32_t token;
    Position node;
  };

  std::vector<Node> nodes_;
  std::vector<Edge> children_;
};

}  // namespace tavry::dictation::internal

#endif  // TAVRY_DICTATION_INTERNAL_BIAS_TRIE_H_
