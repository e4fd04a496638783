/*
 * Tests the decoder mainly against bitmaps coded by the encoder in mmr_test_util, and against
 * hand-built code sequences for cases that encoder does not produce. Runs makes repeatable random
 * bitmaps and Decode wraps a single decoding. The code tables are checked on their own for
 * ambiguous prefixes and lost entries.
 */
#include "pdfrender/jbig2/mmr/mmr.h"

#include <gtest/gtest.h>

#include <random>

#include "pdfrender/jbig2/mmr/code_tables.h"
#include "pdfrender/jbig2/mmr/mmr_test_util.h"

namespace tavry::jbig2::mmr {
namespace {

// Each pixel flips the running colour with a chance of 1 in `change_in`, so small values give
// short runs. The same seed gives the same bitmap, which makes a failure repeatable.
std::unique_ptr<page::Image> Runs(int32_t w, int32_t h, uint32_t seed, int change_in) {
  std::mt19937 rng(seed);
  std::unique_ptr<page::Image> img = page::Image::New(w, h);
  for (int32_t y = 0; y < h; ++y) {
    int v = 0;
    for (int32_t x = 0; x < w; ++x) {
      if (static_cast<int>(rng() % static_cast<unsigned>(change_in)) == 0) v ^= 1;
      // Rows that follow the row above exercise the vertical and pass modes.
      img->SetPixel(x, y, y > 0 && rng() % 4 != 0 ? img->GetPixel(x, y - 1) : v);
    }
  }
  return img;
}

// When `stream` is given `data` is ignored; the caller can then inspect where decoding left the
// position.
base::Result<std::unique_ptr<page::Image>> Decode(const std::vector<uint8_t>& data, int32_t w,
                                                  int32_t h, bio::BitStream* stream = nullptr) {
  bio::BitStream local(data);
  Decompressor mmr(w, h, stream ? stream : &local);
  return mmr.Uncompress();
}

TEST(MmrTables, PrefixFree) {
  for (const auto* codes : {&ModeCodes(), &WhiteCodes(), &BlackCodes()}) {
    for (const CodeSource& a : *codes) {
      for (const CodeSource& b : *codes) {
        // Each pair is tested once with the shorter code as the candidate prefix. Codes of equal
        // length are compared both ways with a shift of 0, which finds duplicates.
        if (&a == &b || a.bit_length > b.bit_length) continue;
        EXPECT_NE(b.code_word >> (b.bit_length - a.bit_length), a.code_word)
            << a.value << " is a prefix of " << b.value;
      }
    }
  }
  // Pinned sizes catch a dropped or doubled entry, which the prefix check would not notice if
  // missing.
  EXPECT_EQ(WhiteCodes().size(), 106u);
  EXPECT_EQ(BlackCodes().size(), 106u);
  EXPECT_EQ(ModeCodes().size(), 12u);
}

TEST(Mmr, RoundTripsAllModesAndWidths) {
  // Widths sit on both sides of a byte boundary and of 64, where runs start to need a make-up
  // code.
  for (int32_t w : {1, 2, 7, 8, 9, 63, 64, 65, 200, 1000}) {
    for (int change_in : {2, 9, 70}) {
      for (bool horizontal_only : {false, true}) {
        std::unique_ptr<page::Image> want =
            Runs(w, 9, static_cast<uint32_t>(w * change_in), change_in);
        bio::BitWriter bits;
        EncodeMmr(*want, &bits, horizontal_only);
        auto got = Decode(bits.Bytes(), w, 9);
        ASSERT_TRUE(got.ok()) << w << ": " << got.error().Text();
        for (int32_t y = 0; y < 9; ++y) {
          for (int32_t x = 0; x < w; ++x) {
            ASSERT_EQ((*got)->GetPixel(x, y), want->GetPixel(x, y)) << w << " " << x << "," << y;
          }
        }
      }
    }
  }
}

// A row that changes at every pixel, coded in horizontal mode, ends with a horizontal code whose
// runs reach the width twice: width + 2 elements, which the next row must still take.
TEST(Mmr, RowChangingAtEveryPixel) {
  // At width 2 the row is black, white, and its runs end at 0, 1, 2 and 2: four elements, width +
  // 2. The odd width 9 ends on a black pixel and gives ten, width + 1.
  for (int32_t w : {2, 8, 9}) {
    std::unique_ptr<page::Image> img = page::Image::New(w, 3);
    for (int32_t x = 0; x < w; x += 2) img->SetPixel(x, 0, 1);
    // Repeats the first row, so a row with the longest list is decoded against a list just as
    // long. The third row stays white.
    for (int32_t x = 0; x < w; ++x) img->SetPixel(x, 1, img->GetPixel(x, 0));
    bio::BitWriter bits;
    EncodeMmr(*img, &bits, true);
    auto got = Decode(bits.Bytes(), w, 3);
    ASSERT_TRUE(got.ok()) << w << ": " << got.error().Text();
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < w; ++x) EXPECT_EQ((*got)->GetPixel(x, y), img->GetPixel(x, y));
    }
  }
}

