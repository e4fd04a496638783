/*
 * Builds small codestreams in memory, opens them with OpenJ2K and checks the error text or the
 * header values that result. The helpers start from a plain header and change one thing, so a
 * failure points at one rule. Streams that end without SOT expect their error while the markers
 * are still being read; those for PPM merging or for missing required markers need the SOT that
 * ends the loop. The last test covers Guarded, which turns exceptions into errors.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pdfrender/jpx/codestream_test_util.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::jpx {
namespace {

base::Result<std::unique_ptr<J2k>> Open(const std::vector<uint8_t>& bytes, Limits limits = {}) {
  return OpenJ2K(bytes, limits);
}

// SIZ is already written, as the reader refuses COD, QCD and the rest before it.
CodestreamBuilder Started(uint32_t numcomps = 1) {
  CodestreamBuilder b;
  b.Siz(64, 64, numcomps);
  return b;
}

// `set` edits the default COD parameters; the other segments stay the same in each case.
std::vector<uint8_t> WithCod(const std::function<void(CodParams&)>& set) {
  CodParams cod;
  set(cod);
  return Started().Cod(cod).Qcd().Sot().Bytes();
}

std::vector<uint8_t> WithSiz(const std::function<void(SizParams&)>& set) {
  SizParams siz;
  set(siz);
  return CodestreamBuilder().Siz(siz).Cod().Qcd().Sot().Bytes();
}

std::vector<uint8_t> Pocs(int entries) {
  std::vector<uint8_t> payload;
  // An entry is seven bytes: first resolution, first component, two bytes of layer end, resolution
  // end, component end, progression order.
  for (int i = 0; i < entries; ++i) payload.insert(payload.end(), {0, 0, 0, 1, 6, 1, 0});
  return Started().Cod().Qcd().Marker(0xFF5F, payload).Sot().Bytes();
}

struct HeaderCase {
  const char* name;
  // Built only when the case runs, inside the trace that names it.
  std::function<std::vector<uint8_t>()> bytes;
  // The text after the "jpx: corrupt codestream: " prefix, which the loop adds.
  const char* error;  // "" for success
  uint32_t reduce = 0;
};

TEST(HeaderTest, MarkersAndLimits) {
  const std::vector<HeaderCase> cases = {
      {"not SOC",
       [] {
         // SOC is FF4F, so the first code read already fails.
         return std::vector<uint8_t>{0xFF, 0x4E};
       },
       "expected a SOC marker"},
      {"SOC then SOT", [] { return CodestreamBuilder().Sot().Bytes(); },
       "required SIZ marker not found in main header"},
      {"COD before SIZ", [] { return CodestreamBuilder().Cod().Bytes(); },
       "marker 0xff52 is not compliant with its position"},
      {"second SIZ", [] { return Started().Siz(64, 64, 1).Bytes(); },
       "marker 0xff51 is not compliant with its position"},
      {"SOP in a header",
       [] {
         // The table allows SOP in no state, so it is refused before its length is read.
         return Started().Marker(0xFF91, {0, 0}).Bytes();
       },
       "marker 0xff91 is not compliant with its position"},
      {"no COD", [] { return Started().Qcd().Sot().Bytes(); },
       "required COD marker not found in main header"},
      {"no QCD", [] { return Started().Cod().Sot().Bytes(); },
       "required QCD marker not found in main header"},
      {"ignored segments",
       [] {
         auto b = Started().Cod().Qcd();
         // FF50 does have a reader, but three bytes are too few for Pcap and it passes like the
         // ignored ones.
         for (uint16_t code : {0xFF64, 0xFF55, 0xFF57, 0xFF63, 0xFF50, 0xFF59}) {
           b.Marker(code, {1, 2, 3});
         }
         return b.Sot().Bytes();
       },
       ""},
      // The length field says 100 but the skip stops at the next known code.
      {"unknown marker",
       [] {
         // The words 0x0064 and 0x0102 are skipped as they are below 0xFF00; the COD code that
         // follows ends the skip.
         return Started().Raw({0xFF, 0x30, 0, 100, 1, 2}).Cod().Qcd().Sot().Bytes();
       },
       ""},
      {"unknown marker before SIZ",
       [] {
         // The second FF30 is what fails: the skip meets it while the state still waits for SIZ,
         // where unknown codes are not allowed.
         return CodestreamBuilder().Raw({0xFF, 0x30, 0, 4, 0xFF, 0x30}).Bytes();
       },
       "marker 0xff30 is not compliant with its position"},
      {"marker length 1",
       [] {
         // A length of 1 cannot even cover the two bytes of the length field.
         return Started().Raw({0xFF, 0x64, 0, 1}).Bytes();
       },
       "invalid marker size"},
      {"segment past the end",
       [] {
         // Length 9 asks for seven payload bytes and one is left.
         return Started().Raw({0xFF, 0x64, 0, 9, 1}).Bytes();
       },
       "stream too short"},
      {"no marker code",
       [] {
         return Started().Raw({0x12, 0x34}).Bytes();
       },
       "a marker ID was expected instead of 0x1234"},
      {"16384 components", [] { return WithSiz([](SizParams& p) { p.numcomps = 16384; }); }, ""},
      {"16385 components", [] { return WithSiz([](SizParams& p) { p.numcomps = 16385; }); },
       "number of components is illegal: 16385"},
      {"precision 31", [] { return WithSiz([](SizParams& p) { p.ssiz = 30; }); }, ""},
      {"precision 32", [] { return WithSiz([](SizParams& p) { p.ssiz = 31; }); },
       "invalid values for comp 0: prec=32"},
      {"dx 0", [] { return WithSiz([](SizParams& p) { p.dx = 0; }); },
       "invalid values for comp 0: dx=0 dy=1"},
      {"empty image", [] { return WithSiz([](SizParams& p) { p.w = 0; }); },
       "negative or zero image size"},
      {"tile offset past the image",
       [] {
         // The first tile would start at column 11, to the right of the image's first column 10,
         // which would then lie in no tile.
         return WithSiz([](SizParams& p) {
           p.x0 = 10;
           p.tdx = 16;
           p.tx0 = 11;
         });
       },
       "illegal tile offset"},
      {"255 x 257 tiles",
       [] {
         // 255 × 257 is 65,535 tiles, which still passes; the next case has one more.
         return WithSiz([](SizParams& p) {
           p.w = 255;
           p.h = 257;
           p.tdx = 1;
           p.tdy = 1;
         });
       },
       ""},
      {"256 x 256 tiles",
       [] {
         // 65,536 tiles, although each side alone is smaller than in the case before or only one
         // larger.
         return WithSiz([](SizParams& p) {
           p.w = 256;
           p.h = 256;
           p.tdx = 1;
           p.tdy = 1;
         });
       },
       "invalid number of tiles: 256 x 256"},
      {"33 resolutions", [] { return WithCod([](CodParams& p) { p.levels = 32; }); }, ""},
      {"34 resolutions", [] { return WithCod([](CodParams& p) { p.levels = 33; }); },
       "number of resolutions is too high"},
      {"reduce 3 of 4 resolutions", [] { return WithCod([](CodParams& p) { p.levels = 3; }); }, "",
       3},
      {"reduce 3 of 3 resolutions", [] { return WithCod([](CodParams& p) { p.levels = 2; }); },
       "the number of resolutions to remove (3) is not below the component's (3)", 3},
      {"code-blocks 1024 x 4",
       [] {
         // The fields hold the exponent less 2, so 8 and 0 mean 1024 × 4. That is 4,096 samples,
         // the most a code-block may have.
         return WithCod([](CodParams& p) {
           p.xcb = 8;
           p.ycb = 0;
         });
       },
       ""},
      {"code-blocks 128 x 64",
       [] {
         // 2^7 × 2^6 is 8,192 samples: each side is legal but the area is not.
         return WithCod([](CodParams& p) {
           p.xcb = 5;
           p.ycb = 4;
         });
       },
       "illegal code-block width/height"},
      {"HT mixed", [] { return WithCod([](CodParams& p) { p.style = 0xC0; }); },
       "HT mixed mode is not supported"},
      {"Scod 8", [] { return WithCod([](CodParams& p) { p.scod = 8; }); },
       "unknown Scod value in COD marker"},
      {"0 layers", [] { return WithCod([](CodParams& p) { p.layers = 0; }); },
       "invalid number of layers in COD marker"},
      {"precinct 0 above resolution 0",
       [] {
         // Bit 0 of Scod announces one precinct byte per resolution, lowest first. The second
         // byte, 0x0F, gives resolution 1 a height exponent of 0, which only resolution 0 may
         // have.
         return WithCod([](CodParams& p) {
           p.scod = 1;
           p.levels = 1;
           p.precincts = {0x00, 0x0F};
         });
       },
       "invalid precinct size"},
      {"precincts missing",
       [] {
         // One decomposition level makes two resolutions, so two precinct bytes are due and one is
         // given.
         return WithCod([](CodParams& p) {
           p.scod = 1;
           p.levels = 1;
           p.precincts = {0};
         });
       },
       "error reading SPCod SPCoc element"},
      {"COD bytes left over", [] { return WithCod([](CodParams& p) { p.precincts = {1}; }); },
       "error reading COD marker"},
      {"31 POCs", [] { return Pocs(31); }, ""},
      {"32 POCs", [] { return Pocs(32); }, "too many POCs 32"},
      {"POC of 8 bytes",
       [] {
         // One whole entry of seven bytes and one byte over.
         return Started().Cod().Qcd().Marker(0xFF5F, {0, 0, 0, 1, 6, 1, 0, 0}).Bytes();
       },
       "error reading POC marker"},
      {"RGN of component 1",
       [] {
         // The image has one component, so index 0 is the only valid one; the QCC and COC cases
         // below break the same rule.
         return Started().Cod().Qcd().Marker(0xFF5E, {1, 0, 5}).Bytes();
       },
       "bad component number in RGN"},
      {"QCC of component 1",
       [] {
         return Started().Cod().Qcd().Marker(0xFF5D, {1, 0x40}).Bytes();
       },
       "invalid component number in QCC"},
      {"COC of component 1",
       [] {
         return Started().Cod().Qcd().Marker(0xFF53, {1, 0, 5, 4, 4, 0, 1}).Bytes();
       },
       "error reading COC marker (bad number of components)"},
      {"PPM twice",
       [] {
         // The repeated index is refused when the second segment is read, before any merging.
         return Started().Cod().Qcd().Marker(0xFF60, {0, 1}).Marker(0xFF60, {0, 1}).Bytes();
       },
       "Zppm 0 already read"},
      {"PPM group cut short",
       [] {
         // Nppm announces five bytes and two follow. A later segment could supply the rest, so
         // this shows only when SOT ends the header and the segments are merged.
         return Started().Cod().Qcd().Marker(0xFF60, {0, 0, 0, 0, 5, 1, 2}).Sot().Bytes();
       },
       "corrupted PPM markers"},
      {"PPM Nppm cut",
       [] {
         // Two of the four bytes of Nppm are there.
         return Started().Cod().Qcd().Marker(0xFF60, {0, 0, 0}).Sot().Bytes();
       },
       "not enough bytes to read Nppm"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Limits limits;
    limits.reduce = c.reduce;
    auto r = Open(c.bytes(), limits);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.ok()) << r.error().Text();
      continue;
    }
    // An unexpected success ends the whole test here, so the cases after it do not run.
    ASSERT_FALSE(r.ok());
    // Compares the full text, so a change of wording in a reader must be made here too.
    EXPECT_EQ(r.error().Text(), std::string("jpx: corrupt codestream: ") + c.error);
    EXPECT_TRUE(base::Is(r.error(), ErrCorrupt));
  }
}

TEST(HeaderTest, LimitsGiveUnsupported) {
  auto cs = Started(3).Cod().Qcd().Sot().Bytes();
  Limits pixels;
  // The three components hold 3 × 4,096 = 12,288 samples, over this limit of 8,450, while one
  // component alone is well under it.
  pixels.max_pixels = 2 * 65 * 65;
  auto r = Open(cs, pixels);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(),
            "jpx: unsupported: 64×64 image with 3 components exceeds the sample limit");
  Limits tccps;
  // One tile with three components needs three entries, one more than allowed.
  tccps.max_tccps = 2;
  r = Open(cs, tccps);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "jpx: unsupported: 1 tiles × 3 components exceed the limit");
  Limits data;
  // One byte under the stream's size is refused; the exact size, tried below, is accepted, so the
  // limit is inclusive.
  data.max_data = static_cast<int64_t>(cs.size()) - 1;
  r = Open(cs, data);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error() == ErrUnsupported);
  data.max_data += 1;
  EXPECT_TRUE(Open(cs, data).ok());
}

TEST(HeaderTest, ReducedComponentSizes) {
  SizParams siz;
  siz.w = 101;
  siz.h = 50;
  siz.x0 = 3;
  siz.y0 = 1;
  siz.numcomps = 2;
  siz.dx = 2;
  siz.dy = 3;
  Limits limits;
  limits.reduce = 2;
  auto r = Open(CodestreamBuilder().Siz(siz).Cod().Qcd().Sot().Bytes(), limits);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  const ImageComp& c = (*r)->header_image.comps[1];
  // ceil(3/2) = 2, ceil(104/2) = 52: 50 samples, 13 at a quarter; rows ceil(51/3) - 1 = 16, 4.
  EXPECT_EQ(c.x0, 2u);
  EXPECT_EQ(c.y0, 1u);
  // The width itself is divided and rounded up, 50 / 4 to 13. Reducing the two edges first would
  // give 13 - 1 = 12. x0 above likewise stays at full resolution.
  EXPECT_EQ(c.w, 13u);
  EXPECT_EQ(c.h, 4u);
  EXPECT_EQ(c.factor, 2u);
  // Unsigned samples are shifted by half their range, 2^(precision - 1), which is 128 for 8 bits.
  EXPECT_EQ((*r)->default_tcp.tccps[0].dc_level_shift, 128);
}

TEST(HeaderTest, QuantisationOverrides) {
  // Scalar derived with expn 2: bands 1-3 keep 2, 4-6 get 1, the rest 0.
  auto r = Open(Started().Cod().Marker(0xFF5C, {0x41, 2 << 3, 0x05}).Sot().Bytes());
  // The two bytes 0x10 0x05 hold the exponent 2 in the top five bits and the mantissa 5 in the
  // other eleven. Band b gets 2 - (b - 1) / 3, not below 0.
  ASSERT_TRUE(r.ok()) << r.error().Text();
  const Tccp& t = (*r)->default_tcp.tccps[0];
  for (uint32_t b : {0u, 1u, 3u}) EXPECT_EQ(t.stepsizes[b].expn, 2) << b;
  for (uint32_t b : {4u, 6u}) EXPECT_EQ(t.stepsizes[b].expn, 1) << b;
  EXPECT_EQ(t.stepsizes[7].expn, 0);
  // Band 96 is the last of 1 + 3 × 32, the bands of 33 resolutions; the mantissa is the same in
  // each band.
  EXPECT_EQ(t.stepsizes[96].mant, 5);

  // A QCD after a QCC overwrites it.
  r = Open(Started(2).Cod().Marker(0xFF5D, {1, 0x22, 0, 0}).Qcd().Sot().Bytes());
  ASSERT_TRUE(r.ok()) << r.error().Text();
  // The QCC asked for style 2 with one guard bit (0x22), so 0 and 2 here can only come from the
  // QCD.
  EXPECT_EQ((*r)->default_tcp.tccps[1].qntsty, 0u);
  EXPECT_EQ((*r)->default_tcp.tccps[1].numgbits, 2u);
  EXPECT_EQ((*r)->default_tcp.tccps[1].stepsizes[0].expn, 8);
}

TEST(HeaderTest, PpmSegmentsJoinInIndexOrder) {
  // Zppm 1 arrives first; group one (3 bytes) continues from segment 0 into segment 1.
  auto r = Open(Started()
                    .Cod()
                    .Qcd()
                    .Marker(0xFF60, {1, 0xC, 0, 0, 0, 1, 0xD})
                    .Marker(0xFF60, {0, 0, 0, 0, 3, 0xA, 0xB})
                    .Sot()
                    .Bytes());
  ASSERT_TRUE(r.ok()) << r.error().Text();
  // Joined by index, the data reads 00000003 A B, then C 00000001 D. The lengths are dropped and
  // the packet header bytes of both groups stay in order.
  EXPECT_EQ((*r)->cp.ppm_data, (std::vector<uint8_t>{0xA, 0xB, 0xC, 0xD}));
}

// Lets the clamped layer end, 3, differ from the other values the test expects.
CodParams ThreeLayers() {
  CodParams p;
  p.layers = 3;
  return p;
}

TEST(HeaderTest, PocEntriesClamped) {
  auto r =
      Open(Started().Cod(ThreeLayers()).Qcd().Marker(0xFF5F, {1, 0, 0, 9, 4, 7, 2}).Sot().Bytes());
  ASSERT_TRUE(r.ok()) << r.error().Text();
  const Tcp& t = (*r)->default_tcp;
  ASSERT_TRUE(t.poc);
  // A single entry leaves numpocs at 0, so it is not the number of entries; `poc` tells that there
  // is one.
  EXPECT_EQ(t.numpocs, 0u);
  EXPECT_EQ(t.pocs[0].resno0, 1u);
  // The entry asks for layers up to 9 and components up to 7, and is cut to the three layers and
  // one component that exist. Its resolution end, 4, is kept.
  EXPECT_EQ(t.pocs[0].layno1, 3u);
  EXPECT_EQ(t.pocs[0].compno1, 1u);
  EXPECT_EQ(t.pocs[0].resno1, 4u);
  EXPECT_EQ(t.pocs[0].prg, ProgOrder::kRPCL);
}

TEST(GuardTest, FaultsBecomeUnsupported) {
  auto fault = Guarded<int>([]() -> base::Result<int> {
    // The failed check throws guard::Fault, so the return below is not reached.
    guard::Check(false, "index past the table");
    return 1;
  });
  ASSERT_FALSE(fault.ok());
  // rfind from position 0 tests for a prefix; the file name and line that follow are left open.
  EXPECT_EQ(fault.error().Text().rfind(
                "jpx: unsupported: internal error: index past the table (at pdfrender/jpx/", 0),
            0u)
      << fault.error().Text();
  EXPECT_TRUE(base::Is(fault.error(), ErrUnsupported));
  // The return type is spelled out because a lambda that only throws would be deduced as void,
  // which Guarded could not return as a Result.
  auto oom = Guarded<int>([]() -> base::Result<int> { throw std::bad_alloc(); });
  ASSERT_FALSE(oom.ok());
  EXPECT_EQ(oom.error().Text(), "jpx: unsupported: internal error: out of memory");
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
