/*
 * Tests the JP2 layer in two ways. The box tests assemble files byte by byte and open them with
 * OpenJP2, which also covers checks made after the box walk, such as ihdr against SIZ. The colour
 * tests skip files: they fill a Jp2 and an Image by hand and call ApplyColorBoxes. Error cases
 * compare the full message text, so rewording a message in the readers breaks them.
 */
#include "pdfrender/jpx/jp2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfrender/jpx/codestream_test_util.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::jpx {
namespace {

using Bytes = std::vector<uint8_t>;

// The length counts the 8 header bytes, so 4 bytes of contents give 12. Only the short form is
// written; a length of 0 or one that does not match the contents has to be spelled out as raw
// bytes.
Bytes Box(const char* type, const Bytes& contents) {
  uint32_t n = static_cast<uint32_t>(contents.size() + 8);
  Bytes out = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(type[i]));
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kSignature = Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
// 12 bytes of contents satisfy ReadFTYP's rule of at least 8 and a multiple of 4.
const Bytes kFileType = Box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
// Height 64, width 64, one component. This has to agree with the Siz call in Codestream, because
// OpenJP2 compares the two.
const Bytes kIhdr = Box("ihdr", {0, 0, 0, 64, 0, 0, 0, 64, 0, 1, 7, 7, 0, 0});

// Writes 7 bytes of contents, the least that ReadCOLR accepts for method 1. The same layout serves
// method 3, where the value is ignored.
Bytes Colr(uint8_t method, uint32_t enumcs) {
  return Box("colr",
             {method, 0, 0, static_cast<uint8_t>(enumcs >> 24), static_cast<uint8_t>(enumcs >> 16),
              static_cast<uint8_t>(enumcs >> 8), static_cast<uint8_t>(enumcs)});
}

Bytes Codestream() {
  return Box("jp2c", CodestreamBuilder().Siz(64, 64, 1).Cod().Qcd().Sot().Bytes());
}

// header_boxes go inside jp2h after the ihdr, so they can rely on numcomps being set. after_header
// lands between jp2h and the codestream, where the outer walk has to pick it up.
Bytes File(const Bytes& header_boxes, const Bytes& after_header = {}) {
  return Cat(
      {kSignature, kFileType, Box("jp2h", Cat({kIhdr, header_boxes})), after_header, Codestream()});
}

TEST(Jp2Test, BoxWalkErrors) {
  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  };
  // Some numbers behind the cases: the sub-box claims 40 bytes where the header box holds 8; a
  // length of 30 less the 8-byte header gives the 22 in the message; 0x0401 is 1025, one past the
  // entry limit; and the short palette needs 2 entries of one byte but has a single byte left. In
  // "no header box" the walk itself ends without error, and the failure comes from OpenJP2
  // afterwards.
  const std::vector<Case> cases = {
      {"codestream before header", Cat({kSignature, kFileType, Codestream()}),
       "bad placed jpeg codestream"},
      {"no signature", Cat({Box("free", {}), kFileType}),
       "malformed JP2 file format: first box must be JPEG 2000 signature box"},
      {"no file type", Cat({kSignature, Box("free", {})}),
       "malformed JP2 file format: second box must be file type box"},
      {"bad signature", Box("jP  ", {0x0D, 0x0A, 0x87, 0x0B}), "error with JP signature box"},
      {"file type first", kFileType, "the ftyp box must be the second box in the file"},
      {"short file type", Cat({kSignature, Box("ftyp", {1, 2, 3, 4})}),
       "error with FTYP signature box size"},
      {"header box without ihdr", Cat({kSignature, kFileType, Box("jp2h", Colr(1, 16))}),
       "stream error while reading JP2 Header box: no 'ihdr' box"},
      {"header before file type", Cat({kSignature, Box("jp2h", kIhdr)}),
       "the box must be the first box in the file"},
      {"sub-box past the header",
       Cat({kSignature, kFileType, Box("jp2h", {0, 0, 0, 40, 'i', 'h', 'd', 'r'})}),
       "stream error while reading JP2 Header box: box length is inconsistent"},
      {"contents past the end",
       Cat({kSignature, kFileType, Bytes{0, 0, 0, 30, 'j', 'p', '2', 'h'}}),
       "invalid box size 22 for box"},
      {"no header box", Cat({kSignature, kFileType}), "JP2H box missing. Required"},
      {"cmap before pclr", File(Box("cmap", {0, 0, 1, 0})),
       "need to read a PCLR box before the CMAP box"},
      {"zero width",
       Cat({kSignature, kFileType,
            Box("jp2h", Box("ihdr", {0, 0, 0, 64, 0, 0, 0, 0, 0, 1, 7, 7, 0, 0}))}),
       "wrong values for: w(0) h(64) numcomps(1) (ihdr)"},
      {"1025 palette entries", File(Box("pclr", {0x04, 0x01, 1, 7})),
       "invalid PCLR box. Reports 1025 entries"},
      {"palette short", File(Box("pclr", {0, 2, 1, 7, 9})), "bad pclr box"},
      {"empty cdef", File(Box("cdef", {0, 0})),
       "number of channel description is equal to zero in CDEF box"},
      {"bpcc of 2 for 1 component", File(Box("bpcc", {7, 7})), "bad BPCC header box (bad size)"},
      {"colr method 1 short", File(Box("colr", {1, 0, 0, 0, 16})),
       "bad COLR header box (bad size: 5)"},
      {"SIZ disagrees with ihdr",
       Cat({kSignature, kFileType, Box("jp2h", kIhdr),
            Box("jp2c", CodestreamBuilder().Siz(64, 32, 1).Cod().Qcd().Sot().Bytes())}),
       "IHDR w(64) h(64) vs. SIZ w(64) h(32)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = OpenJP2(c.file, Limits{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), std::string("jpx: corrupt codestream: ") + c.error);
    // The text alone would not show that the error still wraps ErrCorrupt, which callers can test
    // for.
    EXPECT_TRUE(base::Is(r.error(), ErrCorrupt));
  }
}

// Covers which colr box counts and where it may stand. The results are read from header_image, so
// no samples need decoding.
TEST(Jp2Test, ColourSpecification) {
  Bytes icc_box = Box("colr", {2, 0, 0, 'I', 'C', 'C'});
  struct Case {
    const char* name;
    Bytes file;
    ColorSpace want;
    std::string icc;
  };
  // Method 3 does not claim the colour space, so the sRGB box after it is used, but of two method
  // 1 boxes the first wins. An ICC profile leaves enumcs at 0, hence kUnknown together with the
  // profile bytes. The same colr box counts after jp2h and is skipped before it.
  const std::vector<Case> cases = {
      {"method 3 only", File(Colr(3, 16)), ColorSpace::kUnknown, ""},
      {"method 3 then sRGB", File(Cat({Colr(3, 17), Colr(1, 16)})), ColorSpace::kSRGB, ""},
      {"first of two enumerated", File(Cat({Colr(1, 17), Colr(1, 16)})), ColorSpace::kGray, ""},
      {"no colr", File({}), ColorSpace::kUnknown, ""},
      {"CIELab is unknown", File(Colr(1, 14)), ColorSpace::kUnknown, ""},
      {"CMYK", File(Colr(1, 12)), ColorSpace::kCMYK, ""},
      {"ICC", File(icc_box), ColorSpace::kUnknown, "ICC"},
      {"colr after the header box", File({}, Colr(1, 18)), ColorSpace::kSYCC, ""},
      {"colr before the header box is skipped",
       Cat({kSignature, kFileType, Colr(1, 16), Box("jp2h", kIhdr), Codestream()}),
       ColorSpace::kUnknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = OpenJP2(c.file, Limits{});
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->j2k->header_image.color_space, c.want);
    EXPECT_EQ(std::string(r->j2k->header_image.icc.begin(), r->j2k->header_image.icc.end()), c.icc);
  }
  // A bare codestream has no boxes to name a colour space, and reports kUnspecified rather than
  // the kUnknown of a JP2 file without a usable one.
  auto bare = OpenJ2K(CodestreamBuilder().Siz(8, 8, 1).Cod().Qcd().Sot().Bytes(), Limits{});
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ((*bare)->header_image.color_space, ColorSpace::kUnspecified);
}

TEST(Jp2Test, LengthZeroBoxRunsToTheEnd) {
  Bytes cs = CodestreamBuilder().Siz(64, 64, 1).Cod().Qcd().Sot().Bytes();
  // The jp2c header is raw bytes because Box cannot write a length of 0. ReadBoxHdr turns that 0
  // into the bytes left plus 8.
  Bytes file =
      Cat({kSignature, kFileType, Box("jp2h", kIhdr), Bytes{0, 0, 0, 0, 'j', 'p', '2', 'c'}, cs});
  auto r = OpenJP2(file, Limits{});
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->j2k->header_image.x1, 64u);
  Limits limits;
  // One byte less than the file needs: this must be refused as unsupported, not as corrupt.
  limits.max_data = static_cast<int64_t>(file.size()) - 1;
  auto refused = OpenJP2(file, limits);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error() == ErrUnsupported);
}

