/*
 * Checks that encoding and decoding are inverse for lengths 0 to 39 and that other spellings are
 * refused.
 */
#include "base/base64url.h"

#include <gtest/gtest.h>

#include "base/crypto.h"

namespace tavry::base {
namespace {

TEST(Base64Url, RoundTripsEveryLengthWithTheUrlAlphabet) {
  std::vector<uint8_t> bytes;
  for (int n = 0; n < 40; ++n) {
    std::string text = Base64UrlEncode(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    auto back = FromBase64Url(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(*back, bytes);
    bytes.push_back(uint8_t(0xFB + n));
  }
  // The bits 111110 111111 1111, filled up with 00, are 62, 63 and 60: "-", "_" and "8".
  EXPECT_EQ(Base64UrlEncode(*FromHex("fbff")), "-_8");
}

TEST(Base64Url, RefusesEveryOtherSpelling) {
  // "-_9" differs from "-_8" only in an unused low bit.
  for (std::string_view text : {"-_8=", "+/8", "-_9", "A", "AAAAA", "AA AA", "AA\n"}) {
    EXPECT_FALSE(FromBase64Url(text).ok()) << text;
  }
}

}  // namespace
}  // namespace tavry::base
