// The strict fragment of a segment as a view, for building links without a copy of the base.
#ifndef TAVRY_WIKILINK_INTERNAL_FRAGMENT_H_
#define TAVRY_WIKILINK_INTERNAL_FRAGMENT_H_

#include <string_view>

namespace tavry::wikilink::internal {

// The fragment BaseAndFragment gives for `segment`, viewed in it; "" when there is none.
std::string_view StrictFragment(std::string_view segment);

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_FRAGMENT_H_
