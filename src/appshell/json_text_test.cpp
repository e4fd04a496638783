/*
 * Checks JsonText against the JSON library's own dump over a table of scalars, awkward strings, a
 * long text and nested values.
 */
#include "appshell/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::appshell {
namespace {

// Byte for byte what the library writes, escapes, replacements and nesting included.
TEST(JsonTextTest, WritesWhatTheLibraryWrites) {
  std::string long_note(1 << 20, 'a');
  // Since 997 leaves 1 when divided by 6, successive hits step through all six bytes: a quote at
  // 0, a backslash at 997, a newline at 1994.
  for (size_t i = 0; i < long_note.size(); i += 997) long_note[i] = "\"\\\n\t\x01\x7f"[i % 6];
  const Json cases[] = {
      Json(),
      Json(true),
      Json(-12),
      Json(18446744073709551615u),
      Json(0.1),
      Json(""),
      Json("plain"),
      Json("quote \" backslash \\ slash / nl \n cr \r tab \t bs \b ff \f nul " +
           std::string(1, '\0')),
      Json("\x01\x1f\x7f control"),
      Json("é 日本 🐱 \u202e"),
      Json("bad \xff byte, cut \xe6\x97 rune, \xc0\xaf overlong"),
      Json(long_note),
      Json::array(),
      Json::object(),
      Json{{"handle", "h1"}, {"body", "# T\n\n\"x\""}, {"version", ""}, {"n", {1, "two", nullptr}}},
      Json{{"k\xff", Json::array({Json::object({{"\n", "v"}})})}},
  };
  for (const Json& value : cases) {
    // The replace handler is needed: by default dump throws on the invalid UTF-8 cases.
    EXPECT_EQ(JsonText(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace tavry::appshell
