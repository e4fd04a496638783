// The Unigram tokenizer of SentencePiece-style vocabularies held in a tokenizer.json: the text
// normalised (NFKC, white-space runs as one space), spaces written as "▁" with one in front, and
// cut into the pieces of highest total score (Viterbi).
//
//   XLMRTokenizer tok = LoadXLMR(file, 256).value();
//   tok.Encode("a");                        // <s> ▁a </s>
//   tok.EncodePair(query, passage);         // <s> query </s> </s> passage </s>
//
// Thread safety: an XLMRTokenizer is immutable; every method may run from any number of threads.
#ifndef TAVRY_EMBED_UNIGRAM_H_
#define TAVRY_EMBED_UNIGRAM_H_

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "embed/internal/piece_trie.h"
#include "embed/models.h"

namespace tavry::embed {

// "embed: not a Unigram tokenizer file".
inline const base::Error ErrNotUnigram = base::Error::New("embed: not a Unigram tokenizer file");

class XLMRTokenizer : public TextTokenizer {
 public:
  // "<s>", the first max_seq - 2 pieces of `text`, "</s>".
  std::vector<int32_t> Encode(std::string_view text) const override;

  // "<s>", query pieces, "</s>", "</s>", passage pieces, "</s>": the query keeps up to
  // max(max_seq - 4, 2) pieces and the passage what that budget leaves.
  std::vector<int32_t> EncodePair(std::string_view query, std::string_view passage) const;

  // The pieces of `text` without special tokens and without a length limit.
  std::vector<int32_t> Pieces(std::string_view text) const;

  // Entries of the vocabulary list, a repeated piece counted each time.
  size_t VocabSize() const { return score_.size(); }

 private:
  friend base::Result<XLMRTokenizer> LoadXLMR(std::istream& in, int64_t max_seq);
  XLMRTokenizer() = default;

  internal::PieceTrie vocab_;  // each piece under its first entry
  std::vector<float> score_;   // by id
  int32_t unk_ = 0;
  int32_t bos_ = 0;
  int32_t eos_ = 0;
  double unk_score_ = 0;
  size_t max_seq_ = 0;
};

// The tokenizer of a tokenizer.json whose "model" is of type "Unigram" with at least one
// "vocab" entry ([piece, score, ...]) and whose "added_tokens" name "<s>" and "</s>"; a
// max_seq below 3 means 512. A JSON defect fails with the reader's error; a wrong type, an
// empty vocabulary, a missing "<s>" or "</s>", or a "unk_id", "<s>" or "</s>" id outside the
// vocabulary fail with ErrNotUnigram.
base::Result<XLMRTokenizer> LoadXLMR(std::istream& in, int64_t max_seq);

}  // namespace tavry::embed

#endif  // TAVRY_EMBED_UNIGRAM_H_
