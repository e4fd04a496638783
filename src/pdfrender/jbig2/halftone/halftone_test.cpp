/*
 * Round-trip and failure tests for halftone regions and pattern dictionaries. The helpers build
 * small patterns and a matching grid, code gray values with the arithmetic encoder, and decode
 * them with fresh contexts. Encoder and decoder must agree on template, adaptive pixels, skip
 * bitmap and plane order, since the arithmetic stream carries none of these. Where a test expects
 * a single pattern or an early failure, empty data is enough because no plane is read first.
 */
#include "pdfrender/jbig2/halftone/halftone.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "pdfrender/jbig2/generic/generic_test_util.h"

namespace tavry::jbig2::halftone {
namespace {

// Four 4 × 3 patterns: pattern g has column g black.
std::vector<std::unique_ptr<page::Image>> Patterns() {
  std::vector<std::unique_ptr<page::Image>> out;
  for (int g = 0; g < 4; ++g) {
    out.push_back(page::Image::New(4, 3));
    for (int y = 0; y < 3; ++y) out.back()->SetPixel(g, y, 1);
  }
  return out;
}

// The pointers borrow from `v`, so the owning vector has to outlive the HTRDProc that receives
// them; the tests keep it in a local.
std::vector<const page::Image*> Ptrs(const std::vector<std::unique_ptr<page::Image>>& v) {
  std::vector<const page::Image*> out;
  for (const auto& p : v) out.push_back(p.get());
  return out;
}

// HRX is also the vertical step in the placement formula, so grid row mg starts at y = 4 * mg
// although the patterns are 3 high. In a two-row grid the second row covers y 4 to 6, and the
// region ends after y 5.
HTRDProc Grid(const std::vector<const page::Image*>& pats, uint32_t gw, uint32_t gh) {
  HTRDProc h;
  h.HBW = 4 * gw;
  h.HBH = 3 * gh;
  h.HNUMPATS = static_cast<uint32_t>(pats.size());
  h.HPATS = pats;
  h.HGW = gw;
  h.HGH = gh;
  h.HRX = 4 * 256;  // one pattern width a column
  h.HRY = 0;
  h.HPW = 4;
  h.HPH = 3;
  return h;
}

// Gray values coded as Gray-code bitplanes, most significant first, in one arithmetic stream.
std::vector<uint8_t> EncodeGray(const HTRDProc& h, const std::vector<uint32_t>& gray,
                                uint32_t bpp) {
  generic::Proc proc;
  proc.GBW = h.HGW;
  proc.GBH = h.HGH;
  proc.GBTEMPLATE = h.HTEMPLATE;
  // These are the adaptive pixels for template 0, and the contexts are sized for it too, so
  // `h.HTEMPLATE` must stay 0 here.
  proc.GBAT = {3, -1, -3, -1, 2, -2, -2, -2};
  arith::MqEncoder enc;
  std::vector<arith::Ctx> contexts(generic::ContextCount(0));
  // One encoder and one set of contexts serve all planes, mirroring the decoder, which does not
  // reset them between planes.
  for (uint32_t j = bpp; j-- > 0;) {
    std::unique_ptr<page::Image> plane =
        page::Image::New(static_cast<int32_t>(h.HGW), static_cast<int32_t>(h.HGH));
    for (uint32_t i = 0; i < gray.size(); ++i) {
      // Binary to Gray code: 2 becomes 2 ^ 1 = 3 and 3 becomes 3 ^ 1 = 2.
      uint32_t g = gray[i] ^ (gray[i] >> 1);
      plane->SetPixel(static_cast<int32_t>(i % h.HGW), static_cast<int32_t>(i / h.HGW),
                      static_cast<int>((g >> j) & 1));
    }
    generic::EncodeGeneric(*plane, proc, &enc, &contexts);
  }
  return enc.Finish();
}

base::Result<std::unique_ptr<page::Image>> DecodeGrid(const HTRDProc& h,
                                                      const std::vector<uint8_t>& data,
                                                      state::WorkBudget* work) {
  bio::BitStream stream(data);
  arith::Decoder decoder(&stream, work);
  std::vector<arith::Ctx> contexts(generic::ContextCount(h.HTEMPLATE));
  return h.DecodeArith(&decoder, contexts, work);
}

TEST(Halftone, GrayPlanesPickPatternsAtTheirCells) {
  auto pats = Patterns();
  HTRDProc h = Grid(Ptrs(pats), 5, 2);
  std::vector<uint32_t> gray = {0, 1, 2, 3, 2, 3, 3, 1, 0, 2};
  state::WorkBudget work;
  auto got = DecodeGrid(h, EncodeGray(h, gray, 2), &work);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  for (uint32_t i = 0; i < gray.size(); ++i) {
    // Row cy + 1 is black in the pattern for both grid rows: it is y 1 in the first and y 4, the
    // pattern's top line, in the second. Cell 7 has gray 1 and cx 8, so the black pixel is
    // expected at x 9.
    int32_t cx = static_cast<int32_t>(i % 5) * 4, cy = static_cast<int32_t>(i / 5) * 3;
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ((*got)->GetPixel(cx + x, cy + 1), x == static_cast<int32_t>(gray[i]) ? 1 : 0)
          << "cell " << i;
    }
  }
}

TEST(Halftone, OnePatternDecodesNoPlaneAndTheBudgetStopsAHugeGrid) {
  auto pats = Patterns();
  // A single pattern needs zero bits per cell, so the empty stream below decodes and the three
  // cells all show pattern 2, black at x 2, 6 and 10.
  HTRDProc h = Grid({pats[2].get()}, 3, 1);
  state::WorkBudget work;
  std::vector<uint8_t> none;
  auto got = DecodeGrid(h, none, &work);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)->GetPixel(2, 0) + (*got)->GetPixel(6, 2) + (*got)->GetPixel(10, 1), 3);
  EXPECT_EQ(work.Used(), 9u);  // three cells of three one-byte rows, no decision

  // About 100 bytes of a real segment could ask for this: 8,192² cells of a 255 × 255 pattern.
  std::unique_ptr<page::Image> big = page::Image::New(255, 255);
  HTRDProc huge = Grid({big.get()}, 8192, 8192);
  huge.HBW = 16000;
  huge.HBH = 16000;
  // One pixel per column and per row, so the big patterns overlap heavily and all cells start
  // inside the region.
  huge.HRX = 256;
  // Even at one unit a cell, 8192 * 8192 = 67,108,864 cells are more than these 16,777,216 units.
  // The grid itself is within MaxGridCells, so the stop has to come from the work budget while
  // drawing.
  state::WorkBudget limited(uint64_t{1} << 24);
  auto stopped = DecodeGrid(huge, none, &limited);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().Text(), "jbig2: work budget exceeded: resource budget exceeded");
}

