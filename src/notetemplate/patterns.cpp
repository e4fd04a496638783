#include "notetemplate/internal/patterns.h"

namespace tavry::notetemplate::internal {
namespace {

RE2::Options Latin1() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

}  // namespace

const Patterns& GetPatterns() {
  // The byte-order mark U+FEFF is spelled as its three UTF-8 bytes for the Latin-1 engine.
  static const Patterns* patterns = new Patterns{
      RE2(R"(\{\{([a-z]+)((?::[^{}]*)?(?:[+-][0-9]+[dwmy])?)\}\})", Latin1()),
      RE2(R"(([+-])([0-9]+)([dwmy])$)", Latin1()),
      RE2(R"(^(?:\xEF\xBB\xBF)?[ \t]*#[ \t]+(.+?)[ \t]*$)", Latin1()),
  };
  return *patterns;
}

}  // namespace tavry::notetemplate::internal
