#include "telemetry/hide.h"

#include <cstddef>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::telemetry {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kTailEnds = ":;,\n()\"']";
// Clause ends for note paths: the tail ends, the opening square bracket, and the angle brackets
// of the markers so that a path never swallows one.
constexpr std::string_view kClauseEnds = ":;,\n()\"'[]<>";
constexpr std::string_view kNoteExtensions[] = {".md", ".svg"};
constexpr std::string_view kVaultMarker = "<vault>";
constexpr std::string_view kConfigMarker = "<config>";

bool IsSlash(char c) { return c == '/' || c == '\\'; }

bool IsLetterOrNumber(char32_t r) { return base::IsLetter(r) || base::IsNumber(r); }

bool EndsWithFolded(std::string_view s, std::string_view lower_suffix) {
  if (s.size() < lower_suffix.size()) return false;
  std::string_view tail = s.substr(s.size() - lower_suffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_suffix[i]) return false;
  }
  return true;
}

// The note extension that `clause` has right before byte `end`, or an empty view.
std::string_view NoteExtensionBefore(std::string_view clause, size_t end) {
  for (std::string_view ext : kNoteExtensions) {
    if (EndsWithFolded(clause.substr(0, end), ext))
      return clause.substr(end - ext.size(), ext.size());
  }
  return {};
}

// One clause of a message with its note path, when it holds one, hidden.
void AppendClause(std::string& out, std::string_view clause) {
  size_t start = clause.size() - base::TrimLeftSpace(clause).size();
  size_t path_end = 0;
  std::string_view ext;
  for (size_t i = start; i <= clause.size();) {
    base::DecodedRune d = base::DecodeRune(clause, i);
    if (i == clause.size() || base::IsSpace(d.rune)) {
      std::string_view found = NoteExtensionBefore(clause, i);
      if (!found.empty()) {
        path_end = i;
        ext = found;
      }
    }
    if (i == clause.size()) break;
    i += d.width;
  }
  if (ext.empty()) {
    out.append(clause);
    return;
  }
  out.append(clause.substr(0, start));
  out.append(kEllipsis);
  out.append(ext);
  out.append(clause.substr(path_end));
}

struct QuoteMatch {
  size_t close = std::string_view::npos;  // the closing quote; npos when nothing matched
  size_t end = 0;                         // past the character after it, which the match holds
};

// The single-quoted span whose opening quote is at `open`.
QuoteMatch SingleQuoteAt(std::string_view text, size_t open) {
  size_t close = text.find_first_of("'\n", open + 1);
  if (close == std::string_view::npos || text[close] == '\n') return {};
  size_t after = close + 1;
  if (after == text.size()) return {close, after};
  base::DecodedRune d = base::DecodeRune(text, after);
  if (IsLetterOrNumber(d.rune)) return {};
  return {close, after + d.width};
}

bool StartsCurly(std::string_view text, size_t i) {
  return text.compare(i, 3, "\u201C") == 0 || text.compare(i, 3, "\u2018") == 0;
}

bool ClosesCurly(std::string_view text, size_t i) {
  return text.compare(i, 3, "\u201D") == 0 || text.compare(i, 3, "\u2019") == 0;
}

}  // namespace

std::string HideMarkedTails(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t marker = 0;
    if (text.compare(i, kVaultMarker.size(), kVaultMarker) == 0) {
      marker = kVaultMarker.size();
    } else if (text[i] == '~') {
      marker = 1;
    }
    if (marker == 0 || i + marker >= text.size() || !IsSlash(text[i + marker])) {
      out.push_back(text[i++]);
      continue;
    }
    out.append(text.substr(i, marker));
    out.push_back('/');
    out.append(kEllipsis);
    size_t end = text.find_first_of(kTailEnds, i + marker + 1);
    i = end == std::string_view::npos ? text.size() : end;
  }
  return out;
}

std::string HideNotePaths(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find_first_of(kClauseEnds, begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view clause = text.substr(begin, end - begin);
    bool behind_config = text.substr(0, begin).ends_with(kConfigMarker);
    if (behind_config) {
      out.append(clause);
    } else {
      AppendClause(out, clause);
    }
    if (end == text.size()) break;
    out.push_back(text[end]);
    begin = end + 1;
  }
  return out;
}

std::string HideDoubleQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t close = text[i] == '"' ? text.find_first_of("\"\n", i + 1) : std::string_view::npos;
    if (close == std::string_view::npos || text[close] == '\n') {
      out.push_back(text[i++]);
      continue;
    }
    out.append("\"\u2026\"");
    i = close + 1;
  }
  return out;
}

std::string HideSingleQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t s = 0; s < text.size();) {
    base::DecodedRune d = base::DecodeRune(text, s);
    // The quote may open the text itself, or follow one character that is not a letter or
    // number, which belongs to the match and is written back.
    size_t open = 0;
    QuoteMatch m;
    if (s == 0 && text[0] == '\'') m = SingleQuoteAt(text, open);
    if (m.close == std::string_view::npos && !IsLetterOrNumber(d.rune) &&
        s + d.width < text.size() && text[s + d.width] == '\'') {
      open = s + d.width;
      m = SingleQuoteAt(text, open);
    }
    if (m.close == std::string_view::npos) {
      s += d.width;
      continue;
    }
    out.append(text.substr(copied, open - copied));
    out.append("'\u2026'");
    out.append(text.substr(m.close + 1, m.end - m.close - 1));
    copied = s = m.end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string HideCurlyQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t close = std::string_view::npos;
    if (StartsCurly(text, i)) {
      for (size_t j = i + 3; j < text.size() && text[j] != '\n'; ++j) {
        if (ClosesCurly(text, j)) {
          close = j;
          break;
        }
      }
    }
    if (close == std::string_view::npos) {
      out.push_back(text[i++]);
      continue;
    }
    out.append("\u201C\u2026\u201D");
    i = close + 3;
  }
  return out;
}

}  // namespace tavry::telemetry
