/*
 * Cuts short excerpts out of note text in three ways. For a word search, the word is looked up in
 * the folded text, the hit is mapped back to bytes of the plain text, and a window is cut around
 * it there. For a byte span, the edges are widened on the raw note first, and only then is the
 * piece turned into plain text. For a list item, whole source lines are kept with their markup and
 * only the indentation goes. Offsets into the folded text, the plain text and the raw note are not
 * interchangeable; PlainSpan is the bridge from folded to plain.
 */
#include "textindex/snippet.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/indent_width.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "textindex/fold.h"
#include "textindex/internal/fold_rune.h"
#include "textindex/internal/grapheme.h"
#include "textindex/internal/markdown_patterns.h"
#include "textindex/plain_text.h"

namespace tavry::textindex {
namespace {

constexpr std::string_view kImageMark = "\u2063";
constexpr std::string_view kPrefix = "\u2026 ";
constexpr std::string_view kSuffix = " \u2026";
constexpr size_t kBefore = 40;
constexpr size_t kAfter = 120;
constexpr size_t kPassage = 200;

// The words of `s` (split at white space, the image mark counting as a blank) joined by single
// blanks.
std::string JoinFields(std::string_view s) {
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    bool space = d.rune == 0x2063 || base::IsSpace(d.rune);
    if (space) {
      // A gap is only remembered here and written before the next word, so blanks at either end
      // leave nothing: " a \n b " gives "a b".
      gap = !out.empty();
    } else {
      if (gap) out.push_back(' ');
      gap = false;
      // Copies the source bytes rather than encoding the rune again, so an invalid byte comes out
      // unchanged.
      out.append(s.substr(i, d.width));
    }
    i += d.width;
  }
  return out;
}

// Strips up to `w` columns of indentation, a tab counting 2, then trailing blanks and tabs. A tab
// is taken whole even when one column is left to remove.
std::string_view Dedent(std::string_view line, size_t w) {
  size_t removed = 0, i = 0;
  while (i < line.size() && removed < w && (line[i] == ' ' || line[i] == '\t')) {
    removed += line[i] == '\t' ? 2 : 1;
    ++i;
  }
  line.remove_prefix(i);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool Blank(std::string_view line) { return base::TrimSpace(line).empty(); }

// The bytes `r` takes in the folded text. PlainSpan adds these up to find its place, so they must
// agree with how note.folded was written.
size_t EncodedLength(char32_t r) {
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  if (r < 0x10000 || !base::ValidRune(r)) return 3;  // surrogates are written as U+FFFD
  return 4;
}

// The span of the plain text whose folding holds folded bytes k to k + n: from the code point
// that makes byte k to the end of the one that makes the last byte. Only the matched line is
// folded again, up to the match.
FoldSpan PlainSpan(const PlainTexts& note, size_t k, size_t n) {
  // The last line that starts at or before k. The first entry of folded_lines must not exceed k,
  // or the step back leaves the vector.
  auto line = std::upper_bound(note.folded_lines.begin(), note.folded_lines.end(), k) - 1;
  size_t index = static_cast<size_t>(line - note.folded_lines.begin());
  // Offsets within the folded line. n must be at least 1, which SnippetIn ensures by stopping at
  // an empty word.
  size_t want_start = k - *line, want_last = want_start + n - 1;
  size_t at = index < note.plain_lines.size() ? note.plain_lines[index] : note.plain.size();
  size_t folded = 0;
  FoldSpan span{static_cast<int64_t>(at), static_cast<int64_t>(note.plain.size())};
  while (at < note.plain.size()) {
    base::DecodedRune d = base::DecodeRune(note.plain, at);
    internal::FoldedRunes f = internal::FoldRune(d.rune);
    size_t width = 0;
    for (int i = 0; i < f.count; ++i) width += EncodedLength(f.runes[i]);
    // For "i" in "ﬁ", the rune folds to the two bytes "fi", so both offsets are 1 and the width is
    // 2: the span starts at plain byte 0 and ends at 3, after the whole ligature.
    if (folded <= want_start && want_start < folded + width) span.start = static_cast<int64_t>(at);
    at += d.width;
    if (want_last < folded + width) {
      span.end = static_cast<int64_t>(at);
      break;
    }
    folded += width;
  }
  return span;
}

}  // namespace

std::string MakeSnippet(std::string_view t, size_t a, size_t b) {
  a = std::min(a, t.size());
  b = std::min(std::max(a, b), t.size());
  // The comparison keeps the unsigned subtraction from wrapping when `a` lies within 40 bytes of
  // the start.
  size_t start = internal::GraphemeStartAtOrBefore(t, a > kBefore ? a - kBefore : 0);
  size_t end = internal::GraphemeEndAtOrAfter(t, std::min(t.size(), b + kAfter));
  std::string out;
  if (start > 0) out += kPrefix;
  out += JoinFields(t.substr(start, end - start));
  if (end < t.size()) out += kSuffix;
  return out;
}

SnippetMatch SnippetIn(std::string_view note, const std::vector<std::string>& words) {
  return SnippetIn(PlainTextsOf(note), words);
}

// Words are tried in list order, not by their place in the text: the first one that occurs wins,
// at its first occurrence.
SnippetMatch SnippetIn(const PlainTexts& note, const std::vector<std::string>& words) {
  const std::string& t = note.plain;
  SnippetMatch m;
  if (base::TrimSpace(t).empty()) return m;
  // Stays 0, 0 when no word is found, which makes MakeSnippet show the opening.
  FoldSpan span{0, 0};
  for (const std::string& w : words) {
    if (w.empty()) break;  // an empty needle matches at the very start
    size_t k = note.folded.find(w);
    if (k == std::string::npos) continue;
    span = PlainSpan(note, k, w.size());
    m.anchor = t.substr(span.start, span.end - span.start);
    break;
  }
  size_t mark = t.find(kImageMark);
  // The anchor test matters when the plain text begins with the mark: without it a word that is
  // absent would count as an image match, since 0 >= 0.
  if (mark != std::string::npos && !m.anchor.empty() && static_cast<size_t>(span.start) >= mark) {
    m.image = true;
    m.anchor.clear();
  }
  m.snippet = MakeSnippet(t, static_cast<size_t>(span.start), static_cast<size_t>(span.end));
  return m;
}

std::string SpanSnippet(std::string_view note, int64_t a, int64_t b) {
  // Past this check 0 <= a < b <= note.size(), so the casts to size_t cannot wrap.
  if (a < 0 || b > static_cast<int64_t>(note.size()) || a >= b) return SnippetIn(note, {}).snippet;
  // A span whose edges fall inside a character widens to the whole character.
  size_t from = internal::GraphemeStartAtOrBefore(note, static_cast<size_t>(a));
  size_t to = internal::GraphemeEndAtOrAfter(note, static_cast<size_t>(b));
  std::string plain = PlainText(note.substr(from, to - from));
  std::string_view t = base::TrimSpace(plain);
  if (t.empty()) return "";
  if (t.size() <= kPassage) return JoinFields(t);
  // Moving back, not forward, keeps at most 200 bytes of text, so the result with its 4-byte
  // suffix stays within 204.
  size_t cut = internal::GraphemeStartAtOrBefore(t, kPassage);
  return JoinFields(t.substr(0, cut)) + std::string(kSuffix);
}

LineSnippet SnippetAt(const std::vector<std::string_view>& lines, const std::vector<bool>& in_fence,
                      size_t s) {
  std::string_view line = lines[s];
  re2::StringPiece indent;
  if (in_fence[s] || !RE2::PartialMatch(re2::StringPiece(line.data(), line.size()),
                                        internal::Patterns().list_item, &indent)) {
    return {std::string(base::TrimSpace(line)), s, s + 1};
  }
  const size_t w = base::IndentWidth(std::string_view(indent.data(), indent.size()));
  size_t e = s + 1;
  bool fenced_run = false;  // the line before was a fenced line that was taken
  for (size_t j = s + 1; j < lines.size(); ++j) {
    bool take;
    if (in_fence[j]) {
      // The first line of a fence is judged by its indentation and the rest follow it, so code at
      // column 0 inside a nested fence stays in the item.
      take = fenced_run || base::IndentWidth(lines[j]) > w;
      fenced_run = take;
    } else if (Blank(lines[j])) {
      // `e` is not moved here, so a blank line is included only when a later line is taken; blanks
      // after the item stay out.
      fenced_run = false;
      continue;
    } else {
      take = base::IndentWidth(lines[j]) > w;
      fenced_run = false;
    }
    if (!take) break;
    e = j + 1;
  }
  std::string text;
  for (size_t j = s; j < e; ++j) {
    if (j > s) text.push_back('\n');
    text += Dedent(lines[j], w);
  }
  return {std::move(text), s, e};
}

}  // namespace tavry::textindex
