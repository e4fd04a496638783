// The JSON of the door's wire: answers written as the clients expect them, and bodies read with a
// bound on their nesting.
//
//   std::string line = WireJson(answer) + "\n";  // "<" as \u003c, invalid UTF-8 as U+FFFD
//   std::optional<Json> v = ReadBody(body, Rest::kRefused);
//
// Thread safety: pure functions.
#ifndef TAVRY_AGENTDOOR_WIRE_H_
#define TAVRY_AGENTDOOR_WIRE_H_

#include <optional>
#include <string>
#include <string_view>

#include "agentdoor/tool.h"

namespace tavry::agentdoor {

// Arrays and objects nested deeper than this make a body unreadable.
inline constexpr size_t kMostNesting = 64;

// Compact JSON; "<", ">", "&", U+2028 and U+2029 inside texts escaped as \u003c and so on.
std::string WireJson(const Json& value);

enum class Rest {
  kRefused,  // the body is one JSON value, white space around it
  kIgnored,  // whatever follows the first JSON value is not read
};
// The JSON value of `body`; nothing when it is unreadable, nested beyond kMostNesting, or (with
// kRefused) followed by more than white space.
std::optional<Json> ReadBody(std::string_view body, Rest rest);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_WIRE_H_
