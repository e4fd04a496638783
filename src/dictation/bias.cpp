#include "dictation/bias.h"

#include "base/trim_space.h"
#include "base/utf8.h"
#include "dictation/internal/bpe.h"

namespace tavry::dictation {

Bias NewBias(const Tokens& tokens, const std::vector<std::string>& titles) {
  internal::Vocab vocab = internal::PieceIndex(tokens);
  auto trie = std::make_shared<internal::BiasTrie>();
  for (const std::string& title : titles) {
    std::string_view t = base::TrimSpace(title);
    if (base::RuneCount(t) <= 2) continue;
    auto ids = internal::TokenizeBPE(vocab, t);
    if (ids) trie->Insert(*ids);
  }
  Bias bias;
  bias.trie_ = std::move(trie);
  return bias;
}

}  // namespace tavry::dictation
