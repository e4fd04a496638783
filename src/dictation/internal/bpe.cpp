#include "dictation/internal/bpe.h"

#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::dictation::internal {
namespace {

constexpr int32_t kNoMerge = INT32_MAX;

struct Part {
  size_t begin, end;  // bytes of the word
  int32_t id;
};

int32_t Lookup(const Vocab& vocab, std::string_view s) {
  auto it = vocab.find(absl::string_view(s.data(), s.size()));
  return it == vocab.end() ? kNoMerge : it->second;
}

// Appends the ids of one word; false when a code point is not a piece.
bool AppendWord(const Vocab& vocab, std::string_view word, std::vector<int32_t>& out) {
  // An invalid byte is the character U+FFFD, as decoding reads it.
  std::string w = "\u2581";
  if (base::ValidUTF8(word)) {
    w.append(word);
  } else {
    w.append(base::ToValidUTF8(word));
  }
  std::vector<Part> parts;
  for (size_t i = 0; i < w.size();) {
    size_t width = base::DecodeRune(w, i).width;
    int32_t id = Lookup(vocab, std::string_view(w).substr(i, width));
    if (id == kNoMerge) return false;
    parts.push_back({i, i + width, id});
    i += width;
  }
  // merge[i]: the id of parts i and i+1 joined, kNoMerge when that is no piece. Only the pairs
  // beside a merge change, so each merge costs one scan and two look-ups.
  auto join = [&](size_t i) {
    return Lookup(vocab,
                  std::string_view(w).substr(parts[i].begin, parts[i + 1].end - parts[i].begin));
  };
  std::vector<int32_t> merge;
  for (size_t i = 0; i + 1 < parts.size(); ++i) merge.push_back(join(i));
  while (!merge.empty()) {
    size_t best = 0;
    for (size_t i = 1; i < merge.size(); ++i) {
      if (merge[i] < merge[best]) best = i;
    }
    if (merge[best] == kNoMerge) break;
    parts[best] = {parts[best].begin, parts[best + 1].end, merge[best]};
    parts.erase(parts.begin() + static_cast<ptrdiff_t>(best) + 1);
    merge.erase(merge.begin() + static_cast<ptrdiff_t>(best));
    if (best < merge.size()) merge[best] = join(best);
    if (best > 0) merge[best - 1] = join(best - 1);
  }
  for (const Part& p : parts) out.push_back(p.id);
  return true;
}

}  // namespace

Vocab PieceIndex(const Tokens& tokens) {
  Vocab vocab;
  const auto& pieces = tokens.pieces();
  vocab.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!IsSpecialPiece(pieces[i])) vocab.insert_or_assign(pieces[i], static_cast<int32_t>(i));
  }
  return vocab;
}

bool AppendBPE(const Vocab& vocab, std::string_view text, std::vector<int32_t>& out) {
  const size_t before = out.size();
  for (std::string_view word : base::Fields(text)) {
    if (!AppendWord(vocab, word, out)) {
      out.resize(before);
      return false;
    }
  }
  return true;
}

std::optional<std::vector<int32_t>> TokenizeBPE(const Vocab& vocab, std::string_view text) {
  std::vector<int32_t> ids;
  if (!AppendBPE(vocab, text, ids)) return std::nullopt;
  return ids;
}

}  // namespace tavry::dictation::internal