// Makes a single row, so the width equals the sample count. The width is taken before `data` is
// moved from.
ImageComp Comp(std::vector<int32_t> data) {
  ImageComp c;
  c.w = static_cast<uint32_t>(data.size());
  c.h = 1;
  c.prec = 8;
  c.data = std::move(data);
  return c;
}

// Entry e, column c holds e * 10 + c, so with up to ten columns a result shows where it came from:
// 31 is entry 3, column 1. The values are pushed entry by entry, the order in which ApplyPclr
// indexes them.
Jp2 WithPalette(uint32_t entries, uint32_t channels, std::vector<CmapEntry> cmap) {
  Jp2 jp2;
  Palette p;
  p.nr_entries = entries;
  p.nr_channels = channels;
  for (uint32_t e = 0; e < entries; ++e) {
    for (uint32_t c = 0; c < channels; ++c) p.entries.push_back(e * 10 + c);
  }
  p.channel_size.assign(channels, 8);
  p.channel_sign.assign(channels, false);
  p.cmap = std::move(cmap);
  jp2.pclr = std::move(p);
  return jp2;
}

// The sample 300 is clamped to entry 255 and gives 2550, -4 goes to entry 0, and 7 gives 70.
// Column 2 adds 2 to each.
TEST(Jp2Test, PaletteLooksUpClampedIndices) {
  Jp2 jp2 = WithPalette(256, 3, {{0, 1, 0}, {0, 1, 1}, {0, 1, 2}});
  Image img;
  img.comps.push_back(Comp({300, -4, 7}));
  ASSERT_TRUE(ApplyColorBoxes(jp2, img).ok());
  ASSERT_EQ(img.comps.size(), 3u);
  EXPECT_EQ(img.comps[0].data, (std::vector<int32_t>{2550, 0, 70}));
  EXPECT_EQ(img.comps[2].data, (std::vector<int32_t>{2552, 2, 72}));
  EXPECT_EQ(img.comps[1].prec, 8u);
}

