// The passage a comment thread is about: two cursors of the body text that follow later edits,
// and the quoted words with a little context to find the passage again once the cursors cover
// nothing.
#ifndef TAVRY_NOTEDOC_ANCHOR_H_
#define TAVRY_NOTEDOC_ANCHOR_H_

#include <string>

namespace tavry::notedoc {

struct Anchor {
  std::string start, end;     // cursor texts: the passage's first and last character
  std::string quote;          // the passage, at most 500 code points
  std::string before, after;  // up to 32 code points each side

  friend bool operator==(const Anchor&, const Anchor&) = default;
};

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_ANCHOR_H_
