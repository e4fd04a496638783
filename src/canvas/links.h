// Links of board elements: the wiki links of shapes' texts and the "link" property of any
// element, as references that can be rewritten when the notes they name are renamed or moved.
//
//   for (const LinkRef& ref : LinkRefs(board)) index.Add(ref.ToLink());
//   std::vector<Op> ops = RewriteOpsFor(board, refs, [](const LinkRef& r) { return NewInner(r); });
#ifndef TAVRY_CANVAS_LINKS_H_
#define TAVRY_CANVAS_LINKS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/element.h"
#include "wikilink/link.h"

namespace tavry::canvas {

struct LinkRef {
  std::string element;   // id of the element holding the link
  std::string inner;     // the link's inner text, or the whole "link" property
  bool in_text = false;  // in the element's "tx" rather than its "link" property
  int64_t start = 0;     // code-point span of `inner` in "tx"; 0, 0 for a link property
  int64_t end = 0;
  bool tag = false;

  // The wiki link the reference stands for; a link with only `inner` set when the inner text
  // does not read as one.
  wikilink::Link ToLink() const;

  friend bool operator==(const LinkRef&, const LinkRef&) = default;
};

// True when the trimmed text has a URL scheme and reads as a URL; "" and "//..." are not external.
bool IsExternal(std::string_view link);

// The references of the live elements in canonical order: each element's link property first,
// then the links of its text (text elements, and rectangles and ellipses with a label).
std::vector<LinkRef> LinkRefs(const std::vector<Element>& elements);

// One "set" operation per element named by `refs` (ids ascending), with "link" and "tx" rewritten
// by `rewrite` and "wrap" cleared where "tx" changed. References outside the current text are
// passed over; ids naming no element are skipped.
std::vector<Op> RewriteOpsFor(const std::vector<Element>& elements,
                              const std::vector<LinkRef>& refs,
                              const std::function<std::string(const LinkRef&)>& rewrite);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_LINKS_H_
