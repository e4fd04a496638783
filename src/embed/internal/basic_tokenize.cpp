/*
 * Splits text into lower-cased, accent-free words and single punctuation marks. BasicTokenize
 * gathers a raw word until white space or a CJK ideograph ends it, then hands it to a byte loop if
 * it is pure ASCII, or else to a slower path through code points and normalisation. Both append
 * bytes to the caller's buffer and absolute offsets to its spans, so words already there stay
 * valid.
 */
#include "embed/internal/basic_tokenize.h"

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "embed/internal/unicode_forms.h"

namespace tavry::embed::internal {
namespace {

bool IsControl(char32_t r) {
  // Tested first because these three lie inside the control range below.
  if (r == '\t' || r == '\n' || r == '\r') return false;
  if (r <= 0x1F || (r >= 0x7F && r <= 0x9F)) return true;
  return r >= 0x80 && IsFormatChar(r);
}

bool IsASCIIPunct(unsigned char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

// ASCII goes by byte ranges because "$", "+" and "`" are symbols in Unicode, not category P, yet
// must still split words.
bool IsPunctuation(char32_t r) { return r < 0x80 ? IsASCIIPunct(r) : base::IsPunct(r); }

void Emit(Words& out, std::string_view word) {
  // Adjacent punctuation marks leave empty runs between them; skipping those keeps the promise
  // that no word is empty.
  if (word.empty()) return;
  out.spans.emplace_back(out.text.size(), word.size());
  out.text.append(word);
}

// A word of ASCII: lower-cased and split at punctuation in one pass.
void FlushASCII(std::string_view word, Words& out) {
  // Start of the run still open in `out.text`. From an empty buffer, "Ab,c" gives the spans (0,2),
  // (2,1) and (3,1).
  size_t start = out.text.size();
  auto close = [&] {
    if (out.text.size() > start) out.spans.emplace_back(start, out.text.size() - start);
  };
  for (char ch : word) {
    auto c = static_cast<unsigned char>(ch);
    if (IsASCIIPunct(c)) {
      close();
      out.spans.emplace_back(out.text.size(), 1);
      out.text.push_back(ch);
      start = out.text.size();
    } else {
      out.text.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : ch);
    }
  }
  close();
}

// Any other word: lower-cased, decomposed without marks, then split at punctuation, which the
// decomposition may have made (U+1FEF decomposes to "`").
void FlushUnicode(std::string_view word, Words& out) {
  std::string lowered;
  lowered.reserve(word.size());
  for (size_t i = 0; i < word.size();) {
    auto [r, width] = base::DecodeRune(word, i);
    i += width;
    base::AppendRune(lowered, base::ToLowerRune(r));
  }
  // May come back empty, when the word was nothing but combining marks; the last Emit then adds
  // nothing.
  std::string folded = StripAccents(lowered);
  size_t run = 0;
  for (size_t i = 0; i < folded.size();) {
    auto [r, width] = base::DecodeRune(folded, i);
    if (IsPunctuation(r)) {
      Emit(out, std::string_view(folded).substr(run, i - run));
      Emit(out, std::string_view(folded).substr(i, width));
      run = i + width;
    }
    i += width;
  }
  Emit(out, std::string_view(folded).substr(run));
}

}  // namespace

std::vector<std::string_view> Words::Views() const {
  std::vector<std::string_view> out;
  out.reserve(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) out.push_back((*this)[i]);
  return out;
}

bool IsCJKIdeograph(char32_t r) {
  return (r >= 0x4E00 && r <= 0x9FFF) || (r >= 0x3400 && r <= 0x4DBF) ||
         (r >= 0x20000 && r <= 0x2A6DF) || (r >= 0x2A700 && r <= 0x2B73F) ||
         (r >= 0x2B740 && r <= 0x2B81F) || (r >= 0x2B820 && r <= 0x2CEAF) ||
         (r >= 0xF900 && r <= 0xFAFF) || (r >= 0x2F800 && r <= 0x2FA1F);
}

void BasicTokenize(std::string_view text, Words& out) {
  out.text.reserve(out.text.size() + text.size());
  std::string word;  // the raw word being gathered, controls already dropped
  bool ascii = true;
  auto flush = [&] {
    if (word.empty()) return;
    if (ascii) {
      FlushASCII(word, out);
    } else {
      FlushUnicode(word, out);
    }
    word.clear();
    ascii = true;
  };
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        flush();
      } else if (c > 0x1F && c != 0x7F) {
        // Other controls fall through without a flush, so "a", U+0001, "b" becomes the one word
        // "ab".
        word.push_back(static_cast<char>(c));
      }
      continue;
    }
    auto [r, width] = base::DecodeRune(text, i);
    std::string_view bytes = text.substr(i, width);
    i += width;
    // Dropped without ending the word, as with ASCII controls.
    if (r == base::kRuneError || IsControl(r)) continue;
    if (base::IsSpace(r)) {
      flush();
    } else if (IsCJKIdeograph(r)) {
      flush();
      // Ideographs need the Unicode path too: compatibility ones such as U+F900 decompose to
      // another ideograph.
      FlushUnicode(bytes, out);
    } else {
      word.append(bytes);
      ascii = false;
    }
  }
  // The last word has no separator after it to end it.
  flush();
}

}  // namespace tavry::embed::internal
