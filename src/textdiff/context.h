// The context PatchMake gives each patch, taken from the text the patch applies to. That text is
// the new text up to the previous patch followed by the old text after it; it is held as those two
// pieces, so that making a patch never copies the whole text.
#ifndef TAVRY_TEXTDIFF_CONTEXT_H_
#define TAVRY_TEXTDIFF_CONTEXT_H_

#include <cstddef>
#include <string>

#include "textdiff/internal.h"
#include "textdiff/patch.h"

namespace tavry::textdiff::internal {

// The text head + tail, not joined in memory. Both views must outlive it.
struct SplitText {
  Text head, tail;

  size_t size() const { return head.size() + tail.size(); }
};

// As Find and Slice on the joined text.
size_t Find(const SplitText& text, Text pattern, size_t from);
std::u32string Slice(const SplitText& text, ptrdiff_t from, ptrdiff_t to);

// Widens `patch` with context from `text` until its old text is unique there or as long as a
// match may be, then by one margin more; adjusts its offsets and lengths to match. Nothing
// happens when `text` is empty.
void AddContext(Patch& patch, const SplitText& text);

}  // namespace tavry::textdiff::internal

#endif  // TAVRY_TEXTDIFF_CONTEXT_H_
