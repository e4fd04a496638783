#include "telemetry/hide.h"

#include <array>
#include <cstddef>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::telemetry {
namespace {

// A set of ASCII bytes looked up in one step; the standard find_first_of compares each byte with
// every member, which is most of a message scrub's time.
class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view members) {
    for (char c : members) in_[static_cast<unsigned char>(c)] = true;
  }
  // The first byte of `text` at or after `from` in the set, or the end of the text.
  size_t FindIn(std::string_view text, size_t from) const {
    while (from < text.size() && !in_[static_cast<unsigned char>(text[from])]) ++from;
    return from;
  }

 private:
  std::array<bool, 256> in_{};
};

constexpr std::string_view kEllipsis = "\u2026";
constexpr ByteSet kTailEnds(":;,\n()\"']");
// Clause ends for note paths: the tail ends, the opening square bracket, and the angle brackets
// of the markers so that a path never swallows one.
constexpr ByteSet kClauseEnds(":;,\n()\"'[]<>");
constexpr ByteSet kMarkerStarts("<~");
constexpr std::string_view kNoteExtensions[] = {".md", ".svg"};
constexpr std::string_view kVaultMarker = "<vault>";
constexpr std::string_view kConfigMarker = "<config>";

bool IsSlash(char c) { return c == '/' || c == '\\'; }

bool IsLetterOrNumber(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
  return base::IsLetter(r) || base::IsNumber(r);
}

bool StartsWithFolded(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// The note extension starting at byte `dot` of `clause` when the clause ends or a blank follows
// it; an empty view otherwise.
std::string_view NoteExtensionAt(std::string_view clause, size_t dot) {
  for (std::string_view ext : kNoteExtensions) {
    if (!StartsWithFolded(clause.substr(dot), ext)) continue;
    size_t end = dot + ext.size();
    if (end == clause.size() || base::IsSpace(base::DecodeRune(clause, end).rune)) {
      return clause.substr(dot, ext.size());
    }
  }
  return {};
}

// One clause of a message with its note path, when it holds one, hidden.
void AppendClause(std::string& out, std::string_view clause) {
  std::string_view ext;
  for (size_t dot = clause.find('.'); dot != std::string_view::npos;
       dot = clause.find('.', dot + 1)) {
    std::string_view found = NoteExtensionAt(clause, dot);
    if (!found.empty()) ext = found;
  }
  if (ext.empty()) {
    out.append(clause);
    return;
  }
  size_t start = clause.size() - base::TrimLeftSpace(clause).size();
  size_t path_end = static_cast<size_t>(ext.data() - clause.data()) + ext.size();
  out.append(clause.substr(0, start));
  out.append(kEllipsis);
  out.append(ext);
  out.append(clause.substr(path_end));
}

// The curly quotes are U+2018, U+2019, U+201C and U+201D: E2 80 and one last byte.
bool CurlyQuoteAt(std::string_view text, size_t i, char single, char double_quote) {
  return i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
         (text[i + 2] == single || text[i + 2] == double_quote);
}

bool StartsCurly(std::string_view text, size_t i) { return CurlyQuoteAt(text, i, '\x98', '\x9C'); }

bool ClosesCurly(std::string_view text, size_t i) { return CurlyQuoteAt(text, i, '\x99', '\x9D'); }

}  // namespace

std::string HideMarkedTails(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t marker = 0;
    if (text[i] == '<' && text.compare(i, kVaultMarker.size(), kVaultMarker) == 0) {
      marker = kVaultMarker.size();
    } else if (text[i] == '~') {
      marker = 1;
    }
    if (marker == 0 || i + marker >= text.size() || !IsSlash(text[i + marker])) {
      size_t next = kMarkerStarts.FindIn(text, i + 1);
      out.append(text.substr(i, next - i));
      i = next;
      continue;
    }
    out.append(text.substr(i, marker));
    out.push_back('/');
    out.append(kEllipsis);
    i = kTailEnds.FindIn(text, i + marker + 1);
  }
  return out;
}

std::string HideNotePaths(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = kClauseEnds.FindIn(text, begin);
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
      size_t next = text.find('"', i + 1);
      if (next == std::string_view::npos) next = text.size();
      out.append(text.substr(i, next - i));
      i = next;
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
  // The characters around a quoted text are looked at, not taken: in "'a' 'b'" the blank after
  // the first closes it and opens the second, so both are hidden.
  for (size_t open = text.find('\''); open != std::string_view::npos;) {
    size_t close = text.find_first_of("'\n", open + 1);
    if (close == std::string_view::npos) break;
    if (text[close] == '\n') {
      open = text.find('\'', close);
      continue;
    }
    bool opens = open == 0 || !IsLetterOrNumber(base::DecodeLastRune(text, open).rune);
    bool closes =
        close + 1 == text.size() || !IsLetterOrNumber(base::DecodeRune(text, close + 1).rune);
    if (!opens || !closes) {
      open = close;
      continue;
    }
    out.append(text.substr(copied, open - copied));
    out.append("'\u2026'");
    copied = close + 1;
    open = text.find('\'', copied);
  }
  out.append(text.substr(copied));
  return out;
}

std::string HideCurlyQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (!StartsCurly(text, i)) {
      // Every curly quote starts with this byte.
      size_t next = text.find('\xE2', i + 1);
      if (next == std::string_view::npos) next = text.size();
      out.append(text.substr(i, next - i));
      i = next;
      continue;
    }
    size_t j = i + 3;
    while (j < text.size() && text[j] != '\n' && !ClosesCurly(text, j)) ++j;
    if (j < text.size() && text[j] != '\n') {
      out.append("\u201C\u2026\u201D");
      i = j + 3;
      continue;
    }
    // Every opening quote up to the line break would stop there too: none of them closes.
    out.append(text.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace tavry::telemetry
