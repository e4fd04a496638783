// Unlinked mentions of a note's title.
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

// Maximal runs of letters and numbers; every other character, a zero byte included, separates.
std::vector<Word> TitleWords(std::string_view s) {
  std::vector<Word> words;
  bool in_word = false;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    bool word = base::IsLetter(d.rune) || base::IsNumber(d.rune);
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

void AppendLineMentions(std::string_view line, size_t line_start, const TitleSearch& search,
                        std::vector<TitleMention>& out) {
  std::string masked = internal::MaskNonProse(line);
  std::vector<Word> words = TitleWords(masked);
  std::string_view view = masked;
  for (size_t i = 0; i + search.words <= words.size();) {
    size_t start = words[i].start;
    size_t end = words[i + search.words - 1].end;
    std::string_view candidate = view.substr(start, end - start);
    // The key begins with the lowered first word: a cheap test before the whole key is made.
    std::string first = base::ToLower(view.substr(start, words[i].end - start));
    bool found = std::string_view(search.key).starts_with(first) &&
                 candidate.find('\0') == std::string_view::npos &&
                 TitleKey(candidate) == search.key;
    if (!found) {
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
