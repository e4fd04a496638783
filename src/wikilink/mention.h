// Person mentions ("[caption](tavry-person:<32 hex digits>)") and unlinked mentions of a note's
// title in another note's text.
//
//   std::vector<Mention> ms = ParseMentions("Ask [Ann](tavry-person:0123...cdef) today");
//   ms[0].id;                                   // "0123...cdef"
//   FindTitleMentions("see my  note", "My Note");  // one occurrence, bytes 4 to 12
//
// Person mentions count code points, as the rest of the package does; title mentions count
// bytes. Every function is pure and safe to call from any number of threads.
#ifndef TAVRY_WIKILINK_MENTION_H_
#define TAVRY_WIKILINK_MENTION_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/text_offset.h"

namespace tavry::wikilink {

using base::ByteOffset;
using base::RuneOffset;

struct Mention {
  std::string id;       // the person id: 32 lower-case hexadecimal characters
  std::string caption;  // the link text as written, backslash escapes included
  RuneOffset start;     // the "[" that opens the mention
  RuneOffset end;       // just past the ")" that closes it

  friend bool operator==(const Mention&, const Mention&) = default;
};

struct TitleMention {
  ByteOffset start;       // first byte of the first matched word
  ByteOffset end;         // just past the last matched word
  ByteOffset line_start;  // first byte of the line
  ByteOffset line_end;    // where the line's LF stands, or the end of the text

  friend bool operator==(const TitleMention&, const TitleMention&) = default;
};

// The person mentions of `text` in order, outside fenced code and code spans. A caption is any run
// of characters other than "[", "]", "\" and LF, or of "\" and any character but LF.
std::vector<Mention> ParseMentions(std::string_view text);

// The distinct person ids of ParseMentions, in the order of their first mention.
std::vector<std::string> MentionedIDs(std::string_view text);

// The text lower-cased, split at white space and joined with single spaces.
std::string TitleKey(std::string_view title);

// The places where `title` stands as whole words, case-insensitive, in `text`: never overlapping,
// never touching a link, code span, HTML tag or web address, never inside a code fence (a line
// starting with "```" or "~~~" switches one on or off) and never on a first line that is the
// note's "# " title heading. None for a title without letters or numbers.
std::vector<TitleMention> FindTitleMentions(std::string_view text, std::string_view title);

}  // namespace tavry::wikilink

#endif  // TAVRY_WIKILINK_MENTION_H_
