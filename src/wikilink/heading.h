// Headings and block ids of a note, their display text and keys, and matching a link fragment
// ("[[Note#Heading]]", "[[Note#Chapter#Section]]", "[[Note#^id]]") against them.
//
//   std::vector<Heading> hs = Headings("# Plan\n## Goals\ntext\n");
//   auto [i, found] = MatchHeading(hs, "plan#goals");   // i == 1
//   std::vector<Block> bs = Blocks("Some text ^abc\n");  // bs[0].id == "abc"
//
// Offsets count code points of the whole text, each LF counting one and each byte that is not
// valid UTF-8 counting one. Lines of fenced code hold no heading and no block id. Every function
// is pure and safe to call from any number of threads.
#ifndef TAVRY_WIKILINK_HEADING_H_
#define TAVRY_WIKILINK_HEADING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/text_offset.h"

namespace tavry::wikilink {

using base::RuneOffset;

// One ATX heading line: up to three spaces, one to six "#", then blanks or the line end (an
// optional byte-order mark first); closing "#"s after a blank are not part of the text.
struct Heading {
  int64_t level = 0;       // the number of "#", 1 to 6
  std::string text;        // HeadingText of the raw text
  RuneOffset start;        // first character of the raw text, after the marks and blanks
  RuneOffset end;          // just past the raw text, closing marks and trailing blanks excluded
  RuneOffset line_start;   // first character of the heading's line
  RuneOffset section_end;  // line_start of the next heading of the same or a higher level, else
                           // the end of the text

  friend bool operator==(const Heading&, const Heading&) = default;
};

// One block id: "^" and ASCII letters, digits and "-" at the end of a line, at the line start or
// after a blank.
struct Block {
  std::string id;     // without its "^"
  RuneOffset start;   // where the marked paragraph's or list item's content begins
  RuneOffset end;     // just past the marked line's content, blanks before the mark excluded
  RuneOffset marker;  // where the mark begins: the blank before the "^", or the "^" itself

  friend bool operator==(const Block&, const Block&) = default;
};

// JSON forms: {"level","text","start","end","lineStart","sectionEnd"} and
// {"id","start","end","marker"}, fields in that order.
void WriteJson(base::JsonWriter& w, const Heading& h);
void WriteJson(base::JsonWriter& w, const Block& b);

// The headings of `text` in order, empty texts included.
std::vector<Heading> Headings(std::string_view text);

// The display text of a raw heading (or of a link fragment): wiki links become their alias (else
// their target), Markdown links and images their link text, HTML tags go; "*", "`", "==" and "~~"
// are dropped, "\" before punctuation or a symbol gives that character, "_" stays only between
// letters or digits; white space runs become one space, and the ends are trimmed. Bytes that are
// not valid UTF-8 come out as U+FFFD.
std::string HeadingText(std::string_view raw);

// HeadingText lower-cased: the key headings and fragments are compared by.
std::string HeadingKey(std::string_view raw);

// The first heading whose key equals the fragment's, else the first whose lower-cased text equals
// the fragment's (trimmed and lower-cased: a heading is found by its own text); failing that, when
// the fragment holds "#", its pieces as a path of nested headings, each found by either rule at any
// depth below the one before. Returns
// (index, true), or (-1, false) when nothing matches or the key is empty. REQUIRES: levels 1 to 6,
// as Headings gives them.
std::pair<int64_t, bool> MatchHeading(const std::vector<Heading>& headings,
                                      std::string_view fragment);

// The block ids of `text` in order; a mark on a heading line is none.
std::vector<Block> Blocks(std::string_view text);

// For a fragment "^id": the first block whose id equals "id" under Unicode case folding, and
// true; (-1, false) for any other fragment or when none matches.
std::pair<int64_t, bool> MatchBlock(const std::vector<Block>& blocks, std::string_view fragment);

}  // namespace tavry::wikilink

#endif  // TAVRY_WIKILINK_HEADING_H_
