// The four value patterns, compiled once on first use and read-only afterwards. They are ASCII
// patterns run in Latin-1 mode, so every byte of the input is one character: a byte that is not
// valid UTF-8 matches a negated class just as a decoded U+FFFD would.
#ifndef TAVRY_FRONTMATTER_INTERNAL_PATTERNS_H_
#define TAVRY_FRONTMATTER_INTERNAL_PATTERNS_H_

#include <re2/re2.h>

#include <string_view>

namespace tavry::frontmatter::internal {

struct Patterns {
  RE2 number;
  RE2 date;
  RE2 datetime;
  RE2 link;
};

const Patterns& ValuePatterns();

inline bool Matches(const RE2& re, std::string_view s) {
  return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re);
}

// True when `s` is a wiki link as the whole text: "[[", no bracket or line feed, "]]".
inline bool IsLinkText(std::string_view s) { return Matches(ValuePatterns().link, s); }

}  // namespace tavry::frontmatter::internal

#endif  // TAVRY_FRONTMATTER_INTERNAL_PATTERNS_H_
