// The WordPiece tokenizer of BERT-style vocabularies: words split as internal/basic_tokenize.h
// says, each word cut greedily into the longest pieces the vocabulary holds ("un", "##aff",
// "##able"), with "[CLS]" and "[SEP]" around the result.
//
//   Vocab vocab = LoadVocab(file).value();               // one token per line
//   Tokenizer tok = NewTokenizer(std::move(vocab), 256).value();
//   std::vector<int32_t> ids = tok.Encode("Héllo, World!");   // [CLS] hello , world ! [SEP]
//
// Thread safety: a Tokenizer is immutable; Encode may run from any number of threads.
#ifndef TAVRY_EMBED_WORDPIECE_H_
#define TAVRY_EMBED_WORDPIECE_H_

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/result.h"
#include "embed/models.h"

namespace tavry::embed {

using Vocab = absl::flat_hash_map<std::string, int32_t>;

// "embed: vocabulary is missing its special tokens".
inline const base::Error ErrMissingSpecialTokens =
    base::Error::New("embed: vocabulary is missing its special tokens");

// A vocabulary file: each line (one trailing carriage return removed), empty ones too, is a token
// whose id is its zero-based line number; a repeated token keeps its last line. Fails on a read
// error, on a line over 1 MiB, and with ErrMissingSpecialTokens unless "[UNK]", "[CLS]", "[SEP]"
// and "[PAD]" are all there.
base::Result<Vocab> LoadVocab(std::istream& in);

class Tokenizer : public TextTokenizer {
 public:
  // "[CLS]", the first max_len - 2 word pieces of `text`, "[SEP]".
  std::vector<int32_t> Encode(std::string_view text) const override;

  // The word pieces of `text` without special tokens and without a length limit.
  std::vector<int32_t> Pieces(std::string_view text) const;

  size_t VocabSize() const { return vocab_.size(); }
  int32_t Unk() const { return unk_; }

 private:
  friend base::Result<Tokenizer> NewTokenizer(Vocab vocab, int64_t max_len);
  Tokenizer() = default;
  // The ids of `word` cut into pieces, appended to `out`: a word of more than 100 code points,
  // or one with a start no piece covers, becomes the single id of "[UNK]".
  void AppendWordPieces(std::string_view word, std::vector<int32_t>& out) const;

  Vocab vocab_;
  int32_t unk_ = 0;
  int32_t cls_ = 0;
  int32_t sep_ = 0;
  size_t max_len_ = 0;
};

// A tokenizer over `vocab` whose Encode returns at most `max_len` ids (a max_len below 3 means
// 256). ErrMissingSpecialTokens when the vocabulary is empty or lacks "[UNK]", "[CLS]" or "[SEP]".
base::Result<Tokenizer> NewTokenizer(Vocab vocab, int64_t max_len);

}  // namespace tavry::embed

#endif  // TAVRY_EMBED_WORDPIECE_H_
