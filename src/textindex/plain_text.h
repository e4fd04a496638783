// Note Markdown reduced to plain text, one output line per input line, for snippets and for the
// phrase test of the query language.
//
//   PlainText("# Title\n- [x] done [[Target|label]]")  // "done label"
//   InlineText("**bold** and [link](https://x)")        // "bold and link"
//   WikilinkLabel(" Target#Part | shown ")              // "shown"
//
// Thread safety: pure functions; the patterns are compiled once.
#ifndef TAVRY_TEXTINDEX_PLAIN_TEXT_H_
#define TAVRY_TEXTINDEX_PLAIN_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace tavry::textindex {

// The text's lines with fence lines dropped, fenced lines trimmed, a title heading on the first
// line dropped, and every other line without its block markers (headings, bullets, numbers, quote
// marks, a task box) and inline markup, trimmed. Joined with line feeds; empty lines stay.
std::string PlainText(std::string_view markdown);

// A note's plain text made once for many searches: the snippet text (PlainText in NFC), its folded
// form for phrase tests, and where each of their lines starts (folding keeps the line feeds, so
// line i of one is line i of the other).
struct PlainTexts {
  std::string plain;
  std::string folded;
  std::vector<size_t> plain_lines;  // the offset of each line, the first at 0
  std::vector<size_t> folded_lines;
};
PlainTexts PlainTextsOf(std::string_view markdown);

// One line without HTML comments and tags, with images as their alternative text, links as their
// label, wiki links as WikilinkLabel, and emphasis marks and backticks removed.
std::string InlineText(std::string_view line);

// The label of a wiki link's inside (the text between the double brackets): what follows the
// first "|", trimmed, when there is one; else the whole inside trimmed.
std::string WikilinkLabel(std::string_view inside);

}  // namespace tavry::textindex

#endif  // TAVRY_TEXTINDEX_PLAIN_TEXT_H_
