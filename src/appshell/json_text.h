// The JSON text of a method's answer, as the page receives it.
#ifndef TAVRY_APPSHELL_JSON_TEXT_H_
#define TAVRY_APPSHELL_JSON_TEXT_H_

#include <string>

#include "appshell/bindings.h"

namespace tavry::appshell {

// The bytes `value.dump()` writes with each invalid UTF-8 byte replaced by U+FFFD: compact, keys
// in their stored order, non-ASCII text as it is. Long valid strings (a note's whole text) are
// copied in runs between the few bytes that need escaping, several times faster than the
// library's byte-at-a-time writer, so that a note of tens of megabytes is not held up here.
std::string JsonText(const Json& value);

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_JSON_TEXT_H_
