#include "notetemplate/internal/patterns.h"

#include "base/re2_latin1.h"

namespace tavry::notetemplate::internal {

const Patterns& GetPatterns() {
  using base::Latin1Options;
  // The byte-order mark U+FEFF is spelled as its three UTF-8 bytes for the Latin-1 engine.
  static const Patterns* patterns = new Patterns{
      RE2(R"(\{\{([a-z]+)((?::[^{}]*)?(?:[+-][0-9]+[dwmy])?)\}\})", Latin1Options()),
      RE2(R"(([+-])([0-9]+)([dwmy])$)", Latin1Options()),
      RE2(R"(^(?:\xEF\xBB\xBF)?[ \t]*#[ \t]+(.+?)[ \t]*$)", Latin1Options()),
  };
  return *patterns;
}

}  // namespace tavry::notetemplate::internal
