/*
 * Loads a Unigram vocabulary from a tokenizer.json and cuts text into its best-scoring pieces.
 * LoadXLMR checks the JSON's shape first and the ids afterwards, then fills the trie, the scores
 * and the special ids that the const methods read. Pieces does the segmentation; Encode and
 * EncodePair call it, cut the result to the length budget and add the marks. A piece's id is its
 * index in the vocabulary list, and it indexes score_ too, so the two must stay in step.
 */
#include "embed/unigram.h"

#include <algorithm>
#include <limits>

#include "base/utf8.h"
#include "embed/internal/json_read.h"
#include "embed/internal/unigram_text.h"

namespace tavry::embed {
namespace {

// Distance of the unknown piece below the lowest score in the vocabulary: with a lowest score of
// -2 it scores -12.
constexpr double kUnkPenalty = 10;
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();

// Yields a shared null for a missing key or a non-object, so lookups can be chained without
// checks; callers cannot tell an absent member from an explicit null. The reference points into
// `obj`, which must outlive it.
const nlohmann::json& Member(const nlohmann::json& obj, const char* key) {
  static const nlohmann::json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

base::Error EntryError(size_t i) {
  return base::Error::New("json: vocabulary entry " + std::to_string(i) + " is not [piece, score]");
}

// The ids of "<s>" and "</s>" among the added tokens, the last of each winning; -1 when absent.
base::Result<std::pair<int64_t, int64_t>> SpecialIds(const nlohmann::json& added) {
  // -1 is never a valid index, so an absent mark is refused by LoadXLMR's range check.
  int64_t bos = -1, eos = -1;
  if (added.is_null()) return std::pair{bos, eos};
  if (!added.is_array()) return base::Error::New("json: added_tokens is not a list");
  for (const nlohmann::json& t : added) {
    if (!t.is_object()) return base::Error::New("json: an added token is not an object");
    const nlohmann::json& content = Member(t, "content");
    const nlohmann::json& id = Member(t, "id");
    if (!content.is_null() && !content.is_string())
      return base::Error::New("json: an added token's content is not a text");
    // A token without an id counts as id 0.
    int64_t n = 0;
    if (!id.is_null()) {
      TAVRY_ASSIGN_OR_RETURN(n, internal::IntIn(id, kIntMin, kIntMax, "an added token's id"));
    }
    if (content == "<s>") bos = n;
    if (content == "</s>") eos = n;
  }
  return std::pair{bos, eos};
}

}  // namespace

// Shape errors are returned before the type is judged, so a file of another type whose vocab is an
// object fails with "vocab is not a list", not ErrNotUnigram.
base::Result<XLMRTokenizer> LoadXLMR(std::istream& in, int64_t max_seq) {
  TAVRY_ASSIGN_OR_RETURN(nlohmann::json j, internal::ReadJson(in));
  if (!j.is_object()) return base::Error::New("json: tokenizer.json is not an object");
  const nlohmann::json& model = Member(j, "model");
  const nlohmann::json& type = Member(model, "type");
  const nlohmann::json& vocab = Member(model, "vocab");
  if (!type.is_null() && !type.is_string()) return base::Error::New("json: type is not a text");
  if (!vocab.is_null() && !vocab.is_array()) return base::Error::New("json: vocab is not a list");
  int64_t unk = 0;
  if (const nlohmann::json& u = Member(model, "unk_id"); !u.is_null()) {
    TAVRY_ASSIGN_OR_RETURN(unk, internal::IntIn(u, kIntMin, kIntMax, "unk_id"));
  }
  TAVRY_ASSIGN_OR_RETURN(auto special, SpecialIds(Member(j, "added_tokens")));

  XLMRTokenizer t;
  if (vocab.is_array()) {
    t.score_.reserve(vocab.size());
    // Infinity gives way to the first finite score; it survives an empty list, but that is refused
    // below.
    float lowest = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < vocab.size(); ++i) {
      const nlohmann::json& e = vocab[i];
      if (!e.is_array() || e.size() < 2 || !e[0].is_string() || !e[1].is_number())
        return EntryError(i);
      if (i > static_cast<size_t>(kIntMax)) return ErrNotUnigram;
      const std::string& piece = e[0].get_ref<const std::string&>();
      float score = static_cast<float>(e[1].get<double>());
      // For a repeated piece the trie keeps the first index, yet score_ still grows by one, so
      // later entries keep their list index as id.
      t.vocab_.Add(piece, static_cast<int32_t>(i));
      t.score_.push_back(score);
      lowest = std::min(lowest, score);
    }
    t.unk_score_ = static_cast<double>(lowest) - kUnkPenalty;
  }
  int64_t size = static_cast<int64_t>(t.score_.size());
  auto in_vocab = [size](int64_t id) { return id >= 0 && id < size; };
  if (type != "Unigram" || size == 0 || !in_vocab(unk) || !in_vocab(special.first) ||
      !in_vocab(special.second)) {
    return ErrNotUnigram;
  }
  t.unk_ = static_cast<int32_t>(unk);
  t.bos_ = static_cast<int32_t>(special.first);
  t.eos_ = static_cast<int32_t>(special.second);
  // Three is the least that holds both marks and one piece; Encode relies on it when it subtracts
  // 2 from the unsigned max_seq_.
  t.max_seq_ = static_cast<size_t>(max_seq < 3 ? 512 : max_seq);
  return t;
}

std::vector<int32_t> XLMRTokenizer::Pieces(std::string_view text) const {
  // Over byte offsets rather than code points: pieces are whole code points, so only offsets at
  // a code point's start are ever reached, in the same order as counting code points.
  std::string s = internal::Metaspace(internal::NormalizeXLMR(text));
  size_t n = s.size();
  if (n == 0) return {};
  // Marks offsets that no path has reached. For a reached offset j, best[j] is the top total up to
  // j, and from[j] and id[j] describe the last piece on that path.
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  std::vector<double> best(n + 1, kNone);
  std::vector<size_t> from(n + 1, 0);
  std::vector<int32_t> id(n + 1, 0);
  best[0] = 0;
  auto offer = [&](size_t i, size_t j, int32_t piece, double score) {
    double total = best[i] + score;
    // Strictly greater, so on a tie the first offer stays. For "▁ab" with ▁ -1, a -1, b -1 and ab
    // -2, "ab" offers -3 from offset 3 before "b" offers -3 from offset 4, and "ab" is kept.
    if (total > best[j]) {
      best[j] = total;
      from[j] = i;
      id[j] = piece;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    if (best[i] == kNone) continue;
    bool found = false;
    vocab_.Prefixes(s, i, [&](size_t end, int32_t piece) {
      if (end < n && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) return;  // inside a code point
      found = true;
      offer(i, end, piece, score_[static_cast<size_t>(piece)]);
    });
    // The unknown piece is offered only where no piece starts, and covers a single code point, so
    // the search can go on from the next one.
    if (!found) offer(i, i + base::DecodeRune(s, i).width, unk_, unk_score_);
  }
  std::vector<int32_t> out;
  // The links run from the end of the text to its start, hence the reversal.
  for (size_t j = n; j > 0; j = from[j]) out.push_back(id[j]);
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<int32_t> XLMRTokenizer::Encode(std::string_view text) const {
  std::vector<int32_t> pieces = Pieces(text);
  // Excess pieces are dropped from the end: a max_seq of 8 keeps 6. Empty text leaves just the two
  // marks.
  size_t keep = std::min(pieces.size(), max_seq_ - 2);
  std::vector<int32_t> out;
  out.reserve(keep + 2);
  out.push_back(bos_);
  out.insert(out.end(), pieces.begin(), pieces.begin() + static_cast<ptrdiff_t>(keep));
  out.push_back(eos_);
  return out;
}

std::vector<int32_t> XLMRTokenizer::EncodePair(std::string_view query,
                                               std::string_view passage) const {
  std::vector<int32_t> a = Pieces(query);
  std::vector<int32_t> b = Pieces(passage);
  // Four places go to the marks. Below a max_seq of 6 the budget stays at 2, so the result can
  // reach 6 ids and exceed max_seq.
  size_t budget = max_seq_ >= 6 ? max_seq_ - 4 : 2;
  size_t keep_a = std::min(a.size(), budget);
  // keep_a never exceeds the budget, so this unsigned subtraction cannot wrap.
  size_t keep_b = std::min(b.size(), budget - keep_a);
  std::vector<int32_t> out;
  out.reserve(keep_a + keep_b + 4);
  out.push_back(bos_);
  out.insert(out.end(), a.begin(), a.begin() + static_cast<ptrdiff_t>(keep_a));
  out.push_back(eos_);
  out.push_back(eos_);
  out.insert(out.end(), b.begin(), b.begin() + static_cast<ptrdiff_t>(keep_b));
  out.push_back(eos_);
  return out;
}

}  // namespace tavry::embed
