/*
 * Tests refinement decoding by encoding known bitmaps and decoding them again, then by provoking
 * failures. ModelContext and Uniform restate the decoder's context layout and its uniformity test,
 * and Encode uses them to drive an arithmetic encoder in the same pixel order. The round trip
 * compares both the pixels and the number of decisions charged. The failure cases compare the
 * complete error text.
 */
#include "pdfrender/jbig2/refinement/refinement.h"

#include <gtest/gtest.h>

#include <random>

#include "base/error.h"
#include "pdfrender/jbig2/arith/arith_test_util.h"

namespace tavry::jbig2::refinement {
namespace {

// The context of pixel (x, y), from the table of context bits.
uint32_t ModelContext(const Proc& p, const page::Image& gr, int32_t x, int32_t y) {
  // The reference is read relative to its offset: with GRREFERENCEDX = 3, output column 5 looks at
  // reference column 2.
  auto r = [&](int32_t dx, int32_t dy) {
    return static_cast<uint32_t>(
        p.GRREFERENCE->GetPixel(x - p.GRREFERENCEDX + dx, y - p.GRREFERENCEDY + dy));
  };
  auto g = [&](int32_t dx, int32_t dy) {
    return static_cast<uint32_t>(gr.GetPixel(x + dx, y + dy));
  };
  if (p.GRTEMPLATE == 0) {
    return r(1, 1) | r(0, 1) << 1 | r(-1, 1) << 2 | r(1, 0) << 3 | r(0, 0) << 4 | r(-1, 0) << 5 |
           r(1, -1) << 6 | r(0, -1) << 7 | r(p.GRAT[2], p.GRAT[3]) << 8 | g(-1, 0) << 9 |
           g(1, -1) << 10 | g(0, -1) << 11 | g(p.GRAT[0], p.GRAT[1]) << 12;
  }
  return r(1, 1) | r(0, 1) << 1 | r(1, 0) << 2 | r(0, 0) << 3 | r(-1, 0) << 4 | r(0, -1) << 5 |
         g(-1, 0) << 6 | g(1, -1) << 7 | g(0, -1) << 8 | g(-1, -1) << 9;
}

bool Uniform(const page::Image& ref, int32_t x, int32_t y) {
  // Any of the nine pixels could serve as the value to compare with. Positions outside the
  // reference read as 0, so a black area touching the edge is not uniform there.
  int v = ref.GetPixel(x - 1, y - 1);
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      if (ref.GetPixel(x + i, y + j) != v) return false;
    }
  }
  return true;
}

// Encodes `want` as a refinement under `p`; with TPGRON every row is coded typical, so pixels in
// uniform reference areas must equal the reference there.
std::vector<uint8_t> Encode(const Proc& p, const page::Image& want, uint64_t* decisions) {
  arith::MqEncoder enc;
  // Starts from fresh contexts, as the decoding side does; both adapt decision by decision and
  // must stay in step.
  std::vector<arith::Ctx> contexts(ContextCount(p.GRTEMPLATE));
  std::unique_ptr<page::Image> gr = page::Image::New(p.GRW, p.GRH);
  *decisions = 0;
  for (int32_t y = 0; y < p.GRH; ++y) {
    if (p.TPGRON) {
      // The decoder toggles its typical state on each bit, so a single 1 on row 0 turns prediction
      // on and zeros keep it on.
      enc.Encode(&contexts[p.GRTEMPLATE == 0 ? 0x10 : 0x08], y == 0 ? 1 : 0);
      ++*decisions;
    }
    for (int32_t x = 0; x < p.GRW; ++x) {
      int v = want.GetPixel(x, y);
      if (!(p.TPGRON && Uniform(*p.GRREFERENCE, x, y))) {
        enc.Encode(&contexts[ModelContext(p, *gr, x, y)], v);
        ++*decisions;
      }
      // Skipped pixels are stored as well, because later contexts read them. Filling the bitmap as
      // coding proceeds also leaves pixels still to come at 0, just as the decoder sees them.
      gr->SetPixel(x, y, v);
    }
  }
  return enc.Finish();
}

