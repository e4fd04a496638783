// Where Parse found one wiki link or inline tag, before its record is built. Finding every span
// first lets Parse size its result once instead of moving records as it grows.
#ifndef TAVRY_WIKILINK_INTERNAL_LINK_SPAN_H_
#define TAVRY_WIKILINK_INTERNAL_LINK_SPAN_H_

#include <cstddef>

#include "base/text_offset.h"

namespace tavry::wikilink::internal {

struct LinkSpan {
  size_t start;                 // first byte of the inner text in the whole text
  size_t end;                   // just past its last byte
  base::RuneOffset rune_start;  // the Link's inner_start
  base::RuneOffset rune_end;    // the Link's inner_end
  bool tag = false;
  bool embed = false;
};

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_LINK_SPAN_H_
