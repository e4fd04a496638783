/*
 * Grows the trie by walking a piece's bytes and appending a node wherever the path ends.
 */
#include "embed/internal/piece_trie.h"

namespace tavry::embed::internal {

void PieceTrie::Add(std::string_view piece, int32_t id) {
  if (piece.empty()) return;
  uint32_t node = 0;
  for (char ch : piece) {
    auto byte = static_cast<uint8_t>(ch);
    uint32_t next = Child(node, byte);
    if (next == kNone) {
      next = static_cast<uint32_t>(nodes_.size());
      nodes_.emplace_back();
      if (node == 0) {
        root_[byte] = next;
      } else {
        // Looked up by index only now, since emplace_back may have moved the nodes. Insertion
        // keeps the bytes sorted for Child's binary search.
        auto& c = nodes_[node].children;
        auto at = std::lower_bound(
            c.begin(), c.end(), byte,
            [](const std::pair<uint8_t, uint32_t>& e, uint8_t b) { return e.first < b; });
        c.insert(at, {byte, next});
      }
    }
    node = next;
  }
  if (nodes_[node].id < 0) nodes_[node].id = id;
}

}  // namespace tavry::embed::internal
