/*
 * Scans the text once with a depth counter and a flag for being inside a string, stopping at the
 * first bracket beyond the limit.
 */
#include "base/json_depth.h"

namespace tavry::base {

bool JsonDepthWithin(std::string_view text, size_t most) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With `most` 1, "[[" fails at its second bracket.
      if (++depth > most) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace tavry::base
