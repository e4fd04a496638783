// The static embedding model: one quantised row per WordPiece token, a text's vector being the
// scale-weighted sum of its tokens' rows, normalised. No model run, a few additions per token.
//
//   Static st = LoadStatic(table_file, tokenizer_file, "static-mini").value();
//   Vector v = st.Embed("raised beds");   // empty when the text has no token
//
// Thread safety: a Static is immutable after loading; Embed may run from any number of threads.
#ifndef TAVRY_EMBED_STATIC_MODEL_H_
#define TAVRY_EMBED_STATIC_MODEL_H_

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "embed/models.h"
#include "embed/vector.h"
#include "embed/wordpiece.h"

namespace tavry::embed {

// "embed: not a static embedding table".
inline const base::Error ErrNotStaticTable =
    base::Error::New("embed: not a static embedding table");

class Static : public StaticEmbedder {
 public:
  int Dims() const override { return static_cast<int>(dims_); }
  std::string ModelID() const override { return id_; }
  // The quantised sum of the rows of the text's word pieces (repeats counting, "[UNK]" a row like
  // any other, ids past the table skipped); empty when the text yields no token.
  Vector Embed(std::string_view text) const override;

 private:
  friend base::Result<Static> LoadStatic(std::istream& table, std::istream& tokenizer,
                                         std::string id);
  explicit Static(Tokenizer tok) : tok_(std::move(tok)) {}

  Tokenizer tok_;
  std::vector<int8_t> rows_;  // rows_count_ × dims_, row-major, row r for token id r
  std::vector<float> scales_;
  size_t rows_count_ = 0;
  size_t dims_ = 0;
  std::string id_;
};

// The WordPiece vocabulary of a tokenizer.json ("model": {"type": "WordPiece", "vocab": {token:
// id}}). A JSON defect is returned as the reader's error; another type fails with
// `embed: tokenizer.json is "<type>", not WordPiece`; a vocabulary without "[UNK]", "[CLS]",
// "[SEP]" and "[PAD]" with ErrMissingSpecialTokens.
base::Result<Vocab> LoadVocabJSON(std::istream& in);

// The model of a "TAVRYST1" table (see static_table.h) and its tokenizer.json. Fails with
// LoadVocabJSON's errors, with ErrNotStaticTable for a bad header or a short file, and with
// "embed: static table has R rows for a vocabulary of V" when the table is shorter than the
// vocabulary. Memory grows only as the table's bytes arrive, whatever its header claims.
base::Result<Static> LoadStatic(std::istream& table, std::istream& tokenizer, std::string id);

}  // namespace tavry::embed

#endif  // TAVRY_EMBED_STATIC_MODEL_H_
