#include "vsync/ids/frontier.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::vsync {
namespace {

Hash32 Filled(uint8_t b) {
  Hash32 h;
  h.fill(b);
  return h;
}

TEST(Frontier, RoundTripsAndRefusesMalformedText) {
  const Heads two = {Filled(0xab), Filled(0x01)};
  const std::string text = FormatFrontier(two);
  std::string want;
  for (int i = 0; i < 32; ++i) want += "ab";
  want += ',';
  for (int i = 0; i < 32; ++i) want += "01";
  EXPECT_EQ(text, want);
  EXPECT_EQ(ParseFrontier(text), two);
  EXPECT_EQ(FormatFrontier({}), "");
  EXPECT_TRUE(ParseFrontier("").empty());

  std::string upper;
  for (int i = 0; i < 32; ++i) upper += "AB";
  EXPECT_EQ(ParseFrontier(upper), Heads{Filled(0xab)});

  const std::string one = FormatFrontier({Filled(0x01)});
  struct Case {
    const char* what;
    std::string text;
  };
  const Case bad[] = {
      {"trailing comma", one + ","},
      {"leading comma", "," + one},
      {"62 digits", one.substr(0, 62)},
      {"66 digits", one + "00"},
      {"space after comma", one + ", " + one},
      {"not hex", std::string(64, 'g')},
      {"one good, one short", one + "," + one.substr(0, 62)},
  };
  for (const Case& c : bad) EXPECT_TRUE(ParseFrontier(c.text).empty()) << c.what;
}

}  // namespace
}  // namespace tavry::vsync
