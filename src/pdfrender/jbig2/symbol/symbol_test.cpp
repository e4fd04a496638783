/*
 * Builds arithmetic-coded streams by hand and checks what the text region and symbol dictionary
 * procedures make of them. A test queues integers and symbol IDs on an IntStream in the order the
 * decoder will ask for them, takes the bytes with Finish, and decodes them with a fresh stream,
 * budget and decoder. Placement and the refinement arithmetic are tested directly, without a
 * stream. Expected error texts are compared word for word, so a reworded message in the procedures
 * fails here.
 */
#include <gtest/gtest.h>

#include "pdfrender/jbig2/arith/arith_test_util.h"
#include "pdfrender/jbig2/symbol/symbol_dict.h"
#include "pdfrender/jbig2/symbol/text_region.h"

namespace tavry::jbig2::symbol {
namespace {

using arith::Ctx;
using arith::EncodeInt;
using arith::MqEncoder;

// Encodes integers for several IAx decoders and IAID values, each with its own contexts.
class IntStream {
 public:
  // `which` picks the contexts, and only 0 to 4 have any, so a new kind of integer may need
  // another 512 in ints_. An empty `v` codes the out-of-band value.
  void Int(int which, std::optional<int32_t> v) { EncodeInt(&enc_, &ints_[which], v); }
  void Id(uint32_t v, int code_len) {
    // Sized by the first call, so one stream has to keep to one code length. The index starts at 1
    // and takes in each coded bit: ID 2 in two bits codes 1 at ids_[1], then 0 at ids_[3].
    if (ids_.empty()) ids_.resize(size_t{1} << code_len);
    uint32_t prev = 1;
    for (int i = code_len - 1; i >= 0; --i) {
      int bit = (v >> i) & 1;
      enc_.Encode(&ids_[prev], bit);
      prev = prev << 1 | static_cast<uint32_t>(bit);
    }
  }
  std::vector<uint8_t> Finish() { return enc_.Finish(); }

 private:
  MqEncoder enc_;
  std::vector<Ctx> ints_[16] = {std::vector<Ctx>(512), std::vector<Ctx>(512), std::vector<Ctx>(512),
                                std::vector<Ctx>(512), std::vector<Ctx>(512)};
  std::vector<Ctx> ids_;
};

enum { kDt, kFs, kDs, kEx };

std::shared_ptr<page::Image> Solid(int32_t w, int32_t h) {
  std::shared_ptr<page::Image> img = page::Image::New(w, h);
  img->Fill(true);
  return img;
}

// A w × h region of `instances` instances of two symbols with 1-bit IDs.
TRDProc TwoSymbolRegion(uint32_t w, uint32_t h, uint32_t instances,
                        std::span<const page::Image* const> syms) {
  TRDProc trd;
  trd.SBW = w;
  trd.SBH = h;
  trd.SBNUMINSTANCES = instances;
  trd.SBNUMSYMS = 2;
  trd.SBSYMCODELEN = 1;
  trd.SBSYMS = syms;
  return trd;
}

base::Result<std::unique_ptr<page::Image>> DecodeText(const TRDProc& trd,
                                                      const std::vector<uint8_t>& data) {
  bio::BitStream stream(data);
  state::WorkBudget work;
  arith::Decoder decoder(&stream, &work);
  // No refinement contexts are needed while SBREFINE is false, and a null set gives each call
  // integer decoders of its own.
  return trd.DecodeArith(&decoder, {}, nullptr, &work);
}

TEST(TextRegion, AbsentSymbolsAreSkippedAndInstancesPlaced) {
  std::shared_ptr<page::Image> sym = Solid(3, 2);
  const page::Image* syms[] = {sym.get(), nullptr};
  IntStream s;
  s.Int(kDt, 0);  // initial STRIPT
  s.Int(kDt, 1);  // strip at T = 1
  s.Int(kFs, 0);
  s.Id(1, 1);     // absent: skipped, not counted
  s.Int(kDs, 2);  // CURS 2
  s.Id(0, 1);     // placed at (2, 1)
  s.Int(kDs, 1);  // CURS 2 + 2 + 1 = 5
  s.Id(0, 1);     // placed at (5, 1)
  // Out of band: ends the strip, and with two instances placed the region too.
  s.Int(kDs, std::nullopt);
  std::vector<uint8_t> data = s.Finish();
  TRDProc trd = TwoSymbolRegion(10, 4, 2, syms);
  auto got = DecodeText(trd, data);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  std::string rows;
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 10; ++x) rows += (*got)->GetPixel(x, y) ? '#' : '.';
    rows += '\n';
  }
  EXPECT_EQ(rows, "..........\n..######..\n..######..\n..........\n");
}

