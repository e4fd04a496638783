#include "frontmatter/internal/patterns.h"

namespace tavry::frontmatter::internal {
namespace {

RE2::Options Latin1() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

}  // namespace

const Patterns& ValuePatterns() {
  // `$` without multi-line mode matches only at the end of the text, as the formats require.
  static const Patterns* patterns = new Patterns{
      RE2(R"(^[-+]?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$)", Latin1()),
      RE2(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)", Latin1()),
      RE2(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}:[0-9]{2}(:[0-9]{2}(\.[0-9]+)?)?(Z|[-+][0-9]{2}:?[0-9]{2})?$)",
          Latin1()),
      RE2(R"(^\[\[[^\[\]\n]+\]\]$)", Latin1()),
  };
  return *patterns;
}

}  // namespace tavry::frontmatter::internal
