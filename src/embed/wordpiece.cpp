/*
 * Reads a vocabulary into a map from token to id and turns text into ids with it. NewTokenizer
 * checks the special tokens and fixes the length limit once, so the encoding methods need no
 * failure path. Encode calls Pieces, which splits the text into words and has AppendWordPieces add
 * the ids of each. Scratch buffers are per thread, which lets const methods reuse memory without a
 * lock.
 */
#include "embed/wordpiece.h"

#include <algorithm>

#include "base/line_reader.h"
#include "base/utf8.h"
#include "embed/internal/basic_tokenize.h"

namespace tavry::embed {
namespace {

constexpr size_t kMaxWordRunes = 100;

bool HasAll(const Vocab& vocab, std::initializer_list<std::string_view> tokens) {
  for (std::string_view t : tokens) {
    if (!vocab.contains(absl::string_view(t.data(), t.size()))) return false;
  }
  return true;
}

}  // namespace

base::Result<Vocab> LoadVocab(std::istream& in) {
  Vocab vocab;
  base::LineReader lines(in, 1 << 20, base::Error::New("embed: reading the vocabulary failed"),
                         base::Error::New("embed: a vocabulary line is longer than 1 MiB"));
  std::string_view line;
  int32_t id = 0;
  while (true) {
    TAVRY_ASSIGN_OR_RETURN(bool more, lines.Next(&line));
    if (!more) break;
    // Strips the carriage return of a CRLF file, which would otherwise become part of the token.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    vocab.insert_or_assign(std::string(line), id);
    // Advances for empty and repeated lines too, so that later ids still match their line numbers.
    ++id;
  }
  if (!HasAll(vocab, {"[UNK]", "[CLS]", "[SEP]", "[PAD]"})) return ErrMissingSpecialTokens;
  return vocab;
}

base::Result<Tokenizer> NewTokenizer(Vocab vocab, int64_t max_len) {
  // Must come before the lookups below, which dereference find() without a check.
  if (vocab.empty() || !HasAll(vocab, {"[UNK]", "[CLS]", "[SEP]"})) return ErrMissingSpecialTokens;
  Tokenizer t;
  t.unk_ = vocab.find("[UNK]")->second;
  t.cls_ = vocab.find("[CLS]")->second;
  t.sep_ = vocab.find("[SEP]")->second;
  // The minimum of 3 keeps `max_len_ - 2` in Encode from wrapping around, and a negative limit is
  // replaced before the cast.
  t.max_len_ = static_cast<size_t>(max_len < 3 ? 256 : max_len);
  t.vocab_ = std::move(vocab);
  return t;
}

void Tokenizer::AppendWordPieces(std::string_view word, std::vector<int32_t>& out) const {
  // The whole word is the common case: one lookup, no code point offsets.
  bool ascii = true;
  for (char c : word) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // In ASCII, bytes and code points are the same, so the size alone decides.
  if (ascii && word.size() > kMaxWordRunes) {
    out.push_back(unk_);
    return;
  }
  if (auto it = vocab_.find(absl::string_view(word.data(), word.size())); it != vocab_.end()) {
    // Code points are counted only after a hit; an overlong word falls through to the limit below.
    if (ascii || base::RuneCount(word) <= kMaxWordRunes) {
      out.push_back(it->second);
      return;
    }
  }
  thread_local std::vector<size_t> starts;  // byte offset of each code point, then the size
  starts.clear();
  // Stops at 101 starts, enough to prove the word too long without decoding the rest.
  for (size_t i = 0; i < word.size() && starts.size() <= kMaxWordRunes;) {
    starts.push_back(i);
    i += ascii ? 1 : base::DecodeRune(word, i).width;
  }
  if (starts.size() > kMaxWordRunes) {
    out.push_back(unk_);
    return;
  }
  size_t n = starts.size();
  // The closing offset lets `starts[end]` be read when `end` is n.
  starts.push_back(word.size());
  // `out` already holds the ids of earlier words; a failure rolls back to here, not to empty.
  size_t kept = out.size();
  thread_local std::string key;
  for (size_t start = 0; start < n;) {
    size_t end = n;
    const int32_t* id = nullptr;
    // Tries the longest piece first. For "unaffable" with "un", "##aff" and "##able", start 0
    // shrinks to "un", start 2 to "##aff", and start 5 matches at once.
    for (; end > start; --end) {
      std::string_view sub = word.substr(starts[start], starts[end] - starts[start]);
      if (start > 0) {
        key.assign("##");
        key.append(sub);
        sub = key;
      }
      auto it = vocab_.find(absl::string_view(sub.data(), sub.size()));
      if (it != vocab_.end()) {
        id = &it->second;
        break;
      }
    }
    if (id == nullptr) {
      out.resize(kept);
      out.push_back(unk_);
      return;
    }
    out.push_back(*id);
    start = end;
  }
}

std::vector<int32_t> Tokenizer::Pieces(std::string_view text) const {
  thread_local internal::Words words;
  words.text.clear();
  words.spans.clear();
  internal::BasicTokenize(text, words);
  std::vector<int32_t> ids;
  ids.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) AppendWordPieces(words[i], ids);
  return ids;
}

std::vector<int32_t> Tokenizer::Encode(std::string_view text) const {
  std::vector<int32_t> pieces = Pieces(text);
  // Two places are held back for the markers: a limit of 4 keeps two pieces.
  size_t keep = std::min(pieces.size(), max_len_ - 2);
  std::vector<int32_t> ids;
  ids.reserve(keep + 2);
  ids.push_back(cls_);
  ids.insert(ids.end(), pieces.begin(), pieces.begin() + static_cast<ptrdiff_t>(keep));
  ids.push_back(sep_);
  return ids;
}

}  // namespace tavry::embed
