// One-line snippets cut from a note's plain text: near a matched word, over a passage, or over the
// list item that holds a line.
//
//   SnippetIn(note, {"strasse"}).snippet  // "… text around Straße and after it …"
//   SpanSnippet(note, 10, 400)            // the passage, cut at 200 bytes with " …"
//
// A snippet never cuts a code point, nor a user-perceived character (a letter and its combining
// marks, an emoji sequence): each window edge is moved outward to the nearest grapheme boundary.
// The invisible separator U+2063, which marks where text recognised from images begins, shows as a
// blank.
//
// Thread safety: pure functions.
#ifndef TAVRY_TEXTINDEX_SNIPPET_H_
#define TAVRY_TEXTINDEX_SNIPPET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textindex/plain_text.h"

namespace tavry::textindex {

// The window from 40 bytes before `a` to 120 bytes after `b` of the plain text `t`, clamped to the
// text, white space runs joined to single blanks, "… " in front when it starts after the text's
// start and " …" behind when it ends before the text's end. Spans outside the text are clamped.
std::string MakeSnippet(std::string_view t, size_t a, size_t b);

struct SnippetMatch {
  std::string snippet;
  std::string anchor;  // the matched text as written; empty for image text or no match
  bool image = false;  // the match lies in text recognised from the note's images
  friend bool operator==(const SnippetMatch&, const SnippetMatch&) = default;
};

// The snippet around the first of `words` (folded) that occurs in the plain text of `note`; the
// opening of the note when none does; all empty when the plain text is blank.
SnippetMatch SnippetIn(std::string_view note, const std::vector<std::string>& words);
// The same over the note's plain texts made beforehand: past a search of the folded text, the
// work is bounded by the matched line up to the match and the window shown.
SnippetMatch SnippetIn(const PlainTexts& note, const std::vector<std::string>& words);

// The plain text of bytes `a` to `b` of `note`, white space joined, cut at 200 bytes with " …".
// A span that is empty or outside the note gives the snippet of the note's opening; edges inside a
// character widen to take the whole character.
std::string SpanSnippet(std::string_view note, int64_t a, int64_t b);

struct LineSnippet {
  std::string text;
  size_t first = 0;  // the first line covered
  size_t end = 0;    // one past the last line covered
  friend bool operator==(const LineSnippet&, const LineSnippet&) = default;
};

// The list item that opens at line `s` (with its nested lines and fenced blocks, dedented by its
// own indentation), or line `s` alone trimmed when it opens no item outside a fence. `in_fence`
// holds one flag per line. REQUIRES: s < lines.size() and in_fence.size() == lines.size().
LineSnippet SnippetAt(const std::vector<std::string_view>& lines, const std::vector<bool>& in_fence,
                      size_t s);

}  // namespace tavry::textindex

#endif  // TAVRY_TEXTINDEX_SNIPPET_H_
