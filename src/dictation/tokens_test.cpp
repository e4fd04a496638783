/*
 * Runs LoadTokens on token files held in strings, then checks the error text, the stored pieces or
 * the text made from ids. The failure cases compare the whole message, so a change of wording in
 * the loader must be made here as well.
 */
#include "dictation/tokens.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavry::dictation {
namespace {

base::Result<Tokens> Load(const std::string& text) {
  std::istringstream in(text);
  return LoadTokens(in);
}

// n pieces "t0".."t{n-1}" with "<blk>" at `blank` (none when negative).
std::string Numbered(int n, int blank) {
  // Numbered(3, 2) gives the lines "t0 0", "t1 1" and "<blk> 2".
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += (i == blank ? std::string("<blk>") : "t" + std::to_string(i)) + " " + std::to_string(i) +
         "\n";
  }
  return s;
}

TEST(TokensTest, LoadFailures) {
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"id skips one", "a 0\nb 1\nc 3\n<blk> 3\n", "tokens: line 3: id \"3\", want 2"},
      {"blank lines keep their number", "a 0\n \t\nb 2\n", "tokens: line 3: id \"2\", want 1"},
      {"id not a number", "a 0\nb x1\n", "tokens: line 2: id \"x1\", want 1"},
      {"no space", "a 0\nb\n", "tokens: line 2: no id"},
      {"nothing but blank lines", "\n  \r\n\n", "tokens: empty"},
      {"blank second of ten", Numbered(10, 1),
       "tokens: <blk> must be the last token (found at 1 of 10)"},
      {"no blank", Numbered(4, -1), "tokens: <blk> must be the last token (found at -1 of 4)"},
      {"line too long", "a 0\n" + std::string(70000, 'x') + " 1\n<blk> 2\n",
       "tokens: a line is longer than 64 KiB"},
  };
  for (const Case& c : cases) {
    auto t = Load(c.file);
    ASSERT_FALSE(t.ok()) << c.name;
    EXPECT_EQ(t.error().Text(), c.error) << c.name;
  }
}

TEST(TokensTest, PiecesKeepInnerSpacesAndDropCarriageReturns) {
  // The literal is split after \x81 because a hex escape runs on through every hex digit, and the
  // "a" would become part of it. The last line has no newline and must load all the same.
  auto t = Load(
      "\xe2\x96\x81"
      "a b 0\r\n\nc 1\r\n<blk> 2");
  ASSERT_TRUE(t.ok()) << t.error().Text();
  EXPECT_EQ(t->Len(), 3);
  EXPECT_EQ(t->Blank(), 2);
  EXPECT_EQ(t->pieces()[0],
            "\xe2\x96\x81"
            "a b");
  EXPECT_EQ(t->pieces()[1], "c");
}

TEST(TokensTest, Text) {
  // Split before "b" for the same reason; "h" and "t" are not hex digits and can follow directly.
  // The list has six tokens, so id 6 is the first one out of range.
  auto t = Load(
      "<unk> 0\n\xe2\x96\x81he 1\nllo 2\n\xe2\x96\x81there 3\na\xe2\x96\x81"
      "b 4\n<blk> 5\n");
  ASSERT_TRUE(t.ok()) << t.error().Text();
  struct Case {
    std::vector<int32_t> ids;
    std::string text;
  } cases[] = {
      {{1, 2, 3}, "hello there"},                // no leading space
      {{2, 1}, "llo he"},         {{4}, "a b"},  // every mark becomes a space
      {{0, 5, -1, 6, 99}, ""},                   // special or out of range only
      {{0, 1, 5}, "he"},          {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(t->Text(c.ids), c.text) << ::testing::PrintToString(c.ids);
}

}  // namespace
}  // namespace tavry::dictation
