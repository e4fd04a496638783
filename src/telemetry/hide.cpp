#include "telemetry/hide.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/hex_digit.h"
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

// Words that hold a slash without naming a place: the system's own error texts use them.
constexpr std::string_view kSlashWords[] = {"input/output", "i/o", "read/write", "and/or"};
constexpr std::string_view kUrlSeparator = "://";
// The ends of a URL in a message, and what stands after one without belonging to it.
constexpr ByteSet kUrlEnds(" \t\n\"'<>)]`");
constexpr std::string_view kUrlTrailers = ".,:;!?";

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsSchemeChar(char c) { return IsAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; }

// Where the scheme of the URL whose "://" stands at `sep` begins, or npos when none does.
size_t SchemeStart(std::string_view text, size_t sep) {
  size_t start = sep;
  while (start > 0 && IsSchemeChar(text[start - 1])) --start;
  while (start < sep && !((text[start] >= 'a' && text[start] <= 'z') ||
                          (text[start] >= 'A' && text[start] <= 'Z'))) {
    ++start;
  }
  return start < sep ? start : std::string_view::npos;
}

// The end of the URL whose address starts at `from`: the first end byte, trailing punctuation
// given back to the sentence.
size_t UrlEnd(std::string_view text, size_t from) {
  size_t end = kUrlEnds.FindIn(text, from);
  while (end > from && kUrlTrailers.find(text[end - 1]) != std::string_view::npos) --end;
  return end;
}

bool HasPercentEscape(std::string_view word) {
  for (size_t i = word.find('%'); i != std::string_view::npos && i + 2 < word.size();
       i = word.find('%', i + 1)) {
    if (base::HexDigitValue(word[i + 1]) >= 0 && base::HexDigitValue(word[i + 2]) >= 0) return true;
  }
  return false;
}

// A word that names a place of the user's: a path with a folder in it, absolute or relative, or
// any percent-encoded text. URLs (whose addresses HideUrlPaths has hidden), the home marker's
// tail and the system's own slash words are not.
bool PathLike(std::string_view word) {
  if (word.find(kUrlSeparator) != std::string_view::npos) return false;
  if (word.size() >= 2 && word[0] == '~' && IsSlash(word[1])) return false;
  for (std::string_view known : kSlashWords) {
    if (word.size() == known.size() && StartsWithFolded(word, known)) return false;
  }
  const bool slash = word.size() >= 2 && (word.find('/') != std::string_view::npos ||
                                          word.find('\\') != std::string_view::npos);
  return slash || HasPercentEscape(word);
}

// The file extension that ends the word ("." and one to eight ASCII letters or digits), or an
// empty view.
std::string_view FileExtension(std::string_view word) {
  size_t dot = word.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || word.size() - dot < 2 || word.size() - dot > 9) {
    return {};
  }
  for (size_t i = dot + 1; i < word.size(); ++i) {
    if (!IsAsciiAlnum(word[i])) return {};
  }
  return word.substr(dot);
}

bool IsNoteExtension(std::string_view ext) {
  for (std::string_view note : kNoteExtensions) {
    if (ext.size() == note.size() && StartsWithFolded(ext, note)) return true;
  }
  return false;
}

// The blank-separated words of a clause, as views into it.
std::vector<std::string_view> WordsOf(std::string_view clause) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < clause.size()) {
    const base::DecodedRune r = base::DecodeRune(clause, i);
    if (base::IsSpace(r.rune)) {
      i += r.width;
      continue;
    }
    size_t end = i;
    while (end < clause.size()) {
      const base::DecodedRune e = base::DecodeRune(clause, end);
      if (base::IsSpace(e.rune)) break;
      end += e.width;
    }
    words.push_back(clause.substr(i, end - i));
    i = end;
  }
  return words;
}

// One clause of a message with the user's path in it, when it holds one, hidden: from the start
// of the clause (a name may hold blanks) to a note's extension, or for another path to the file
// extension of the last word that may still belong to it, else to the end of the clause. The
// extension stays, so a report still tells a note from a picture.
void AppendClause(std::string& out, std::string_view clause) {
  const std::vector<std::string_view> words = WordsOf(clause);
  std::optional<size_t> last;  // the last word of the hidden stretch
  bool to_end = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (IsNoteExtension(FileExtension(words[i]))) {
      last = i;
      to_end = false;
    } else if (PathLike(words[i])) {
      last = i;
      to_end = FileExtension(words[i]).empty();
    } else if (to_end && !FileExtension(words[i]).empty()) {
      last = i;
      to_end = false;
    }
  }
  if (!last) {
    out.append(clause);
    return;
  }
  const std::string_view word = words[*last];
  const size_t word_end = static_cast<size_t>(word.data() - clause.data()) + word.size();
  const size_t start = static_cast<size_t>(words.front().data() - clause.data());
  out.append(clause.substr(0, start));
  out.append(kEllipsis);
  if (to_end) return;
  out.append(FileExtension(word));
  out.append(clause.substr(word_end));
}

// Where the clause that starts at `begin` ends: at the next clause end, a URL in it taken whole.
size_t ClauseEnd(std::string_view text, size_t begin) {
  size_t end = kClauseEnds.FindIn(text, begin);
  while (end < text.size() && text.substr(end).starts_with(kUrlSeparator)) {
    size_t scheme = SchemeStart(text, end);
    if (scheme == std::string_view::npos || scheme < begin) break;
    end = kClauseEnds.FindIn(text, UrlEnd(text, end + kUrlSeparator.size()));
  }
  return end;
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

std::string HideUrlPaths(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t sep = text.find(kUrlSeparator); sep != std::string_view::npos;
       sep = text.find(kUrlSeparator, std::max(copied, sep + kUrlSeparator.size()))) {
    if (SchemeStart(text, sep) == std::string_view::npos || sep < copied) continue;
    const size_t address = sep + kUrlSeparator.size();
    const size_t end = UrlEnd(text, address);
    size_t path = text.substr(address, end - address).find_first_of("/?#");
    path = path == std::string_view::npos ? end : address + path;
    std::string_view host = text.substr(address, path - address);
    out.append(text.substr(copied, address - copied));
    // Whoever signs in through the address is the user, or their secret.
    if (size_t at = host.rfind('@'); at != std::string_view::npos) {
      out.append(kEllipsis).push_back('@');
      host.remove_prefix(at + 1);
    }
    out.append(host);
    if (path < end) out.append("/").append(kEllipsis);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string HidePaths(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = ClauseEnd(text, begin);
    std::string_view clause = text.substr(begin, end - begin);
    std::string_view before = text.substr(0, begin);
    // The markers' own tails: "<vault>/…" is hidden already and "<config>/name" is the program's.
    const bool vault_tail =
        before.ends_with(kVaultMarker) && !clause.empty() && IsSlash(clause.front());
    if (before.ends_with(kConfigMarker) || vault_tail) {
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
    // A quote mark right after a word closes one ("„so“" in German), it opens none.
    const bool after_word = i > 0 && (IsLetterOrNumber(base::DecodeLastRune(text, i).rune) ||
                                      std::string_view(text).substr(0, i).ends_with(kEllipsis));
    if (!StartsCurly(text, i) || after_word) {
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