TEST(Mmr, PublishedEdgeCases) {
  {  // all white, V0 a row
    bio::BitWriter w;
    // The row above has its only change at the width, so V0 puts this row's change there as well
    // and the row stays white.
    for (int i = 0; i < 3; ++i) PutMode(&w, kModeV0);
    auto got = Decode(w.Bytes(), 20, 3);
    ASSERT_TRUE(got.ok());
    for (uint8_t b : (*got)->Data()) EXPECT_EQ(b, 0);
  }
  {  // VR3 past the right edge ends the row without recording anything
    bio::BitWriter w;
    // The reference change is at 20, so VR3 gives 23, beyond the width; the decoder then closes
    // the row at 20 as one white run.
    PutMode(&w, kModeVR3);
    auto got = Decode(w.Bytes(), 20, 1);
    ASSERT_TRUE(got.ok());
    for (uint8_t b : (*got)->Data()) EXPECT_EQ(b, 0);
  }
  {  // a run of 2,560 + 63 from the extended make-up code
    bio::BitWriter w;
    PutMode(&w, kModeHorizontal);
    PutRun(&w, true, 2560 + 63);
    PutRun(&w, false, 10);
    auto got = Decode(w.Bytes(), 2633, 1);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    // White covers columns 0 to 2622 and black 2623 to 2632, so these three pixels pin both ends
    // of the black run.
    EXPECT_EQ((*got)->GetPixel(2622, 0), 0);
    EXPECT_EQ((*got)->GetPixel(2623, 0), 1);
    EXPECT_EQ((*got)->GetPixel(2632, 0), 1);
  }
  {  // an extension code in mode position
    bio::BitWriter w;
    // The mode table knows this code, so the failure comes from the mode switch and not from an
    // unknown prefix.
    PutMode(&w, kModeExt2D);
    auto got = Decode(w.Bytes(), 20, 1);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), "unsupported mmr mode");
  }
  {  // EOFB after the last row is skipped and the stream ends on a byte
    bio::BitWriter w;
    PutMode(&w, kModeV0);
    PutMode(&w, kModeEol);
    PutMode(&w, kModeEol);
    // Follows the EOL codes directly, at bit 25: one bit of V0 and twice 12 bits. Its leading 1
    // stops the skipping, and aligning 25 up to a byte gives bit 32, offset 4.
    w.Put(0xA5, 8);
    bio::BitStream s(w.Bytes());
    auto got = Decode({}, 20, 1, &s);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(s.GetOffset(), 4u);
    EXPECT_EQ(s.GetBitPos() % 8, 0u);
  }
}

TEST(Mmr, TruncatedDataFailsAndLeavesTheTarget) {
  std::unique_ptr<page::Image> want = Runs(100, 20, 3, 9);
  bio::BitWriter bits;
  EncodeMmr(*want, &bits);
  std::vector<uint8_t> data = bits.Bytes();
  // Past the cut the decoder sees zero bits, which match no mode.
  data.resize(data.size() / 2);
  auto got = Decode(data, 100, 20);
  ASSERT_FALSE(got.ok());
  std::unique_ptr<page::Image> target = page::Image::New(100, 20);
  target->SetPixel(5, 5, 1);
  bio::BitStream s(data);
  EXPECT_FALSE(DecodeG4(&s, target.get()).ok());
  // A complement written to the target would flip both pixels, so one set and one clear pixel
  // together show that it was left alone.
  EXPECT_EQ(target->GetPixel(5, 5), 1);
  EXPECT_EQ(target->GetPixel(6, 5), 0);
  // A width of 0 fails before any code is read, so the data does not matter here.
  auto none = Decode(data, 0, 5);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "mmr: failed to create image: resource budget exceeded");
}

}  // namespace
}  // namespace tavry::jbig2::mmr
