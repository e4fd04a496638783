/*
 * Checks bitmap composition against a pixel-by-pixel model, then the shift cache, the work budget,
 * the size limits and the editing operations. Random bitmaps come from generators with fixed
 * seeds, so a failure repeats on the next run. Expected pixels are read through GetPixel, which
 * hides padding bits, while a few tests look at raw bytes to cover the padding or to show that
 * nothing was written.
 */
#include "pdfrender/jbig2/page/image.h"

#include <gtest/gtest.h>

#include <random>

namespace tavry::jbig2::page {
namespace {

// Fills whole bytes, padding bits included, so a composition that lets bits past the width through
// shows up as a wrong pixel. The size must be one that New accepts, as the result is used without
// a null test.
std::unique_ptr<Image> RandomImage(int32_t w, int32_t h, std::mt19937* rng) {
  std::unique_ptr<Image> img = Image::New(w, h);
  for (uint8_t& b : img->Data()) b = static_cast<uint8_t>((*rng)());
  return img;
}

int ModelOp(uint32_t op, int s, int d) {
  switch (op) {
    case kComposeOr:
      return s | d;
    case kComposeAnd:
      return s & d;
    case kComposeXor:
      return s ^ d;
    case kComposeXnor:
      return 1 - (s ^ d);
    case kComposeReplace:
      return s;
  }
  // Operator 5, which the composition test also passes, ends here: an unknown operator must leave
  // the destination pixel alone.
  return d;
}

// Every operator at every offset −9..9 and width 1..17 against a pixel model, including the
// neighbours in the same destination bytes and the garbage bits past the source's width.
TEST(ImageCompose, MatchesPixelModel) {
  std::mt19937 rng(7);
  for (uint32_t op = 0; op <= 5; ++op) {
    for (int32_t w = 1; w <= 17; ++w) {
      std::unique_ptr<Image> src = RandomImage(w, 3, &rng);
      for (int32_t x = -9; x <= 9; ++x) {
        // The source has 3 rows and the destination 4: −2 leaves just source row 2 visible on row
        // 0, 0 leaves the last row untouched and 1 ends exactly at the bottom.
        for (int32_t y : {-2, 0, 1}) {
          std::unique_ptr<Image> dst = RandomImage(20, 4, &rng);
          // The copy keeps the destination as it was, since composition overwrites the pixels the
          // model needs as input.
          std::unique_ptr<Image> before = dst->Duplicate();
          src->ComposeTo(dst.get(), x, y, op);
          for (int32_t dy = 0; dy < 4; ++dy) {
            for (int32_t dx = 0; dx < 20; ++dx) {
              int d = before->GetPixel(dx, dy);
              int sx = dx - x, sy = dy - y;
              bool under = sx >= 0 && sx < w && sy >= 0 && sy < 3;
              int want = under ? ModelOp(op, src->GetPixel(sx, sy), d) : d;
              ASSERT_EQ(dst->GetPixel(dx, dy), want) << "op " << op << " w " << w << " x " << x
                                                     << " y " << y << " at " << dx << "," << dy;
            }
          }
        }
      }
    }
  }
}

TEST(ImageCompose, OutsideDestinationChangesNothing) {
  std::unique_ptr<Image> src = Image::New(4, 4);
  src->Fill(true);
  std::unique_ptr<Image> dst = Image::New(8, 8);
  // Each position puts the 4 × 4 source flush against one side of the 8 × 8 destination, the
  // nearest place without overlap, where an off-by-one in clipping would set a bit.
  for (auto [x, y] : {std::pair{-4, 0}, {8, 0}, {0, -4}, {0, 8}}) {
    src->ComposeTo(dst.get(), x, y, kComposeOr);
  }
  for (uint8_t b : dst->Data()) EXPECT_EQ(b, 0);
  src->ComposeTo(nullptr, 0, 0, kComposeOr);
}

TEST(ImageCompose, ShiftCacheHoldsOneCopyPerShiftUsed) {
  std::unique_ptr<Image> src = Image::New(13, 4);  // stride 2
  src->Fill(true);
  std::unique_ptr<Image> dst = Image::New(64, 8);
  src->ComposeTo(dst.get(), 8, 0, kComposeOr);  // aligned: no copy
  EXPECT_EQ(src->ShiftCacheBytes(), 0u);
  src->ComposeTo(dst.get(), 3, 0, kComposeOr);
  src->ComposeTo(dst.get(), 19, 2, kComposeXor);  // same shift, same copy
  // Offsets 3 and 19 both leave remainder 3 modulo 8, so they share a copy of 4 rows of 2 + 1
  // bytes, 12 in total. Offset 5 then adds a second 12.
  EXPECT_EQ(src->ShiftCacheBytes(), 3u * 4);
  src->ComposeTo(dst.get(), 5, 0, kComposeOr);
  EXPECT_EQ(src->ShiftCacheBytes(), 2 * 3u * 4);
  EXPECT_EQ(src->Duplicate()->ShiftCacheBytes(), 0u);
}

TEST(ImageCompose, ChargesDestinationBytesAndStopsPastBudget) {
  std::unique_ptr<Image> src = Image::New(16, 2);
  src->Fill(true);
  std::unique_ptr<Image> dst = Image::New(32, 2);
  state::WorkBudget work(5);
  src->ComposeTo(dst.get(), 3, 0, kComposeOr, &work);  // 3 bytes a row
  // Sixteen pixels from column 3 end at column 18 and so touch 3 bytes in each of 2 rows. The 6
  // units exceed the limit of 5 and are still counted, yet no byte is written.
  EXPECT_EQ(work.Used(), 6u);
  EXPECT_FALSE(work.Check().ok());
  EXPECT_TRUE(base::Is(work.Check().error(), state::ErrResourceBudgetExceeded));
  EXPECT_EQ(work.Check().error().Text(), "jbig2: work budget exceeded: resource budget exceeded");
  for (uint8_t b : dst->Data()) EXPECT_EQ(b, 0);
}

TEST(Image, CreationLimits) {
  EXPECT_EQ(Image::New(0, 1), nullptr);
  EXPECT_EQ(Image::New(1, -1), nullptr);
  EXPECT_EQ(Image::New(16384, 16385), nullptr);  // 268,451,840 pixels
  // Exactly 268,435,456 pixels is still accepted; the case above has one row more.
  EXPECT_NE(Image::New(16384, 16384), nullptr);
  EXPECT_EQ(Image::New(INT32_MAX, 1), nullptr);
}

TEST(Image, SubImageCopiesAndPadsWithZero) {
  std::mt19937 rng(3);
  std::unique_ptr<Image> img = RandomImage(13, 5, &rng);
  // The offsets cover a corner, an inner rectangle, an overhang at the top left and two past the
  // right edge. At x = 9 columns 13 to 15 fall on random padding bits and must read 0.
  for (auto [x, y] : {std::pair{0, 0}, {5, 1}, {-3, -2}, {9, 3}, {11, 0}}) {
    std::unique_ptr<Image> sub = img->SubImage(x, y, 7, 4);
    ASSERT_NE(sub, nullptr);
    for (int32_t sy = 0; sy < 4; ++sy) {
      for (int32_t sx = 0; sx < 7; ++sx) {
        ASSERT_EQ(sub->GetPixel(sx, sy), img->GetPixel(x + sx, y + sy)) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(img->SubImage(0, 0, 0, 3), nullptr);
  state::WorkBudget spent(0);
  EXPECT_EQ(img->SubImage(0, 0, 8, 1, &spent), nullptr);
}

TEST(Image, ExpandGrowsWithFillAndKeepsRows) {
  std::unique_ptr<Image> img = Image::New(10, 2);
  img->SetPixel(3, 1, 1);
  img->Expand(2, true);
  EXPECT_EQ(img->Height(), 2);
  // Growing one row at a time passes through both the reallocating and the spare-capacity path,
  // and the pixel set at (3, 1) must survive both.
  for (int32_t h = 3; h < 40; ++h) img->Expand(h, true);
  EXPECT_EQ(img->Height(), 39);
  EXPECT_EQ(img->GetPixel(3, 1), 1);
  EXPECT_EQ(img->GetPixel(2, 1), 0);
  EXPECT_EQ(img->Row(38)[0], 0xFF);
  // The second byte of a 10-pixel row holds 2 pixels and 6 padding bits; the fill sets them all.
  EXPECT_EQ(img->Row(38)[1], 0xFF);
  img->Expand(state::kMaxImagePixels, false);  // refused: too many pixels
  EXPECT_EQ(img->Height(), 39);
}

TEST(Image, LinesFillInvertAndGray) {
  std::unique_ptr<Image> img = Image::New(10, 2);
  img->SetPixel(0, 0, 1);
  img->SetPixel(9, 0, 1);
  img->CopyLine(0);
  img->CopyLine(1);
  EXPECT_EQ(img->GetPixel(9, 1), 1);
  GrayImage gray = img->ToGrayImage();
  ASSERT_EQ(gray.pixels.size(), 20u);
  // Ten pixels exercise both conversions: the first eight come from the byte table, the last two
  // from single reads.
  std::vector<uint8_t> want_row = {0, 255, 255, 255, 255, 255, 255, 255, 255, 0};
  EXPECT_EQ(std::vector<uint8_t>(gray.pixels.begin(), gray.pixels.begin() + 10), want_row);
  img->Invert();
  EXPECT_EQ(img->GetPixel(0, 0), 0);
  EXPECT_EQ(img->GetPixel(1, 0), 1);
  std::unique_ptr<Image> copy = img->Duplicate();
  img->Fill(false);
  // Clearing the original must not reach the duplicate, which owns its bytes.
  EXPECT_EQ(copy->GetPixel(1, 1), 1);
}

}  // namespace
}  // namespace tavry::jbig2::page
