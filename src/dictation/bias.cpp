/*
 * Turns titles into BPE ids through a vocabulary indexed once per call, then hands the tree one
 * span of ids per title that passed.
 */
#include "dictation/bias.h"

#include "base/trim_space.h"
#include "base/utf8.h"
#include "dictation/internal/bpe.h"

namespace tavry::dictation {

Bias NewBias(const Tokens& tokens, const std::vector<std::string>& titles) {
  internal::Vocab vocab = internal::PieceIndex(tokens);
  // Every title's ids in one list, so that building allocates nothing per title.
  std::vector<int32_t> ids;
  std::vector<size_t> ends;
  ends.reserve(titles.size());
  for (const std::string& title : titles) {
    std::string_view t = base::TrimSpace(title);
    if (base::RuneCount(t) <= 2) continue;
    if (internal::AppendBPE(vocab, t, ids)) ends.push_back(ids.size());
  }
  std::vector<std::span<const int32_t>> spans;
  spans.reserve(ends.size());
  // Ends {3, 5} give ids 0-2 and 3-4. Spans are cut only once `ids` is complete, as growth could
  // move the storage they point into.
  for (size_t i = 0, from = 0; i < ends.size(); from = ends[i++]) {
    spans.emplace_back(ids.data() + from, ends[i] - from);
  }
  Bias bias;
  bias.trie_ = std::make_shared<internal::BiasTrie>(std::move(spans));
  return bias;
}

}  // namespace tavry::dictation
