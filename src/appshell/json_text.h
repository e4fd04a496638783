// The JSON text of a value crossing the bridge to the page.
//
//   std::string text = JsonText(Json{{"a", 1}});  // {"a":1}
//
// The page reads the same value that nlohmann's dump writes (invalid UTF-8 as U+FFFD, infinities
// and NaN as null), at several times its speed: plain runs of a string are copied whole. The text
// differs only in spelling ("<" as \u003c, 1.0 as 1). Nesting of any depth is written without
// recursion. Thread safety: a pure function.
#ifndef TAVRY_APPSHELL_JSON_TEXT_H_
#define TAVRY_APPSHELL_JSON_TEXT_H_

#include <string>

#include "appshell/bindings.h"

namespace tavry::appshell {

std::string JsonText(const Json& value);

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_JSON_TEXT_H_
