/*
 * Four independent passes rewrite a message into a new string, copying what lies outside a match
 * and putting an ellipsis in place of what the user wrote, while the marks or names around it
 * stay. The first two emit output byte by byte as they scan; the last two track how far the text
 * is already copied and append whole stretches at each match. The tables of marks and names drive
 * the first and the last pass. They share no mutable state.
 */
#include "telemetry/hide_words.h"

#include <algorithm>

#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::telemetry {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

struct Marks {
  std::string_view open, close;
};
// Tried in this order at each position. „ has two rows because either mark may close it; the row
// ending in “ wins whenever that mark follows on the same line, even if ” comes sooner.
constexpr Marks kMarks[] = {
    {"`", "`"},           {"\u00AB", "\u00BB"}, {"\u2039", "\u203A"},
    {"\u201E", "\u201C"}, {"\u201E", "\u201D"}, {"[[", "]]"},
};

// Names after which a ":" or "=" gives a value of the user's.
constexpr std::string_view kValueNames[] = {
    "password", "passphrase",      "passwd", "secret",  "token",
    "api key",  "api_key",         "apikey", "api-key", "private key",
    "pin",      "recovery phrase", "search", "query",   "filter",
};
// Names whose value follows a blank.
constexpr std::string_view kForNames[] = {"searching for", "search for", "results for",
                                          "looking for"};

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool WordRune(char32_t r) { return r == '_' || base::IsLetter(r) || base::IsNumber(r); }

// `lower_prefix` must already be lower case, as only the text's side is folded, and only A to Z.
// The length test comes first because std::equal would read past the end of a shorter `s`.
bool StartsWithFolded(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  return std::equal(lower_prefix.begin(), lower_prefix.end(), s.begin(), [](char want, char c) {
    return want == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  });
}

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

// Blanks and colons do not end a clause, so a passphrase of several words is hidden whole. With no
// delimiter left, npos is cut to the size of the text.
size_t ClauseEnd(std::string_view text, size_t i) {
  return std::min(text.find_first_of(",;\n", i), text.size());
}

// Where the value after a name starting at `i` begins, or npos when no name of the lists starts
// there.
size_t ValueStart(std::string_view text, size_t i) {
  std::string_view rest = text.substr(i);
  // The sign must follow the name directly, blanks aside: "pinned: 3" fails at the "n" after
  // "pin". In "Password = abc, retry" the sign is at 9 and the value starts at 11.
  for (std::string_view name : kValueNames) {
    if (!StartsWithFolded(rest, name)) continue;
    size_t at = SkipBlanks(text, i + name.size());
    if (at < text.size() && (text[at] == ':' || text[at] == '=')) return SkipBlanks(text, at + 1);
  }
  for (std::string_view name : kForNames) {
    if (!StartsWithFolded(rest, name)) continue;
    size_t at = SkipBlanks(text, i + name.size());
    // At least one blank must have been skipped, so "search forever" does not match "search for".
    if (at > i + name.size()) return at;
  }
  return std::string_view::npos;
}

bool IsLocalPartChar(char c) {
  return IsAsciiAlnum(c) || std::string_view("._%+-").find(c) != std::string_view::npos;
}
bool IsDomainChar(char c) { return IsAsciiAlnum(c) || c == '.' || c == '-'; }

}  // namespace

std::string HideMarkedTexts(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool hidden = false;
    for (const Marks& m : kMarks) {
      if (text.compare(i, m.open.size(), m.open) != 0) continue;
      size_t from = i + m.open.size();
      size_t close = text.find(m.close, from);
      if (close == std::string_view::npos ||
          text.substr(from, close - from).find('\n') != std::string_view::npos) {
        // A later row may share this opening mark, so a failed pair moves on to the next row.
        continue;
      }
      out.append(m.open).append(kEllipsis).append(m.close);
      i = close + m.close.size();
      hidden = true;
      break;
    }
    if (!hidden) out.push_back(text[i++]);
  }
  return out;
}

std::string HideTagsAndHeadings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool line_start = true;
  for (size_t i = 0; i < text.size();) {
    if (line_start) {
      const size_t at = SkipBlanks(text, i);
      size_t marks = at;
      while (marks < text.size() && text[marks] == '#' && marks - at < 6) ++marks;
      // Cleared before the heading test, so the rest of a line that is no heading gets the plain
      // scan below.
      line_start = false;
      // Counting stops at six marks, so with seven the next character is "#", not a blank, and the
      // line is no heading. "## Plan" keeps its first three bytes and becomes "## …".
      if (marks > at && marks < text.size() && text[marks] == ' ') {
        size_t end = std::min(text.find('\n', marks), text.size());
        out.append(text.substr(i, marks + 1 - i)).append(kEllipsis);
        // Stops on the line break, not after it: the next round copies it and sets line_start
        // again.
        i = end;
        continue;
      }
    }
    const char c = text[i];
    if (c == '\n') line_start = true;
    const bool tag_start = c == '#' && (i == 0 || std::string_view(" \t\n([,").find(text[i - 1]) !=
                                                      std::string_view::npos);
    // An ellipsis is not a word rune, so a finished "#…" is not matched again.
    if (tag_start && i + 1 < text.size() && WordRune(base::DecodeRune(text, i + 1).rune)) {
      size_t end = i + 1;
      while (end < text.size()) {
        base::DecodedRune r = base::DecodeRune(text, end);
        if (!WordRune(r.rune) && r.rune != '-' && r.rune != '/') break;
        // Moves at least one byte even for a width of zero, or the loop would not end.
        end += std::max<size_t>(r.width, 1);
      }
      out.append("#").append(kEllipsis);
      i = end;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string HideEmailAddresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    // Never reaches back before `copied`, so a replaced address cannot be taken as part of the
    // next one.
    size_t begin = at;
    while (begin > copied && IsLocalPartChar(text[begin - 1])) --begin;
    size_t end = at + 1;
    while (end < text.size() && IsDomainChar(text[end])) ++end;
    while (end > at + 1 && text[end - 1] == '.') --end;
    std::string_view domain = text.substr(at + 1, end - at - 1);
    size_t dot = domain.rfind('.');
    // "user@localhost" has no dot in its domain and stays; `copied` does not move, so a later
    // append carries it over.
    if (begin == at || dot == std::string_view::npos || dot == 0 || dot + 1 == domain.size()) {
      continue;
    }
    out.append(text.substr(copied, begin - copied)).append(kEllipsis).append("@").append(kEllipsis);
    copied = end;
    at = end - 1;
  }
  out.append(text.substr(copied));
  return out;
}

std::string HideNamedValues(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A name starts a word.
    if (!IsAsciiAlnum(text[i]) || (i > 0 && IsAsciiAlnum(text[i - 1]))) continue;
    size_t value = ValueStart(text, i);
    if (value == std::string_view::npos) continue;
    size_t end = ClauseEnd(text, value);
    std::string_view shown = text.substr(value, end - value);
    if (shown.empty() || shown == kEllipsis) continue;
    out.append(text.substr(copied, value - copied)).append(kEllipsis);
    copied = end;
    // `end` lies beyond `value` here, as empty values were skipped, so the scan moves forward and
    // resumes on the delimiter.
    i = end - 1;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace tavry::telemetry
