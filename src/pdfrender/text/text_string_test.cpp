/*
 * Checks both directions of the text string conversion by value, including cut-off input and
 * unpaired surrogates.
 */
#include "pdfrender/text/text_string.h"

#include <gtest/gtest.h>

namespace tavry::pdfrender::text {
namespace {

using namespace std::literals;

TEST(DecodeTextString, Forms) {
  struct Case {
    std::string_view bytes;
    std::u32string want;
  };
  // The sv suffix keeps the literal's full length; without it the text would end at the first zero
  // byte. The surrogate pair is a list of numbers because a U literal cannot spell surrogates.
  const Case cases[] = {
      {"\xFE\xFF\x00\x41\x00\x42"sv, U"AB"},
      {"\xFE\xFF\x00\x41\x42"sv, U"A"},
      {"\xFE\xFF"sv, U""},
      {"\xFE\xFF\xD8\x3D\xDE\x00"sv, {0xD83D, 0xDE00}},
      {"\xEF\xBB\xBF\x41\xC3\xA9"sv, U"A\u00E9"},
      {"\xEF\xBB\xBF\x41\xC3"sv, U"A\uFFFD"},
      {"\xFE"sv, U"\u00FE"},
      {"\x80\xA0\x9F\x18"sv, U"\u2022\u20AC\uFFFD\u02D8"},
      {"A\r"sv, U"A\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeTextString(c.bytes), c.want);
}

TEST(TextToUTF8, Surrogates) {
  EXPECT_EQ(TextToUTF8(std::u32string{0xD83D, 0xDE00}), "\U0001F600");
  // Only the lone half is replaced; the A after it is kept.
  EXPECT_EQ(TextToUTF8(std::u32string{0xD83D, 0x41}), "\uFFFDA");
  EXPECT_EQ(TextToUTF8(std::u32string{0xDE00, 0xD83D}), "\uFFFD\uFFFD");
  EXPECT_EQ(TextToUTF8(U"caf\u00E9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace tavry::pdfrender::text
