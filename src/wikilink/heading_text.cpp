// The display text of a heading.
#include <re2/re2.h>

#include <functional>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "wikilink/heading.h"

namespace tavry::wikilink {
namespace {

struct InlinePatterns {
  RE2 wiki_link;      // group 1 the target, group 2 the alias
  RE2 markdown_link;  // a link or an image; group 1 the link text
  RE2 html_tag;
};

// ASCII patterns in Latin-1 mode: every byte is one character, so a byte that is not valid UTF-8
// matches a negated class as a decoded U+FFFD would.
const InlinePatterns& Patterns() {
  static const InlinePatterns* patterns = [] {
    RE2::Options latin1;
    latin1.set_encoding(RE2::Options::EncodingLatin1);
    return new InlinePatterns{
        RE2(R"(\[\[([^\[\]|]*)(?:\|([^\[\]]*))?\]\])", latin1),
        RE2(R"(!?\[([^\[\]]*)\]\([^()]*\))", latin1),
        RE2(R"(</?[A-Za-z][^<>]*>)", latin1),
    };
  }();
  return *patterns;
}

using Replacer = std::function<std::string_view(const re2::StringPiece* groups)>;

// Every non-overlapping match of `re` (none of which is empty) replaced by what `replace` makes
// of its groups.
std::string ReplaceAll(std::string_view s, const RE2& re, const Replacer& replace) {
  re2::StringPiece groups[3];
  int n = std::min(re.NumberOfCapturingGroups() + 1, 3);
  re2::StringPiece text(s.data(), s.size());
  std::string out;
  size_t pos = 0;
  while (pos < s.size() && re.Match(text, pos, s.size(), RE2::UNANCHORED, groups, n)) {
    size_t start = static_cast<size_t>(groups[0].data() - s.data());
    out.append(s.substr(pos, start - pos));
    out.append(replace(groups));
    pos = start + groups[0].size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string_view View(const re2::StringPiece& p) { return {p.data(), p.size()}; }

std::string ReplaceInline(std::string_view raw) {
  const InlinePatterns& p = Patterns();
  std::string s(raw);
  if (s.find('[') != std::string::npos) {
    s = ReplaceAll(s, p.wiki_link, [](const re2::StringPiece* g) {
      return g[2].empty() ? View(g[1]) : View(g[2]);
    });
    s = ReplaceAll(s, p.markdown_link, [](const re2::StringPiece* g) { return View(g[1]); });
  }
  if (s.find('<') != std::string::npos) {
    s = ReplaceAll(s, p.html_tag, [](const re2::StringPiece*) { return std::string_view(); });
  }
  return s;
}

// A combining mark belongs to the word of the letter it sits on: "_" after a vowel sign is inside
// a word.
bool IsWordRune(char32_t r) {
  return base::IsLetter(r) || base::IsDecimalDigit(r) || base::IsMark(r);
}

// Drops emphasis and code marks, resolves backslash escapes and keeps "_" only inside words.
std::string DropMarks(std::string_view s) {
  std::vector<char32_t> runes;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    runes.push_back(d.rune);
    i += d.width;
  }
  std::string out;
  for (size_t i = 0; i < runes.size(); i++) {
    char32_t r = runes[i];
    char32_t next = i + 1 < runes.size() ? runes[i + 1] : 0;
    if (r == '*' || r == '`') continue;
    if ((r == '=' || r == '~') && next == r) {
      i++;
      continue;
    }
    if (r == '\\' && (base::IsPunct(next) || base::IsSymbol(next))) {
      base::AppendRune(out, next);
      i++;
      continue;
    }
    if (r == '_' && !(i > 0 && IsWordRune(runes[i - 1]) && IsWordRune(next))) continue;
    base::AppendRune(out, r);
  }
  return out;
}

// White-space runs as one space, the ends trimmed.
std::string CollapseSpace(std::string_view s) {
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    if (base::IsSpace(d.rune)) {
      gap = true;
    } else {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(s.substr(i, d.width));
    }
    i += d.width;
  }
  return out;
}

}  // namespace

std::string HeadingText(std::string_view raw) {
  return CollapseSpace(DropMarks(ReplaceInline(raw)));
}

std::string HeadingKey(std::string_view raw) { return base::ToLower(HeadingText(raw)); }

}  // namespace tavry::wikilink