TEST(TextRegion, InstancesOfAbsentSymbolsHitTheCap) {
  const page::Image* syms[] = {nullptr, nullptr};
  IntStream s;
  s.Int(kDt, 0);
  s.Int(kDt, 0);
  s.Int(kFs, 0);
  s.Id(1, 1);
  // One declared instance allows 2 × 1 + 16 = 18 attempts; the 41 coded here make the 19th fail.
  for (int i = 0; i < 40; ++i) {
    s.Int(kDs, 0);
    s.Id(1, 1);
  }
  std::vector<uint8_t> data = s.Finish();
  TRDProc trd = TwoSymbolRegion(8, 8, 1, syms);
  auto got = DecodeText(trd, data);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "trd: strip iteration cap exceeded");

  // No instances: the initial bitmap, after the initial DT only.
  trd.SBNUMINSTANCES = 0;
  trd.SBDEFPIXEL = true;
  auto empty = DecodeText(trd, data);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)->Data()[0], 0xFF);
}

TEST(TextRegion, PlacementByCornerAndOffsets) {
  TRDProc trd;
  struct Case {
    bool transposed;
    int64_t corner;
    Placement want;
  };
  // An instance 5 wide and 3 high at CURS 10, T 20.
  const Case cases[] = {
      {false, kBottomLeft, {10, 18, 4}},
      {false, kTopLeft, {10, 20, 4}},
      {false, kBottomRight, {6, 18, 0}},
      {false, kTopRight, {6, 20, 0}},
      {true, kBottomLeft, {20, 8, 0}},
      {true, kTopLeft, {20, 10, 2}},
      {true, kBottomRight, {16, 8, 0}},
      {true, kTopRight, {16, 10, 2}},
      {false, 7, {0, 0, 0}},
  };
  // GetComposeData is called without the CURS step that Place makes first for some corners, so
  // right corners show x = 10 - 5 + 1 = 6 when not transposed. Corner 7 is none of the four and
  // gives all zeros.
  for (const Case& c : cases) {
    trd.TRANSPOSED = c.transposed;
    trd.REFCORNER = c.corner;
    Placement p = trd.GetComposeData(10, 20, 5, 3);
    EXPECT_EQ(std::make_tuple(p.x, p.y, p.increment),
              std::make_tuple(c.want.x, c.want.y, c.want.increment))
        << c.transposed << " " << c.corner;
  }
  EXPECT_EQ(RefinedDimension(4, -5), std::nullopt);  // negative width
  EXPECT_EQ(RefinedDimension(4, -4), 0);
  EXPECT_EQ(ReferenceOffset(-3, 0), -2);  // floor of -1.5
  // Half of 2^32 is 2^31, one more than an int32_t holds.
  EXPECT_EQ(ReferenceOffset(int64_t{1} << 32, 0), std::nullopt);
}

TEST(SymbolDict, ExportRunsShareTheInputSymbols) {
  std::vector<Symbol> inputs = {Solid(1, 1), Solid(2, 2), Solid(3, 3)};
  struct Case {
    const char* name;
    std::vector<int32_t> runs;
    uint32_t declared;
    const char* error;  // nullptr: exports inputs 1 and 2
  };
  // Runs alternate between symbols left out and symbols exported, starting with those left out: 1,
  // 2 over three inputs skips the first and exports the other two, while 0, 3 exports all three
  // and passes the declared 2.
  const Case cases[] = {
      {"runs 1, 2", {1, 2}, 2, nullptr},
      {"two zero runs", {0, 0, 1, 2}, 2, nullptr},
      {"three zero runs", {0, 0, 0}, 2, "exrunlength stuck at zero (likely malformed input)"},
      {"run past the end", {4}, 2, "exrunlength out of bounds"},
      {"more than declared", {0, 3}, 2, "too many exported symbols"},
  };
  for (const Case& c : cases) {
    IntStream s;
    for (int32_t r : c.runs) s.Int(kEx, r);
    std::vector<uint8_t> data = s.Finish();
    SDDProc sdd;
    sdd.SDINSYMS = inputs;
    sdd.SDNUMINSYMS = 3;
    sdd.SDNUMEXSYMS = c.declared;
    bio::BitStream stream(data);
    state::WorkBudget work;
    arith::Decoder decoder(&stream, &work);
    std::vector<Ctx> gb(65536);
    // Export runs are the only integers when there are no new symbols; IAEX is the third
    // decoder the procedure makes, but its contexts are its own, as here.
    auto got = sdd.DecodeArith(&decoder, gb, {}, &work);
    if (c.error != nullptr) {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().Text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    ASSERT_EQ(got->NumImages(), 2u) << c.name;
    // Shared pointers compare by address, so an equal copy of the bitmap would fail.
    EXPECT_EQ(got->images[0], inputs[1]) << c.name;
    EXPECT_EQ(got->images[1], inputs[2]) << c.name;
  }
}

}  // namespace
}  // namespace tavry::jbig2::symbol