// Both entries are direct and use only column 0, so CheckColor turns them into lookups. Samples 1
// and 3 then read 11 and 31 in column 1; left direct, they would come through as 1 and 3.
TEST(Jp2Test, DirectMappingOverOneComponentBecomesLookup) {
  Jp2 jp2 = WithPalette(4, 2, {{0, 0, 0}, {0, 0, 0}});
  Image img;
  img.comps.push_back(Comp({1, 3}));
  ASSERT_TRUE(ApplyColorBoxes(jp2, img).ok());
  ASSERT_EQ(img.comps.size(), 2u);
  EXPECT_EQ(img.comps[1].data, (std::vector<int32_t>{11, 31}));
}

TEST(Jp2Test, ColourChecks) {
  struct Case {
    const char* name;
    Jp2 jp2;
    size_t comps;
    const char* error;
  };
  Jp2 incomplete;
  // Names channels 0 to 2, so with four components channel 3 stays undefined.
  incomplete.cdef = std::vector<CdefEntry>{{0, 0, 1}, {1, 0, 2}, {2, 0, 3}};
  Jp2 bad_index;
  bad_index.cdef = std::vector<CdefEntry>{{0, 0, 5}};
  // The mapping itself is valid, so CheckColor passes and the error comes from ApplyPclr, which
  // finds no samples in the default component.
  Jp2 no_data = WithPalette(2, 1, {{0, 1, 0}});
  const std::vector<Case> cases = {
      {"three of four channels", incomplete, 4, "incomplete channel definitions"},
      {"association past the channels", bad_index, 1, "invalid component index 4 (>= 1)"},
      {"mapping of a missing component", WithPalette(2, 1, {{1, 1, 0}}), 1,
       "invalid component mapping"},
      {"mapping type 2", WithPalette(2, 1, {{0, 2, 0}}), 1, "invalid component mapping"},
      {"palette over no samples", no_data, 1,
       "image->comps[0].data == NULL in opj_jp2_apply_pclr()"},
  };
  // Copied by value because ApplyColorBoxes takes a mutable Jp2 and the table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    img.comps.assign(c.comps, ImageComp{});
    auto r = ApplyColorBoxes(c.jp2, img);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), std::string("jpx: corrupt codestream: ") + c.error);
  }
}

TEST(Jp2Test, ChannelDefinitionsSwapAndMarkAlpha) {
  Jp2 jp2;
  // Channel 0 belongs at position 2 and channel 2 at position 0, so one swap must do. If the last
  // entry were not renamed after it, a second swap would restore 10, 20, 30.
  jp2.cdef = std::vector<CdefEntry>{{0, 0, 3}, {1, 0, 2}, {2, 0, 1}};
  Image img;
  for (int32_t v : {10, 20, 30}) img.comps.push_back(Comp({v}));
  ASSERT_TRUE(ApplyColorBoxes(jp2, img).ok());
  EXPECT_EQ(img.comps[0].data[0], 30);
  EXPECT_EQ(img.comps[1].data[0], 20);
  EXPECT_EQ(img.comps[2].data[0], 10);
  EXPECT_FALSE(jp2.cdef.has_value());

  Jp2 alpha;
  // An association of 0 moves nothing; only the type is copied to the component, marking the
  // second one as alpha.
  alpha.cdef = std::vector<CdefEntry>{{0, 0, 0}, {1, 1, 0}};
  Image ga;
  for (int32_t v : {1, 2}) ga.comps.push_back(Comp({v}));
  ASSERT_TRUE(ApplyColorBoxes(alpha, ga).ok());
  EXPECT_EQ(ga.comps[1].alpha, 1);
  EXPECT_EQ(ga.comps[0].alpha, 0);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