TEST(Refinement, RoundTripsTemplatesOffsetsAndPrediction) {
  std::mt19937 rng(4);
  std::unique_ptr<page::Image> ref = page::Image::New(14, 9);  // smaller than the refined bitmap
  for (int32_t y = 2; y < 7; ++y) {
    // The block covers columns 0 to 8 and rows 2 to 6. Its uniform black interior is columns 1 to
    // 7 of rows 3 to 5, so prediction meets black, white and mixed neighbourhoods.
    for (int32_t x = 0; x < 9; ++x) ref->SetPixel(x, y, 1);  // a black block touching the edge
  }
  struct Case {
    uint8_t tmpl;
    bool tpgron;
    int32_t dx, dy;
    std::array<int8_t, 4> at;
  };
  // Both templates run with shifted references and with prediction; the second case also moves the
  // adaptive pixels away from their (−1, −1) positions.
  const Case cases[] = {
      {0, false, 0, 0, {-1, -1, -1, -1}},
      {0, false, 3, -2, {1, -1, 2, 2}},
      {1, false, -4, 1, {}},
      {0, true, 0, 0, {-1, -1, -1, -1}},
      {1, true, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Proc p;
    p.GRTEMPLATE = c.tmpl;
    p.TPGRON = c.tpgron;
    p.GRW = 17;
    p.GRH = 11;
    p.GRREFERENCEDX = c.dx;
    p.GRREFERENCEDY = c.dy;
    p.GRREFERENCE = ref.get();
    p.GRAT = c.at;
    std::unique_ptr<page::Image> want = page::Image::New(17, 11);
    for (int32_t y = 0; y < 11; ++y) {
      for (int32_t x = 0; x < 17; ++x) {
        int v = ref->GetPixel(x - c.dx, y - c.dy);
        // About one pixel in six is flipped to differ from the reference. With prediction on,
        // uniform areas are left alone, since no decision is coded there to carry a difference.
        if (!(c.tpgron && Uniform(*ref, x, y)) && rng() % 6 == 0) v ^= 1;
        want->SetPixel(x, y, v);
      }
    }
    uint64_t decisions;
    std::vector<uint8_t> data = Encode(p, *want, &decisions);
    bio::BitStream stream(data);
    state::WorkBudget work;
    arith::Decoder decoder(&stream, &work);
    std::vector<arith::Ctx> contexts(ContextCount(p.GRTEMPLATE));
    auto got = p.Decode(&decoder, contexts, &work);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    // Each decision costs one unit. Plain cases make 17 × 11 = 187; prediction adds 11 row bits
    // and saves the uniform pixels, so a mismatch reveals a pixel wrongly skipped or decoded.
    EXPECT_EQ(work.Used(), decisions) << int(c.tmpl) << c.tpgron;
    for (int32_t y = 0; y < 11; ++y) {
      for (int32_t x = 0; x < 17; ++x) {
        ASSERT_EQ((*got)->GetPixel(x, y), want->GetPixel(x, y))
            << int(c.tmpl) << " " << x << "," << y;
      }
    }
  }
}

TEST(Refinement, Failures) {
  std::unique_ptr<page::Image> ref = page::Image::New(4, 4);
  // Random pixels keep the contexts from settling, so padding runs out within the bitmap.
  std::unique_ptr<page::Image> noise = page::Image::New(4200, 4200);
  std::mt19937 rng(1);
  for (uint8_t& b : noise->Data()) b = static_cast<uint8_t>(rng());
  struct Case {
    int32_t w, h;
    const page::Image* ref;
    const char* text;
  };
  // The cases follow the order of the checks in Decode: −1 is caught as a huge unsigned size, a
  // zero width gets past that test and fails at bitmap creation, and the last case fails only
  // while decoding its 17,640,000 pixels.
  const Case cases[] = {
      {65536, 1, ref.get(), "refinement: GRW/GRH exceeds MaxImageSize: resource budget exceeded"},
      {-1, 1, ref.get(), "refinement: GRW/GRH exceeds MaxImageSize: resource budget exceeded"},
      {4, 4, nullptr, "refinement: GRREFERENCE is nil"},
      {0, 4, ref.get(), "refinement: failed to create image: resource budget exceeded"},
      {4200, 4200, noise.get(), "decoder complete prematurely"},
  };
  for (const Case& c : cases) {
    Proc p;
    p.GRW = c.w;
    p.GRH = c.h;
    p.GRREFERENCE = c.ref;
    std::vector<uint8_t> data = {0x12, 0x34};  // no marker: runs out
    bio::BitStream stream(data);
    state::WorkBudget work;
    arith::Decoder decoder(&stream, &work);
    // The cases leave GRTEMPLATE at 0, so this size passes the context check and the intended
    // error is the one reported.
    std::vector<arith::Ctx> contexts(ContextCount(0));
    auto got = p.Decode(&decoder, contexts, &work);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Text(), c.text);
  }
}

}  // namespace
}  // namespace tavry::jbig2::refinement
