#include "embed/internal/basic_tokenize.h"

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "embed/internal/unicode_forms.h"

namespace tavry::embed::internal {
namespace {

bool IsControl(char32_t r) {
  if (r == '\t' || r == '\n' || r == '\r') return false;
  if (r <= 0x1F || (r >= 0x7F && r <= 0x9F)) return true;
  return r >= 0x80 && IsFormatChar(r);
}

bool IsPunctuation(char32_t r) {
  if ((r >= 33 && r <= 47) || (r >= 58 && r <= 64) || (r >= 91 && r <= 96) ||
      (r >= 123 && r <= 126)) {
    return true;
  }
  return r >= 0x80 && base::IsPunct(r);
}

// The cleaned text: controls dropped, white space as single spaces, ideographs spaced.
std::string Clean(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    auto [r, width] = base::DecodeRune(text, i);
    i += width;
    if (r == 0 || r == base::kRuneError || IsControl(r)) continue;
    if (base::IsSpace(r)) {
      out.push_back(' ');
    } else if (IsCJKIdeograph(r)) {
      out.push_back(' ');
      base::AppendRune(out, r);
      out.push_back(' ');
    } else {
      base::AppendRune(out, r);
    }
  }
  return out;
}

bool IsASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Lower-cased and without accents.
std::string Fold(std::string_view word) {
  if (IsASCII(word)) {
    std::string out(word);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::string lowered;
  lowered.reserve(word.size());
  for (size_t i = 0; i < word.size();) {
    auto [r, width] = base::DecodeRune(word, i);
    i += width;
    base::AppendRune(lowered, base::ToLowerRune(r));
  }
  return StripAccents(lowered);
}

void SplitPunctuation(std::string_view word, std::vector<std::string>& out) {
  size_t run = 0;
  for (size_t i = 0; i < word.size();) {
    auto [r, width] = base::DecodeRune(word, i);
    if (IsPunctuation(r)) {
      if (i > run) out.emplace_back(word.substr(run, i - run));
      out.emplace_back(word.substr(i, width));
      run = i + width;
    }
    i += width;
  }
  if (word.size() > run) out.emplace_back(word.substr(run));
}

}  // namespace

bool IsCJKIdeograph(char32_t r) {
  return (r >= 0x4E00 && r <= 0x9FFF) || (r >= 0x3400 && r <= 0x4DBF) ||
         (r >= 0x20000 && r <= 0x2A6DF) || (r >= 0x2A700 && r <= 0x2B73F) ||
         (r >= 0x2B740 && r <= 0x2B81F) || (r >= 0x2B820 && r <= 0x2CEAF) ||
         (r >= 0xF900 && r <= 0xFAFF) || (r >= 0x2F800 && r <= 0x2FA1F);
}

std::vector<std::string> BasicTokenize(std::string_view text) {
  std::string cleaned = Clean(text);
  std::vector<std::string> out;
  for (std::string_view word : base::Fields(cleaned)) SplitPunctuation(Fold(word), out);
  return out;
}

}  // namespace tavry::embed::internal
