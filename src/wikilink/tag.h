// Inline tags: what counts as a tag, the key tags are compared and indexed by, a tag made from
// free text, and a readable title for one.
//
//   IsTagName("#idea");            // true; "#ff0000" is a colour, "#2024" has no letter
//   TagKey("#Project_Alpha");      // "project-alpha"
//   TagFor("Weekly review!");      // "#Weekly-review"
//   TitleOfTag("#weekly-review");  // "weekly review"
//
// Letters and decimal digits are the Unicode categories L and Nd; a tag character is a letter, a
// decimal digit, "-" or "_", and after the first character also a combining mark (categories Mn,
// Mc, Me: "#हिन्दी" is one tag) or a "." that another tag character follows (the levels of a
// hierarchical tag, "#tags.feature.lookup"; "#idea." is "#idea"). All functions are pure.
#ifndef TAVRY_WIKILINK_TAG_H_
#define TAVRY_WIKILINK_TAG_H_

#include <string>
#include <string_view>

namespace tavry::wikilink {

// "#" followed by one or more tag characters, at least one a letter, where the part after "#" is
// not a hex colour (3, 6 or 8 hex digits that are 3 long, hold a decimal digit, or repeat one
// character).
bool IsTagName(std::string_view s);

// One leading "#" dropped; letters and decimal digits kept, lower-cased, with the combining marks
// that directly follow them; every run of other characters between two kept ones written as one
// "-". "" when nothing is kept.
std::string TagKey(std::string_view tag);

// A tag made from free text: letters, decimal digits and "_" kept in their case (with the combining
// marks directly after them), other runs between them written as one "-"; "" when the result is not
// a tag name.
std::string TagFor(std::string_view text);

// The inline tag `tag`, which names the note `current`, once that note is named `new_name`: it
// stays when the new name is the current one but for letter case, or already has the tag's key,
// or makes no tag; otherwise it becomes TagFor(new_name), its dots kept when `tag` has any.
std::string RenamedTag(std::string_view tag, std::string_view new_name, std::string_view current);

// One leading "#" dropped, every "-" a space, white space trimmed.
std::string TitleOfTag(std::string_view tag);

}  // namespace tavry::wikilink

#endif  // TAVRY_WIKILINK_TAG_H_
