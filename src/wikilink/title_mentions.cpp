// Unlinked mentions of a note's title.
#include <absl/strings/ascii.h>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "wikilink/internal/masks.h"
#include "wikilink/mention.h"

namespace tavry::wikilink {
namespace {

struct Word {
  size_t start;
  size_t end;
};

bool IsWordRune(char32_t r) {
  if (r < 0x80) return (r | 0x20) - 'a' < 26 || r - '0' < 10;
  return base::IsLetter(r) || base::IsNumber(r);
}

// Maximal runs of letters and numbers, each with the combining marks inside or after it (a word of
// Devanagari is one word, not one per vowel sign); every other character, a zero byte included,
// separates.
std::vector<Word> TitleWords(std::string_view s) {
  std::vector<Word> words;
  bool in_word = false;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    base::DecodedRune d = b < 0x80 ? base::DecodedRune{b, 1} : base::DecodeRune(s, i);
    bool word = IsWordRune(d.rune) || (in_word && base::IsMark(d.rune));
    if (word && !in_word) words.push_back({i, i});
    if (word) words.back().end = i + d.width;
    in_word = word;
    i += d.width;
  }
  return words;
}

struct TitleSearch {
  std::string key;
  size_t words;  // the number of words of the key
};

// Whether TitleKey(candidate) equals `key`, without building it: the candidate is lowered code
// point by code point and its white-space runs read as one space, stopping at the first
// difference. REQUIRES: the candidate neither begins nor ends with white space.
bool KeyEquals(std::string_view candidate, std::string_view key) {
  size_t k = 0;
  bool gap = false;
  std::string lowered;
  for (size_t i = 0; i < candidate.size();) {
    char c = candidate[i];
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && b != ' ' && (b < '\t' || b > '\r')) {  // ASCII, not white space
      if (gap && (k >= key.size() || key[k++] != ' ')) return false;
      gap = false;
      if (k >= key.size() || key[k++] != absl::ascii_tolower(c)) return false;
      i++;
      continue;
    }
    base::DecodedRune d = base::DecodeRune(candidate, i);
    i += d.width;
    if (base::IsSpace(d.rune)) {
      gap = true;
      continue;
    }
    lowered.clear();
    if (gap) lowered += ' ';
    gap = false;
    base::AppendRune(lowered, base::ToLowerRune(d.rune));
    if (key.substr(k, lowered.size()) != lowered) return false;
    k += lowered.size();
  }
  return k == key.size();
}

void AppendLineMentions(std::string_view line, size_t line_start, const TitleSearch& search,
                        std::vector<TitleMention>& out) {
  std::string masked = internal::MaskNonProse(line);
  std::vector<Word> words = TitleWords(masked);
  std::string_view view = masked;
  for (size_t i = 0; i + search.words <= words.size();) {
    size_t start = words[i].start;
    size_t end = words[i + search.words - 1].end;
    std::string_view candidate = view.substr(start, end - start);
    if (candidate.find('\0') != std::string_view::npos || !KeyEquals(candidate, search.key)) {
      i++;
      continue;
    }
    auto at = [&](size_t pos) { return ByteOffset{static_cast<int64_t>(line_start + pos)}; };
    out.push_back(TitleMention{at(start), at(end), at(0), at(line.size())});
    i += search.words;
  }
}

}  // namespace

std::string TitleKey(std::string_view title) {
  std::string lowered = base::ToLower(title);
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < lowered.size();) {
    base::DecodedRune d = base::DecodeRune(lowered, i);
    if (base::IsSpace(d.rune)) {
      gap = true;
    } else {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(lowered, i, d.width);
    }
    i += d.width;
  }
  return out;
}

std::vector<TitleMention> FindTitleMentions(std::string_view text, std::string_view title) {
  std::vector<TitleMention> out;
  TitleSearch search{TitleKey(title), 0};
  search.words = TitleWords(search.key).size();
  if (search.words == 0) return out;
  bool fenced = false;
  bool first = true;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    std::string_view t = base::TrimSpace(line);
    if (t.starts_with("```") || t.starts_with("~~~")) {
      fenced = !fenced;
    } else if (!fenced) {
      bool title_heading = first && !t.empty() && t.starts_with("# ");
      if (!t.empty()) first = false;
      if (!title_heading) AppendLineMentions(line, start, search, out);
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

}  // namespace tavry::wikilink
