// The run of tag characters after a "#", read once for both the tag-name test and the tag finder.
#ifndef TAVRY_WIKILINK_INTERNAL_TAG_BODY_H_
#define TAVRY_WIKILINK_INTERNAL_TAG_BODY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavry::wikilink::internal {

struct TagBody {
  size_t end = 0;       // byte just past the last tag character
  int64_t runes = 0;    // code points of the run
  bool letter = false;  // whether one of them is a letter
};

// The tag characters of `s` from byte `from` on, up to the first other character or byte `limit`:
// letters, decimal digits, "-", "_", combining marks after the first character, and a "." after
// the first character that a letter, decimal digit, "-" or "_" follows.
// REQUIRES: from <= limit <= s.size().
TagBody ReadTagBody(std::string_view s, size_t from, size_t limit);

// Whether `body`, a run read by ReadTagBody with `letter` as it found it, makes a tag after "#":
// not empty, holding a letter, and not a colour.
bool NamesTag(std::string_view body, bool letter);

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_TAG_BODY_H_
