#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "base/deflate_test_util.h"
#include "base/heappeak/heap_peak_test_util.h"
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

// What a stream claims is counted before it is kept: a refused one holds no more than a window,
// an accepted one its own size, whatever the cap.
TEST(Inflate, MemoryIsTakenOnlyForAnAcceptedOutput) {
  constexpr size_t kMiB = size_t{1} << 20;
  struct Case {
    uint64_t zeros;
    size_t cap;
    bool accepted;
  } cases[] = {
      {uint64_t{1} << 30, kMaxInflatedBytes, false},  // a gigabyte against the default cap
      {24 * kMiB, kMaxInflatedBytes, true},
      {16 * kMiB + 1, 16 * kMiB, false},  // one byte over
      {16 * kMiB, 16 * kMiB, true},       // exactly at the cap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zeros);
    const std::vector<uint8_t> stream = DeflatedZerosForTests(c.zeros);
    HeapPeak peak;
    Result<std::vector<uint8_t>> out = InflateRaw(stream, c.cap);
    ASSERT_EQ(out.ok(), c.accepted);
    size_t kept = c.accepted ? out->size() : 0;
    EXPECT_LT(peak.Above(), kept + kMiB) << "held " << peak.Above() << " bytes";
    if (c.accepted) {
      EXPECT_EQ(out->size(), c.zeros);
      EXPECT_TRUE(std::all_of(out->begin(), out->end(), [](uint8_t b) { return b == 0; }));
    } else {
      EXPECT_TRUE(Is(out.error(), ErrInflateTooLarge));
    }
  }
}

}  // namespace
}  // namespace tavry::base
