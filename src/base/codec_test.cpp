#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "base/deflate_test_util.h"
#include "base/inflate.h"
#include "base/sha256.h"

namespace tavry::base {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Sha256, KnownDigestsAndPiecewiseFeeding) {
  Sha256Digest abc = Sha256Of(Bytes("abc"));
  EXPECT_EQ(abc[0], 0xba);
  EXPECT_EQ(abc[31], 0xad);
  Sha256 h;
  h.Update(std::string_view("a"));
  h.Update(std::string_view("bc"));
  EXPECT_EQ(h.Final(), abc);
  // Begun again, after a whole digest and after a fed but unfinished one.
  h.Reset();
  h.Update(std::string_view("abc"));
  EXPECT_EQ(h.Final(), abc);
  h.Update(std::string_view("x"));
  h.Reset();
  h.Update(std::string_view("abc"));
  EXPECT_EQ(h.Final(), abc);
}

TEST(Inflate, RoundTripAndFailures) {
  std::vector<uint8_t> text = Bytes(std::string(100000, 'x') + "tail");
  std::vector<uint8_t> packed = DeflateRawForTests(text);
  EXPECT_EQ(*InflateRaw(packed), text);
  // Exactly at the cap is fine; one byte over is refused.
  EXPECT_EQ(InflateRaw(packed, text.size())->size(), text.size());
  Result<std::vector<uint8_t>> over = InflateRaw(packed, text.size() - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(Is(over.error(), ErrInflateTooLarge));

  EXPECT_FALSE(InflateRaw({}).ok());
  std::vector<uint8_t> cut(packed.begin(), packed.end() - 3);
  EXPECT_EQ(InflateRaw(cut).error().Text(), "unexpected EOF");
  std::vector<uint8_t> trailing = packed;
  trailing.push_back(0);
  EXPECT_EQ(InflateRaw(trailing).error().Text(), "flate: trailing data");
  EXPECT_EQ(InflateRaw(Bytes("\xff\xff\xff")).error().Text(), "flate: corrupt input");
  EXPECT_EQ(*InflateRaw(DeflateRawForTests({})), std::vector<uint8_t>{});
}

}  // namespace
}  // namespace tavry::base
