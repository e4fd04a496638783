// A byte trie over a vocabulary's pieces, so that all pieces starting at one place of a text are
// found in one walk instead of one hash lookup per candidate length.
//
// Thread safety: immutable once built; lookups may run from any number of threads.
#ifndef TAVRY_EMBED_INTERNAL_PIECE_TRIE_H_
#define TAVRY_EMBED_INTERNAL_PIECE_TRIE_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavry::embed::internal {

class PieceTrie {
 public:
  // Adds `piece` under `id` unless it is there already (the first id of a piece stays). Empty
  // pieces are never found.
  void Add(std::string_view piece, int32_t id);

  // Calls found(end, id) for every piece that is a prefix of text[from..], shortest first, `end`
  // being the byte offset just past it.
  template <typename Found>
  void Prefixes(std::string_view text, size_t from, Found&& found) const {
    uint32_t node = 0;
    for (size_t i = from; i < text.size(); ++i) {
      node = Child(node, static_cast<uint8_t>(text[i]));
      if (node == kNone) return;
      if (nodes_[node].id >= 0) found(i + 1, nodes_[node].id);
    }
  }

 private:
  static constexpr uint32_t kNone = 0;  // the root is never anyone's child

  struct Node {
    int32_t id = -1;
    std::vector<std::pair<uint8_t, uint32_t>> children;  // sorted by byte
  };

  uint32_t Child(uint32_t node, uint8_t byte) const {
    if (node == 0) return root_[byte];
    const auto& c = nodes_[node].children;
    auto it = std::lower_bound(
        c.begin(), c.end(), byte,
        [](const std::pair<uint8_t, uint32_t>& e, uint8_t b) { return e.first < b; });
    return it != c.end() && it->first == byte ? it->second : kNone;
  }

  std::vector<Node> nodes_{1};
  std::array<uint32_t, 256> root_{};  // the root's children by byte
};

}  // namespace tavry::embed::internal

#endif  // TAVRY_EMBED_INTERNAL_PIECE_TRIE_H_
