/*
 * Checks the arithmetic decoder by round trip: a pseudo-random picture is encoded with the test
 * encoder, decoded again and compared pixel by pixel. The work counter serves as a second witness,
 * since it shows how many decisions were really decoded. Further tests cover skip bitmaps, typical
 * prediction, decoding into an existing bitmap and the exact error texts. MMR decoding is not
 * exercised here.
 */
#include "pdfrender/jbig2/generic/generic.h"

#include <gtest/gtest.h>

#include <random>

#include "base/error.h"
#include "pdfrender/jbig2/generic/generic_test_util.h"

namespace tavry::jbig2::generic {
namespace {

// Text-like pixels: runs, repeated rows (for typical prediction) and noise.
std::unique_ptr<page::Image> Picture(int32_t w, int32_t h, uint32_t seed) {
  // The seed alone fixes the picture, so a failing case can be repeated. About one row in three
  // copies the row above, and elsewhere the colour flips with a chance of one in five per pixel,
  // which gives runs of about five.
  std::mt19937 rng(seed);
  std::unique_ptr<page::Image> img = page::Image::New(w, h);
  for (int32_t y = 0; y < h; ++y) {
    if (y > 0 && rng() % 3 == 0) {
      for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, img->GetPixel(x, y - 1));
      continue;
    }
    int v = 0;
    for (int32_t x = 0; x < w; ++x) {
      if (rng() % 5 == 0) v ^= 1;
      img->SetPixel(x, y, v);
    }
  }
  return img;
}

struct Decoded {
  base::Result<std::unique_ptr<page::Image>> image;
  uint64_t work;
};

// Takes the record by value, so the progress fields written during decoding never reach the
// caller's copy. The decoder and the row loop share one budget, and its count is read only after
// decoding has ended.
Decoded Decode(Proc proc, const std::vector<uint8_t>& data) {
  bio::BitStream stream(data);
  state::WorkBudget work;
  arith::Decoder decoder(&stream, &work);
  std::vector<arith::Ctx> contexts(ContextCount(proc.GBTEMPLATE));
  auto image = DecodeArith(&proc, &decoder, contexts, &work);
  return {std::move(image), work.Used()};
}

// The ASSERT macros return from this helper only; the calling test carries on after a mismatch.
void ExpectSame(const page::Image& a, const page::Image& b, const std::string& what) {
  ASSERT_EQ(a.Width(), b.Width()) << what;
  ASSERT_EQ(a.Height(), b.Height()) << what;
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << what << " at " << x << "," << y;
    }
  }
}

// Every template, nominal and moved AT pixels, typical prediction on and off, widths around the
// byte boundaries and the register path's tail.
TEST(GenericArith, RoundTripsEveryTemplateAndWidth) {
  // The third pixel lies on row y − 3, beyond the two rows held in registers. The fourth, seven
  // pixels back on the current row, can fall in the byte still being decoded, so it reads
  // correctly only if each 1 is stored at once.
  const std::array<int8_t, 8> moved0 = {-5, -1, 4, -2, -1, -3, -7, 0};
  for (uint8_t tmpl = 0; tmpl < 4; ++tmpl) {
    for (bool nominal : {true, false}) {
      for (bool tpgdon : {false, true}) {
        for (int32_t w : {1, 3, 5, 8, 9, 16, 17, 31, 64, 101}) {
          Proc proc;
          proc.GBW = static_cast<uint32_t>(w);
          proc.GBH = 13;
          proc.GBTEMPLATE = tmpl;
          proc.TPGDON = tpgdon;
          proc.GBAT = tmpl == 0 ? kNominalTemplate0At : std::array<int8_t, 8>{3, -1};
          if (tmpl >= 2) proc.GBAT = {2, -1};
          // For templates 1-3 only the first pair counts. (-2, -2) lies outside the fixed pixels
          // of all three, so it brings a pixel into the context that no run already holds.
          if (!nominal) proc.GBAT = tmpl == 0 ? moved0 : std::array<int8_t, 8>{-2, -2};
          // The seed depends on template and width only, so the nominal, moved and
          // typical-prediction variants all code the same picture.
          std::unique_ptr<page::Image> want = Picture(w, 13, tmpl * 1000u + w);
          Decoded got = Decode(proc, EncodeGenericRegion(*want, proc));
          std::string what = "template " + std::to_string(tmpl) + " width " + std::to_string(w) +
                             (nominal ? " nominal" : " moved") + (tpgdon ? " tpgdon" : "");
          ASSERT_TRUE(got.image.ok()) << what << ": " << got.image.error().Text();
          ExpectSame(**got.image, *want, what);
        }
      }
    }
  }
}

TEST(GenericArith, SkipBitmapSmallerThanRegion) {
  Proc proc;
  proc.GBW = 20;
  proc.GBH = 6;
  proc.GBAT = kNominalTemplate0At;
  proc.USESKIP = true;
  std::unique_ptr<page::Image> skip = page::Image::New(10, 3);
  skip->Fill(true);
  proc.SKIP = skip.get();
  std::unique_ptr<page::Image> want = Picture(20, 6, 5);
  // Skipped pixels decode as 0 and enter later contexts as 0. A 1 left here would give the encoder
  // other contexts than the decoder.
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 10; ++x) want->SetPixel(x, y, 0);
  }
  Decoded got = Decode(proc, EncodeGenericRegion(*want, proc));
  ASSERT_TRUE(got.image.ok());
  ExpectSame(**got.image, *want, "skip");
  // Pixels beyond the skip bitmap's edges read 0 and are coded. Of 120 pixels the 10 × 3 skipped
  // ones cost no work, which leaves 90 decisions.
  EXPECT_EQ(got.work, 20u * 6 - 30);
}

