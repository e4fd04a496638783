// The product's mark: a quill in a 569 by 422.5 view box, one closed outline of cubic curves.
#ifndef TAVRY_APPICON_MARK_H_
#define TAVRY_APPICON_MARK_H_

#include <string_view>

#include "appicon/path.h"

namespace tavry::appicon {

// The document's bytes.
std::string_view MarkSvg();

// The document parsed on first use; thread-safe.
const MarkDoc& Mark();

}  // namespace tavry::appicon

#endif  // TAVRY_APPICON_MARK_H_