TEST(Halftone, Failures) {
  auto pats = Patterns();
  struct Case {
    const char* name;
    uint32_t gw, gh, numpats;
    const char* text;
    const base::Error* sentinel;
  };
  // The first case shows that HNUMPATS bounds the gray value, not the list, which still holds four
  // patterns. The second has few cells but fails on its width, and the third is one column more
  // than the 8192 * 8192 limit.
  const Case cases[] = {
      {"no patterns", 2, 2, 0, "halftone: gsval 0 out of range [0,0): malformed input",
       &state::ErrMalformedInput},
      {"grid too wide", 65536, 1, 1,
       "halftone: HGW/HGH exceeds MaxImageSize: resource budget exceeded",
       &state::ErrResourceBudgetExceeded},
      {"too many cells", 8193, 8192, 1,
       "halftone: HGW*HGH (67117056) exceeds MaxGridCells (67108864): resource budget exceeded",
       &state::ErrResourceBudgetExceeded},
  };
  for (const Case& c : cases) {
    HTRDProc h = Grid(Ptrs(pats), c.gw, c.gh);
    // A small fixed region replaces the one Grid derives from the grid size, which would be
    // 262,144 pixels wide for the second case.
    h.HBW = 8;
    h.HBH = 8;
    h.HNUMPATS = c.numpats;
    state::WorkBudget work;
    auto got = DecodeGrid(h, std::vector<uint8_t>{}, &work);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().Text(), c.text);
    EXPECT_TRUE(base::Is(got.error(), *c.sentinel)) << c.name;
  }
  // Exactly MaxGridCells passes the grid test: the failure comes from the first cell.
  HTRDProc ok = Grid(Ptrs(pats), 8192, 8192);
  ok.HBW = ok.HBH = 1;
  // With no pattern allowed, gray 0 already fails, so the loop over 67 million cells ends at its
  // first step.
  ok.HNUMPATS = 0;
  state::WorkBudget work;
  auto first_cell = DecodeGrid(ok, std::vector<uint8_t>{}, &work);
  ASSERT_FALSE(first_cell.ok());
  EXPECT_EQ(first_cell.error().Text(), "halftone: gsval 0 out of range [0,0): malformed input");
}

