#include "appshell/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavry::appshell {
namespace {

// What the page reads from nlohmann's own text, with invalid UTF-8 replaced as the bridge always
// replaced it.
Json AsNlohmannWrites(const Json& v) {
  return Json::parse(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

TEST(JsonTextTest, ThePageReadsTheValueNlohmannWrites) {
  const double inf = std::numeric_limits<double>::infinity();
  const Json cases[] = {
      nullptr,
      true,
      false,
      std::numeric_limits<int64_t>::min(),
      std::numeric_limits<uint64_t>::max(),
      0.1,
      1.0,
      -0.0,
      1e300,
      5e-324,
      1e21,
      1e-7,
      std::nan(""),
      -inf,
      "",
      "plain words",
      "quote \" backslash \\ newline \n tab \t bell \x01 <b>&amp;</b> \u2028 end",
      "caf\u00e9 \U0001F600",
      "bad \xff\xfe bytes, cut off \xc3",
      Json::array(),
      Json::object(),
      Json{{"key \"q\"", Json::array({1, "two", Json::object(), Json::array({nullptr})})},
           {"\xff", {{"inner", inf}}},
           {"a", 2.5}},
  };
  for (const Json& v : cases) {
    const std::string text = JsonText(v);
    SCOPED_TRACE(text);
    const Json read = Json::parse(text, nullptr, false);
    ASSERT_FALSE(read.is_discarded());
    EXPECT_EQ(read, AsNlohmannWrites(v));
  }
  EXPECT_EQ(JsonText(Json{{"b", Json::array({1, 2})}, {"a", "x"}}), R"({"a":"x","b":[1,2]})");
}

TEST(JsonTextTest, DeepNestingIsWrittenWithoutRecursion) {
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  EXPECT_EQ(JsonText(Json::parse(deep)), deep);
}

}  // namespace
}  // namespace tavry::appshell
