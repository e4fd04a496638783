// Wiki links and inline tags of a note's Markdown text, and the rewriting of a link's inner text
// when what it points to is renamed.
//
//   std::vector<Link> links = Parse("See [[Projects/Alpha#Goals|the plan]] #idea");
//   links[0].segments;   // {"Projects", "Alpha#Goals"}
//   links[0].fragment;   // "Goals"
//   ReplaceName(links[0].inner, "Beta", "Goals");   // "Projects/Beta#Goals|the plan"
//
// Offsets count code points of the whole text, each LF counting one and each byte that is not
// valid UTF-8 counting one. Lines of fenced code yield nothing, nor does a link or tag in a code
// span (a link whose "[[" stands inside one); a link never spans two lines.
// Every function is pure and safe to call from any number of threads.
#ifndef TAVRY_WIKILINK_LINK_H_
#define TAVRY_WIKILINK_LINK_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_offset.h"

namespace tavry::wikilink {

using base::RuneOffset;

// One wiki link ("[[target#fragment|alias]]", an embed when "!" stands before it) or inline tag.
struct Link {
  std::string inner;  // the text between the brackets as written; for a tag, "#" and the tag
  std::string name;   // the target's last segment, fragment attached; "" with no segment
  std::vector<std::string> segments;  // the target's path segments; for a tag {"", tag}
  RuneOffset inner_start;  // first character of `inner` (brackets excluded; a tag's "#" included)
  RuneOffset inner_end;    // just past the last character of `inner`
  std::string fragment;    // the strict fragment (BaseAndFragment); "" for a tag
  bool embed = false;
  bool tag = false;

  friend bool operator==(const Link&, const Link&) = default;
};

// One reading of a target as a base path and a fragment.
struct Split {
  std::vector<std::string> base;  // empty for a link into the current note ("[[#Heading]]")
  std::string fragment;           // trimmed of white space

  friend bool operator==(const Split&, const Split&) = default;
};

// The wiki links and inline tags of `text`, in text order; within a line ordered by inner_start.
std::vector<Link> Parse(std::string_view text);

// Where a link's alias part starts: at its first "|", or at the "\" of "\|" (the pipe a table
// cell must escape); npos when the link has no alias.
size_t AliasAt(std::string_view inner);

// The path segments of a link's inner text, up to its alias (AliasAt): split at "›" when the target
// holds one, else at ">" when it holds one, else at "/"; each trimmed; empty pieces dropped.
std::vector<std::string> Segments(std::string_view inner);

// The strict fragment reading of one segment: at its last "#" when that is neither first nor last,
// does not follow a space, and is followed by letters, digits, "_" and "-" only (ASCII). Returns
// (base, fragment), or (segment, "") when there is no fragment by this rule.
std::pair<std::string, std::string> BaseAndFragment(std::string_view segment);

// Every loose reading of the last segment, one per "#" in order: the text after it, trimmed, is
// the fragment when not empty; a "#" that follows a space or tab gives nothing, as does a leading
// "#" unless the segment is the only one (a link into the current note).
std::vector<Split> Splits(const std::vector<std::string>& segments);

// `inner` pointing at a note renamed to `name`: the last segment of the target is replaced
// (keeping the path before it, with " › " for a ">" or "›" path), the known `fragment` and the
// alias part kept. When `fragment` does not end the target the whole last segment is replaced.
std::string ReplaceName(std::string_view inner, std::string_view name, std::string_view fragment);

// `inner` pointing at a note moved to `segments`, joined by " › " when the old target used ">" or
// "›" and by "/" otherwise; the known `fragment` and the alias part kept.
std::string ReplaceTarget(std::string_view inner, const std::vector<std::string>& segments,
                          std::string_view fragment);

// `inner` with its fragment `old_fragment` renamed to `new_fragment`, and true; (inner, false)
// when the target does not end with "#" and `old_fragment`, or `new_fragment` is empty.
std::pair<std::string, bool> ReplaceFragment(std::string_view inner, std::string_view old_fragment,
                                             std::string_view new_fragment);

// True when `s` is one or more of A-Z, a-z, 0-9, "_" and "-": a fragment or element id.
bool IsFragmentSlug(std::string_view s);

}  // namespace tavry::wikilink

#endif  // TAVRY_WIKILINK_LINK_H_
