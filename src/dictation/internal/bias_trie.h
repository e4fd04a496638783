// The prefix tree of titles' token ids and the walk the decoder makes through it: before each
// choice of token the scores become log-probabilities and every child of the position gains a
// fixed bonus; after each emitted token the position moves on.
//
// Invariants: node 0 is the root; a child's index is above its parent's, so nothing recurses.
#ifndef TAVRY_DICTATION_INTERNAL_BIAS_TRIE_H_
#define TAVRY_DICTATION_INTERNAL_BIAS_TRIE_H_

#include <cstdint>
#include <map>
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

  BiasTrie() : nodes_(1) {}

  bool Empty() const { return nodes_[kRoot].next.empty(); }
  // Adds one title's ids; an empty list adds nothing.
  void Insert(const std::vector<int32_t>& ids);

  // Rescores `scores` (one per token, blank included) for the position: log-softmax, then the
  // bonus on every child of the position.
  void Apply(Position at, std::span<float> scores) const;
  // The position after emitting `token`: its child when that is no title's end; else, from a
  // child, the root's child for `token` when that is no title's end; else the root.
  Position Advance(Position at, int32_t token) const;

 private:
  struct Node {
    std::map<int32_t, Position> next;
    bool end = false;
  };

  // The child of `at` for `token` that does not end a title, or kRoot.
  Position Enter(Position at, int32_t token) const;

  std::vector<Node> nodes_;
};

}  // namespace tavry::dictation::internal

#endif  // TAVRY_DICTATION_INTERNAL_BIAS_TRIE_H_