TEST(GenericArith, TypicalPredictionOnRowZeroLeavesItWhite) {
  Proc proc;
  proc.GBW = 9;
  proc.GBH = 3;
  proc.TPGDON = true;
  proc.GBAT = kNominalTemplate0At;
  std::unique_ptr<page::Image> want = page::Image::New(9, 3);  // all white: every row typical
  Decoded got = Decode(proc, EncodeGenericRegion(*want, proc));
  ASSERT_TRUE(got.image.ok());
  ExpectSame(**got.image, *want, "white");
  EXPECT_EQ(got.work, 3u);  // one decision a row, no pixel decoded
}

TEST(GenericArith, DecodingIntoABitmapOrsItsOnes) {
  Proc proc;
  proc.GBW = 16;
  proc.GBH = 4;
  proc.GBAT = kNominalTemplate0At;
  std::unique_ptr<page::Image> want = Picture(16, 4, 9);
  std::vector<uint8_t> data = EncodeGenericRegion(*want, proc);
  std::unique_ptr<page::Image> into = page::Image::New(16, 4);
  // The preset 1 sits in the last row, where no later row takes it into a context. Higher up it
  // would change the contexts of the rows below and derail the decoding.
  into->SetPixel(0, 3, 1);
  bio::BitStream stream(data);
  state::WorkBudget work;
  arith::Decoder decoder(&stream, &work);
  std::vector<arith::Ctx> contexts(ContextCount(0));
  ASSERT_TRUE(DecodeArithInto(&proc, into.get(), &decoder, contexts, &work).ok());
  want->SetPixel(0, 3, 1);
  ExpectSame(*into, *want, "into");
  // The rectangle still tells how many rows were decoded, although loop_index is already back at
  // 0.
  EXPECT_EQ(proc.replace_rect.bottom, 4u);

  // A wider bitmap takes the pixel-by-pixel path, which reads the bitmap's own pixels past the
  // region's width: white here, as outside the encoder's picture.
  std::unique_ptr<page::Image> wide = page::Image::New(40, 6);
  bio::BitStream again(data);
  arith::Decoder decoder2(&again, &work);
  // The first decoding adapted its contexts, while the data was encoded starting from fresh ones,
  // so a second pass needs a new array.
  std::vector<arith::Ctx> contexts2(ContextCount(0));
  ASSERT_TRUE(DecodeArithInto(&proc, wide.get(), &decoder2, contexts2, &work).ok());
  want->SetPixel(0, 3, 0);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(wide->GetPixel(x, y), want->GetPixel(x, y));
  }
}

TEST(GenericArith, Failures) {
  struct Case {
    const char* name;
    uint32_t w, h;
    // For the case that runs out, the region must outlast the decoder's padding allowance: 8192 ×
    // 8192 is 2^26 pixels, against 2^24 decisions.
    std::vector<uint8_t> data;
    // The row loop tests the budget at the start of a row. With 64 pixels a row and a limit of
    // 100, row 1 still starts at 64 used, and row 2 stops at 128.
    uint64_t budget;
    const char* text;
    // Null where the error wraps no shared error value.
    const base::Error* sentinel;
  };
  const Case cases[] = {
      {"width 65,536",
       65536,
       1,
       {},
       state::kMaxWorkUnits,
       "generic: GBW/GBH exceeds MaxImageSize: resource budget exceeded",
       &state::ErrResourceBudgetExceeded},
      {"too many pixels",
       65535,
       65535,
       {},
       state::kMaxWorkUnits,
       "generic: failed to create image: resource budget exceeded",
       &state::ErrResourceBudgetExceeded},
      {"zero height",
       5,
       0,
       {},
       state::kMaxWorkUnits,
       "generic: failed to create image: resource budget exceeded",
       &state::ErrResourceBudgetExceeded},
      {"data runs out", 8192, 8192, {0x00, 0x12}, state::kMaxWorkUnits, "decoding error", nullptr},
      {"budget",
       64,
       64,
       {0xFF, 0xAC},
       100,
       "jbig2: work budget exceeded: resource budget exceeded",
       &state::ErrResourceBudgetExceeded},
  };
  for (const Case& c : cases) {
    Proc proc;
    proc.GBW = c.w;
    proc.GBH = c.h;
    proc.GBAT = kNominalTemplate0At;
    bio::BitStream stream(c.data);
    state::WorkBudget work(c.budget);
    arith::Decoder decoder(&stream, &work);
    std::vector<arith::Ctx> contexts(ContextCount(0));
    auto got = DecodeArith(&proc, &decoder, contexts, &work);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().Text(), c.text) << c.name;
    if (c.sentinel) {
      EXPECT_TRUE(base::Is(got.error(), *c.sentinel)) << c.name;
    }
  }
  // The largest accepted width, one below the first failing case. GBAT stays zero, so every AT
  // pixel is the one being decoded, which still reads 0.
  Proc wide;
  wide.GBW = 65535;
  wide.GBH = 1;
  std::vector<uint8_t> marker = {0xFF, 0xAC};
  EXPECT_TRUE(Decode(wide, marker).image.ok());
}

}  // namespace
}  // namespace tavry::jbig2::generic
