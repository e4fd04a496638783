/*
 * Prepares text for the Unigram tokenizer in two independent passes: one composes the text and
 * collapses white space rune by rune, the other replaces spaces with a visible marker byte by
 * byte.
 */
#include "embed/internal/unigram_text.h"

#include "base/trim_space.h"
#include "base/utf8.h"
#include "embed/internal/unicode_forms.h"

namespace tavry::embed::internal {

std::string NormalizeXLMR(std::string_view text) {
  std::string composed = NFKC(text);
  std::string out;
  out.reserve(composed.size());
  bool in_space = false;
  for (size_t i = 0; i < composed.size();) {
    auto [r, width] = base::DecodeRune(composed, i);
    if (base::IsSpace(r)) {
      if (!in_space) out.push_back(' ');
      in_space = true;
    } else {
      out.append(composed, i, width);
      in_space = false;
    }
    i += width;
  }
  return out;
}

std::string Metaspace(std::string_view text) {
  static constexpr std::string_view kMeta = "\u2581";
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size() + 3 * 8);
  if (text.front() != ' ') out.append(kMeta);
  for (char c : text) {
    // No byte of a multi-byte UTF-8 character equals 0x20, so going byte by byte cannot split one.
    if (c == ' ') {
      out.append(kMeta);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace tavry::embed::internal
