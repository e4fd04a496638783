/*
 * Folds text for comparison and cuts it into index terms. Runes outside ASCII are folded one at a
 * time through the same helper, and pure ASCII takes a cheaper route with the same result. Fold
 * and the analyzers bring other text to NFC first, while FoldIndex folds the text as given because
 * it has to report offsets into it. Both analyzers run one tokenizer, which hands finished terms
 * to a callback that optionally stems them.
 */
#include "textindex/fold.h"

#include <absl/strings/ascii.h>

#include "base/utf8.h"
#include "textindex/internal/fold_rune.h"
#include "textindex/internal/word_break.h"

namespace tavry::textindex {
namespace {

using internal::FoldRune;
using internal::IsASCII;

// One rune may append several: ß gives two, both "s".
void AppendFolded(char32_t r, std::string& out) {
  internal::FoldedRunes f = FoldRune(r);
  for (int i = 0; i < f.count; ++i) base::AppendRune(out, f.runes[i]);
}

// Walks the runes of `text`, handing each complete term to `take`.
template <class Take>
void Tokenize(std::string_view text, Take take) {
  // Owns the bytes that `text` is pointed at below, so it has to live as long as the loop does.
  std::string normalized;
  if (!IsASCII(text)) {
    normalized = internal::NormalizeNFC(text);
    text = normalized;
  }
  std::string token;
  bool unspaced = false;  // the token holds a script written without spaces between words
  // Ends the current run. An empty token returns early, so consecutive separators produce no
  // terms; clear() is needed because a moved-from string has no specified content.
  auto finish = [&] {
    if (token.empty()) return;
    if (unspaced) {
      // The whole run is broken up, even if only part of it is unspaced: "Notes中文notes" arrives as
      // one token and leaves as three.
      internal::BreakWords(token, [&](std::string word) { take(std::move(word)); });
    } else {
      take(std::move(token));
    }
    token.clear();
    unspaced = false;
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        token.push_back(static_cast<char>(c));
      } else if (c >= 'A' && c <= 'Z') {
        token.push_back(static_cast<char>(c + 32));
      } else {
        finish();
      }
      continue;
    }
    base::DecodedRune d = base::DecodeRune(text, i);
    i += d.width;
    internal::FoldedRunes f = FoldRune(d.rune);
    for (int k = 0; k < f.count; ++k) {
      if (internal::IsWordRune(f.runes[k])) {
        base::AppendRune(token, f.runes[k]);
        unspaced = unspaced || internal::UnspacedScript(f.runes[k]);
      } else {
        finish();
      }
    }
  }
  // No separator follows a word that ends the text, so it is emitted here.
  finish();
}

std::vector<std::string> Analyze(std::string_view text, bool stem) {
  std::vector<std::string> terms;
  terms.reserve(text.size() / 6);
  Tokenize(text, [&](std::string token) {
    if (stem) token = StemToken(std::move(token));
    if (!token.empty()) terms.push_back(std::move(token));
  });
  return terms;
}

// The endings before which "es" is a plural or verb suffix: wishes, classes, buzzes, churches.
bool SibilantEnd(std::string_view s) {
  return s.ends_with("s") || s.ends_with("x") || s.ends_with("z") || s.ends_with("ch") ||
         s.ends_with("sh");
}

}  // namespace

std::string Fold(std::string_view s) {
  // ASCII is already NFC and folding changes only A-Z, so both steps reduce to lowering bytes.
  if (IsASCII(s)) {
    std::string out(s);
    absl::AsciiStrToLower(&out);
    return out;
  }
  std::string text = internal::NormalizeNFC(s);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    base::DecodedRune d = base::DecodeRune(text, i);
    i += d.width;
    AppendFolded(d.rune, out);
  }
  return out;
}

FoldSpan FoldIndex(std::string_view text, std::string_view needle) {
  if (needle.empty()) return {0, 0};
  // Lowering ASCII keeps each byte in place, so a position in `lower` is also a position in
  // `text`.
  if (IsASCII(text)) {
    std::string lower(text);
    absl::AsciiStrToLower(&lower);
    size_t at = lower.find(needle);
    if (at == std::string::npos) return {-1, -1};
    return {static_cast<int64_t>(at), static_cast<int64_t>(at + needle.size())};
  }
  std::string folded;
  folded.reserve(text.size());
  // origin[j]: the offset in `text` of the rune that produced folded byte j.
  std::vector<size_t> origin;
  origin.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    base::DecodedRune d = base::DecodeRune(text, i);
    size_t before = folded.size();
    AppendFolded(d.rune, folded);
    // One entry per folded byte. "aßb" folds to "assb" with origins 0, 1, 1, 3, then 4 from the
    // end marker below.
    origin.insert(origin.end(), folded.size() - before, i);
    i += d.width;
  }
  origin.push_back(text.size());
  size_t k = folded.find(needle);
  if (k == std::string::npos) return {-1, -1};
  // Start of the rune that produced the last matched byte. The loop below skips any further bytes
  // of that rune: for "s" in "aßb", k is 1 and the first differing origin is 3, giving {1, 3}.
  size_t last = origin[k + needle.size() - 1];
  size_t end = text.size();
  for (size_t j = k + needle.size(); j < origin.size(); ++j) {
    if (origin[j] != last) {
      end = origin[j];
      break;
    }
  }
  return {static_cast<int64_t>(origin[k]), static_cast<int64_t>(end)};
}

std::vector<std::string> Simple(std::string_view text) { return Analyze(text, false); }

std::vector<std::string> Stemmed(std::string_view text) { return Analyze(text, true); }

// The first rule whose suffix and length guard both hold is applied, and no other. A failed guard
// falls through: "boxes" is too short for the "es" rule and loses only its "s". At least three
// bytes remain in a shortened token.
std::string StemToken(std::string t) {
  size_t n = t.size();
  if (n < 5) return t;
  if (t.ends_with("ies") || t.ends_with("ied")) {
    // Tested before the "ed" and "s" rules, which would otherwise turn "studied" into "studi" and
    // "studies" into "studie".
    t.resize(n - 3);
    t.push_back('y');
  } else if (t.ends_with("ing") && n >= 7) {
    t.resize(n - 3);
  } else if (t.ends_with("ed") && n >= 6) {
    t.resize(n - 2);
  } else if (t.ends_with("es") && n >= 6 && SibilantEnd(std::string_view(t).substr(0, n - 2))) {
    t.resize(n - 2);
  } else if (t[n - 1] == 's' && t[n - 2] != 's' && t[n - 2] != 'u') {
    // The guards keep the "s" of words in "ss" or "us", such as "class" and "status".
    t.resize(n - 1);
  }
  return t;
}

}  // namespace tavry::textindex
