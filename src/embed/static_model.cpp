/*
 * Loads a static embedding table with its WordPiece vocabulary and embeds a text by adding up
 * table rows, with no model run. LoadStatic reads the vocabulary first, checks the table's header
 * against it, then reads the int8 rows and one float scale per row. Embed turns a text into ids,
 * sums their scaled rows and quantizes the sum.
 */
#include "embed/static_model.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>

#include "base/quote.h"
#include "embed/internal/json_read.h"
#include "embed/internal/read_blocks.h"
#include "embed/static_table.h"

namespace tavry::embed {
namespace {

uint32_t Uint32At(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

base::Result<Vocab> LoadVocabJSON(std::istream& in) {
  TAVRY_ASSIGN_OR_RETURN(nlohmann::json j, internal::ReadJson(in));
  if (!j.is_object()) return base::Error::New("json: tokenizer.json is not an object");
  std::string type;
  const nlohmann::json* vocab = nullptr;
  if (auto m = j.find("model"); m != j.end() && !m->is_null()) {
    if (!m->is_object()) return base::Error::New("json: model is not an object");
    if (auto t = m->find("type"); t != m->end() && !t->is_null()) {
      if (!t->is_string()) return base::Error::New("json: type is not a text");
      type = t->get<std::string>();
    }
    if (auto v = m->find("vocab"); v != m->end() && !v->is_null()) vocab = &*v;
  }
  Vocab out;
  // The vocabulary is parsed before the type is checked, so a Unigram file, whose vocab is a list,
  // is reported as "vocab is not an object" and not by its type.
  if (vocab != nullptr) {
    if (!vocab->is_object()) return base::Error::New("json: vocab is not an object");
    out.reserve(vocab->size());
    for (const auto& [token, id] : vocab->items()) {
      // The range check makes the cast to int32_t below lossless. Negative ids pass here; Embed
      // skips them.
      TAVRY_ASSIGN_OR_RETURN(
          int64_t n, internal::IntIn(id, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max(), "a vocabulary id"));
      out.insert_or_assign(token, static_cast<int32_t>(n));
    }
  }
  if (type != "WordPiece") {
    return base::Error::New(
        fmt::format("embed: tokenizer.json is {}, not WordPiece", base::Quote(type)));
  }
  for (std::string_view t : {"[UNK]", "[CLS]", "[SEP]", "[PAD]"}) {
    if (!out.contains(absl::string_view(t.data(), t.size()))) return ErrMissingSpecialTokens;
  }
  return out;
}

base::Result<Static> LoadStatic(std::istream& table, std::istream& tokenizer, std::string id) {
  TAVRY_ASSIGN_OR_RETURN(Vocab vocab, LoadVocabJSON(tokenizer));
  // Taken now because the vocabulary is moved into the tokenizer next.
  size_t vocab_size = vocab.size();
  TAVRY_ASSIGN_OR_RETURN(Tokenizer tok,
                         NewTokenizer(std::move(vocab), std::numeric_limits<int64_t>::max()));

  std::vector<uint8_t> header;
  if (!internal::ReadBlocks(table, table::kStaticHeaderSize, header) ||
      std::memcmp(header.data(), table::kStaticMagic.data(), table::kStaticMagic.size()) != 0) {
    return ErrNotStaticTable;
  }
  uint32_t rows = Uint32At(header.data() + 8);
  uint32_t dims = Uint32At(header.data() + 12);
  if (rows < 1 || rows > table::kMaxStaticRows || dims < 1 || dims > table::kMaxDims)
    return ErrNotStaticTable;
  // Compares counts, not ids: a vocabulary with gaps can pass and still hold an id beyond the last
  // row.
  if (rows < vocab_size) {
    return base::Error::New(
        fmt::format("embed: static table has {} rows for a vocabulary of {}", rows, vocab_size));
  }

  Static st(std::move(tok));
  std::vector<uint8_t> scale_bytes;
  // Widened to size_t first, since a product of two 32-bit values can wrap. The scales follow the
  // rows: 3 rows of 4 values are 12 bytes, then 12 bytes of scales.
  if (!internal::ReadBlocks(table, size_t{rows} * dims, st.rows_) ||
      !internal::ReadBlocks(table, size_t{rows} * 4, scale_bytes)) {
    return ErrNotStaticTable;
  }
  st.scales_.resize(rows);
  for (size_t r = 0; r < rows; ++r) {
    // Building the bits byte by byte reads the little-endian scale correctly on any host.
    uint32_t bits = Uint32At(scale_bytes.data() + 4 * r);
    std::memcpy(&st.scales_[r], &bits, 4);
  }
  st.rows_count_ = rows;
  st.dims_ = dims;
  st.id_ = std::move(id);
  return st;
}

Vector Static::Embed(std::string_view text) const {
  std::vector<int32_t> ids = tok_.Pieces(text);
  // No pieces gives an empty Vector, whereas pieces that are all skipped below still reach
  // Quantize, as a sum of zeros.
  if (ids.empty()) return Vector{};
  std::vector<float> sum(dims_, 0.0f);
  for (int32_t id : ids) {
    if (id < 0 || static_cast<size_t>(id) >= rows_count_) continue;
    const int8_t* row = rows_.data() + static_cast<size_t>(id) * dims_;
    float scale = scales_[static_cast<size_t>(id)];
    // Row {10, -4} at scale 0.5 plus row {2, 6} at scale 1 sums to {7, 4}. A repeated id is added
    // each time, and the sum is not divided by the number of pieces.
    for (size_t k = 0; k < dims_; ++k) sum[k] += static_cast<float>(row[k]) * scale;
  }
  return Quantize(sum);
}

}  // namespace tavry::embed
