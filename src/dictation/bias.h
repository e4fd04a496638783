// Preferring the user's note titles while decoding: every title is split into the model's own
// pieces and kept in a prefix tree; the decoder boosts the tokens that begin or continue a title.
//
//   Bias bias = NewBias(tokens, {"Budget 2026", "Mi Fa"});
//   transducer.SetBias(bias);   // or std::nullopt to decode without it
//
// Thread safety: a Bias is immutable once built; copies share the tree.
#ifndef TAVRY_DICTATION_BIAS_H_
#define TAVRY_DICTATION_BIAS_H_

#include <memory>
#include <string>
#include <vector>

#include "dictation/internal/bias_trie.h"
#include "dictation/tokens.h"

namespace tavry::dictation {

class Bias {
 public:
  Bias() : trie_(std::make_shared<internal::BiasTrie>()) {}

  // True when no title made it into the tree; decoding is then unbiased.
  bool Empty() const { return trie_->Empty(); }
  const internal::BiasTrie& trie() const { return *trie_; }

 private:
  friend Bias NewBias(const Tokens& tokens, const std::vector<std::string>& titles);

  std::shared_ptr<const internal::BiasTrie> trie_;
};

// The titles' pieces in one tree. A title is trimmed; one of 2 code points or fewer, or with a
// code point that is no piece of `tokens`, is skipped.
Bias NewBias(const Tokens& tokens, const std::vector<std::string>& titles);

}  // namespace tavry::dictation

#endif  // TAVRY_DICTATION_BIAS_H_