TEST(Halftone, SkippedCellsAreNotCoded) {
  auto pats = Patterns();
  HTRDProc h = Grid(Ptrs(pats), 4, 1);
  // The cells land at x -8, -4, 0 and 4. The second ends exactly at column 0, which tests the edge
  // of the skip condition.
  h.HGX = -8 * 256;  // the first two cells lie left of the region
  h.HENABLESKIP = true;
  std::vector<uint32_t> gray = {0, 0, 3, 1};
  // The skipped cells' pixels are not coded: encode with the same skip bitmap.
  generic::Proc proc;
  proc.GBW = 4;
  proc.GBH = 1;
  proc.GBAT = {3, -1, -3, -1, 2, -2, -2, -2};
  proc.USESKIP = true;
  // Has to equal the bitmap the decoder derives from the geometry; a differing pixel would put
  // coder and decoder out of step.
  std::unique_ptr<page::Image> skip = page::Image::New(4, 1);
  skip->SetPixel(0, 0, 1);
  skip->SetPixel(1, 0, 1);
  proc.SKIP = skip.get();
  arith::MqEncoder enc;
  std::vector<arith::Ctx> contexts(generic::ContextCount(0));
  // Gray 3 is coded as 10 and gray 1 as 01, so the high plane has just pixel 2 set and the low
  // plane just pixel 3.
  for (uint32_t j = 2; j-- > 0;) {
    std::unique_ptr<page::Image> plane = page::Image::New(4, 1);
    for (int32_t i = 2; i < 4; ++i) {
      uint32_t g = gray[static_cast<size_t>(i)] ^ (gray[static_cast<size_t>(i)] >> 1);
      plane->SetPixel(i, 0, static_cast<int>((g >> j) & 1));
    }
    generic::EncodeGeneric(*plane, proc, &enc, &contexts);
  }
  state::WorkBudget work;
  auto got = DecodeGrid(h, enc.Finish(), &work);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ((*got)->GetPixel(3, 0), 1);  // cell 2 (gray 3) at x 0
  EXPECT_EQ((*got)->GetPixel(5, 0), 1);  // cell 3 (gray 1) at x 4
}

TEST(PatternDict, CutsTheCollectiveBitmap) {
  PDDProc pdd;
  pdd.HDPW = 3;
  pdd.HDPH = 2;
  pdd.GRAYMAX = 4;
  std::unique_ptr<page::Image> collective = page::Image::New(15, 2);
  // One black pixel per pattern, at a different place in each of the five: pattern 4 has it at
  // column 12 + 1 = 13, row 0. A cut that is shifted or out of order would therefore show.
  for (int i = 0; i < 5; ++i) collective->SetPixel(3 * i + i % 3, i % 2, 1);
  generic::Proc proc;
  proc.GBW = 15;
  proc.GBH = 2;
  // The first adaptive pixel is one pattern width to the left, as the dictionary decoder sets it
  // from HDPW.
  proc.GBAT = {-3, 0, -3, -1, 2, -2, -2, -2};
  std::vector<uint8_t> data = generic::EncodeGenericRegion(*collective, proc);
  bio::BitStream stream(data);
  state::WorkBudget work;
  arith::Decoder decoder(&stream, &work);
  std::vector<arith::Ctx> contexts(generic::ContextCount(0));
  auto dict = pdd.DecodeArith(&decoder, contexts, &work);
  ASSERT_TRUE(dict.ok()) << dict.error().Text();
  ASSERT_EQ(dict->NUMPATS, 5u);
  for (int i = 0; i < 5; ++i) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(dict->HDPATS[static_cast<size_t>(i)]->GetPixel(x, y),
                  x == i % 3 && y == i % 2 ? 1 : 0);
      }
    }
  }
  PDDProc wide = pdd;
  wide.HDPW = 255;
  wide.GRAYMAX = 257;  // 258 × 255 = 65,790 pixels wide
  // The width is refused before any data are read, so the already used decoder and contexts do not
  // matter.
  auto refused = wide.DecodeArith(&decoder, contexts, &work);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "failed to create grdproc");
}

}  // namespace
}  // namespace tavry::jbig2::halftone
