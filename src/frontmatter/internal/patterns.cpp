#include "frontmatter/internal/patterns.h"

#include "base/re2_latin1.h"

namespace tavry::frontmatter::internal {

const Patterns& ValuePatterns() {
  // `$` without multi-line mode matches only at the end of the text, as the formats require.
  static const Patterns* patterns = new Patterns{
      RE2(R"(^[-+]?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$)", base::Latin1Options()),
      RE2(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)", base::Latin1Options()),
      RE2(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}:[0-9]{2}(:[0-9]{2}(\.[0-9]+)?)?(Z|[-+][0-9]{2}:?[0-9]{2})?$)",
          base::Latin1Options()),
      RE2(R"(^\[\[[^\[\]\n]+\]\]$)", base::Latin1Options()),
  };
  return *patterns;
}

}  // namespace tavry::frontmatter::internal
