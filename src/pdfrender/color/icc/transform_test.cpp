/*
 * Builds small ICC profiles in memory, turns them into transforms and checks both the stages
 * chosen and the bytes that come out. The transform tests parse and build directly, so the
 * process-wide cache plays no part in them; the cache test gives a cache of its own a builder that
 * counts its calls. The fixed-point path is measured against a second transform made from the same
 * stages. The classification table pins down which profiles count as unsupported and which as
 * invalid, a difference the colour space parser uses to pick its fallback.
 */
#include "pdfrender/color/icc/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdfrender/color/icc/colorimetry.h"
#include "pdfrender/color/icc/profile_test_util.h"

namespace tavry::pdfrender::icc {
namespace {

using testing::CurvTag;
using testing::Header;
using testing::MakeProfile;
using testing::Mft1;
using testing::SrgbCurveTag;
using testing::XyzTag;

// A matrix/TRC RGB profile with the given colorants (columns) and one curve tag for all three.
std::string RgbProfile(const Mat3& colorants, const std::string& trc) {
  // The matrix is row-major, so a colorant is read down a column: red of kAdobe is entries 0, 3
  // and 6, that is 0.6097, 0.3111 and 0.0195.
  const auto& m = colorants.m;
  return MakeProfile({}, {{"rXYZ", XyzTag(m[0], m[3], m[6])},
                          {"gXYZ", XyzTag(m[1], m[4], m[7])},
                          {"bXYZ", XyzTag(m[2], m[5], m[8])},
                          {"rTRC", trc},
                          {"gTRC", trc},
                          {"bTRC", trc}});
}

// Adobe RGB (1998)'s colorants relative to D50.
const Mat3 kAdobe{{0.6097, 0.2053, 0.1492, 0.3111, 0.6257, 0.0632, 0.0195, 0.0609, 0.7446}};

// Records a failure and returns null instead of stopping the test, so callers need ASSERT_TRUE on
// the result before they use it.
TransformPtr MustBuild(const std::string& bytes) {
  base::Result<Profile> p = Profile::Parse(bytes);
  EXPECT_TRUE(p.ok());
  if (!p.ok()) return nullptr;
  base::Result<TransformPtr> t = New(*p);
  EXPECT_TRUE(t.ok()) << t.error().Text();
  return t.ok() ? *t : nullptr;
}

// The stage kinds in the order they run, for comparison with an expected pipeline.
std::vector<StageKind> Kinds(const Transform& t) {
  std::vector<StageKind> out;
  for (const Stage& s : t.stages()) out.push_back(s.kind);
  return out;
}

TEST(TransformTest, GrayMatrixTrcGoesThroughTheStages) {
  TransformPtr t = MustBuild(MakeProfile({.space = "GRAY"}, {{"kTRC", SrgbCurveTag()}}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->N(), 1);
  EXPECT_FALSE(t->fast());
  const uint8_t black = 0, white = 255;
  EXPECT_EQ(t->Translate8(std::span(&black, 1)), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(t->Translate8(std::span(&white, 1)), (std::array<uint8_t, 3>{255, 255, 255}));
  // Grey in sRGB's own curve stays itself; Translate truncates to a byte first.
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<uint8_t>(v);
    const std::array<uint8_t, 3> rgb = t->Translate8(std::span(&b, 1));
    EXPECT_NEAR(rgb[1], v, 1) << v;
  }
  const uint8_t b254 = 254;
  // 0.999 * 255 is 254.7, which truncates to 254 where rounding would give 255. The comparison
  // with byte 254 tells the two apart.
  const double almost = 0.999, one = 1.0;
  EXPECT_EQ(t->Translate(std::span(&almost, 1))[1], t->Translate8(std::span(&b254, 1))[1] / 255.0f);
  EXPECT_EQ(t->Translate(std::span(&one, 1))[1], 1.0);
  // NaN has to be caught before the conversion to a byte, since casting it to an integer is
  // undefined. It counts as 0, like a missing component.
  const double nan = NAN;
  EXPECT_EQ(t->Translate(std::span(&nan, 1))[0], 0.0);
  EXPECT_EQ(t->Translate({})[0], 0.0);  // missing components count as 0
}

TEST(TransformTest, MatrixTrcRgbTakesTheFastPath) {
  TransformPtr t = MustBuild(RgbProfile(kAdobe, CurvTag(2.19921875)));
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->fast());  // the TRCs start at 0: no black point stage
  EXPECT_EQ(Kinds(*t),
            (std::vector<StageKind>{StageKind::kCurves, StageKind::kMatrix, StageKind::kCurves}));
  const uint8_t zero[3] = {0, 0, 0}, full[3] = {255, 255, 255};
  EXPECT_EQ(t->Translate8(zero), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(t->Translate8(full), (std::array<uint8_t, 3>{255, 255, 255}));

  // The fixed-point path against the floating-point stages it stands for.
  // A row at once gives what each pixel alone gives.
  const Transform slow(3, t->stages(), std::nullopt);
  // The row holds 52 levels per channel, 0 to 255 in steps of 5, so both ends are covered. As 5 is
  // odd, the parity of r + g + b flips with each step of b and single colours alternate with
  // doubled ones: (0, 0, 0) goes in once, (0, 0, 5) twice. Repeated neighbours must give the same
  // bytes as pixels converted alone.
  std::vector<uint8_t> row;
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 5) {
      for (int b = 0; b < 256; b += 5) {
        // Each colour once or twice in a row.
        for (int k = 0; k <= (r + g + b) % 2; ++k)
          row.insert(row.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
      }
    }
  }
  std::vector<uint8_t> fast_row(row.size()), slow_row(row.size());
  t->Translate8Pixels(row, fast_row);
  slow.Translate8Pixels(row, slow_row);
  int worst = 0;
  // Row against single pixel must match exactly within each path. The two paths may differ from
  // each other by one level, as fixed point rounds differently from the float stages.
  for (size_t i = 0; i < row.size(); i += 3) {
    const std::array<uint8_t, 3> x = t->Translate8(std::span(&row[i], 3));
    for (size_t c = 0; c < 3; ++c) {
      ASSERT_EQ(fast_row[i + c], x[c]) << i;
      EXPECT_EQ(slow_row[i + c], slow.Translate8(std::span(&row[i], 3))[c]);
      worst = std::max(worst, std::abs(x[c] - slow_row[i + c]));
    }
  }
  EXPECT_LE(worst, 1);
}

// A CMYK profile whose 8-bit A2B0 gives Lab: white paper, full ink a dark grey of L = 20.
std::string CmykLabProfile() {
  std::string table;
  // Two grid points on each of four channels make 16 nodes, and each bit of the node number says
  // whether one ink is full. Counting the bits treats the inks alike, so the order of the channels
  // in the table does not matter. No ink gives 255, or L = 100; all four give 255 - 204 = 51, or L
  // = 20.
  for (int node = 0; node < 16; ++node) {
    const int ink = __builtin_popcount(static_cast<unsigned>(node));
    table += static_cast<char>(255 - ink * 51);  // L / 100
    table += static_cast<char>(128);             // a = 0
    table += static_cast<char>(128);             // b = 0
  }
  return MakeProfile({.device_class = "prtr", .space = "CMYK", .pcs = "Lab "},
                     {{"A2B0", Mft1(4, 3, 2, table)}});
}

TEST(TransformTest, CmykOverLabGetsLabToXyzAndBlackPointCompensation) {
  TransformPtr t = MustBuild(CmykLabProfile());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->N(), 4);
  const std::vector<StageKind> kinds = Kinds(*t);
  ASSERT_GE(kinds.size(), 5u);
  EXPECT_EQ(kinds[3], StageKind::kLabToXyz);
  // The matrix right after the Lab to XYZ step carries the black point compensation, and its three
  // offsets are what can move black to zero. Without it the full ink of L = 20 would come out as a
  // dark grey near 48 instead of 0.
  const Stage& bpc = t->stages()[4];
  EXPECT_EQ(bpc.kind, StageKind::kMatrix);
  EXPECT_EQ(bpc.off.size(), 3u);
  // Full ink becomes sRGB black, paper stays white.
  const uint8_t ink[4] = {255, 255, 255, 255}, paper[4] = {0, 0, 0, 0};
  EXPECT_EQ(t->Translate8(ink), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(t->Translate8(paper), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST(TransformTest, Classification) {
  // Two grid points over three inputs are 8 nodes, times three outputs makes the 24 table bytes.
  const std::string trc = CurvTag(1.0), lut = Mft1(3, 3, 2, std::string(24, '\x80'));
  const std::vector<testing::TagEntry> rgb = {{"rXYZ", XyzTag(0.4, 0.2, 0)},
                                              {"gXYZ", XyzTag(0.4, 0.7, 0.1)},
                                              {"bXYZ", XyzTag(0.1, 0.1, 0.7)},
                                              {"rTRC", trc},
                                              {"gTRC", trc},
                                              {"bTRC", trc}};
  // Index 4 is gTRC, so the colorants stay complete and one curve is missing.
  std::vector<testing::TagEntry> no_green = rgb;
  no_green.erase(no_green.begin() + 4);
  std::vector<testing::TagEntry> bad_curve = rgb;
  // The rTRC tag is present but ends after its signature, which tells an unusable curve apart from
  // a missing one.
  bad_curve[3].data = "curv";
  std::vector<testing::TagEntry> with_d2b0 = {{"A2B0", lut}, {"D2B0", lut}};
  std::string mft2_lab =
      testing::Mft2(3, 3, 2, testing::kIdentity, 0, 0, std::vector<uint16_t>(24));
  // Each row changes little from a profile that converts, so that its error has one cause. The lut
  // has three inputs, which is why it is of the wrong width under a CMYK header.
  struct Case {
    const char* name;
    Header h;
    std::vector<testing::TagEntry> tags;
    const base::Error* want;  // null: converted
  } cases[] = {
      {"matrix/TRC", {}, rgb, nullptr},
      {"input class with A2B0", {.device_class = "scnr"}, {{"A2B0", lut}}, nullptr},
      {"colour space class", {.device_class = "spac"}, {{"A2B0", lut}}, nullptr},
      {"8-bit LUT over Lab", {.pcs = "Lab "}, {{"A2B0", lut}}, nullptr},
      {"device link", {.device_class = "link"}, {{"A2B0", lut}}, &ErrUnsupportedProfile},
      {"abstract", {.device_class = "abst"}, {{"A2B0", lut}}, &ErrUnsupportedProfile},
      {"named colours", {.device_class = "nmcl"}, rgb, &ErrUnsupportedProfile},
      {"Lab data", {.space = "Lab ", .pcs = "Lab "}, {{"A2B0", lut}}, &ErrUnsupportedProfile},
      {"D2B0 beside A2B0", {}, with_d2b0, &ErrUnsupportedProfile},
      {"16-bit LUT over Lab", {.pcs = "Lab "}, {{"A2B0", mft2_lab}}, &ErrUnsupportedProfile},
      {"v4 LUT", {}, {{"A2B0", "mAB " + std::string(60, '\0')}}, &ErrUnsupportedProfile},
      {"no A2B0 over Lab", {.pcs = "Lab "}, rgb, &ErrUnsupportedProfile},
      {"no A2B0 for CMYK", {.space = "CMYK"}, rgb, &ErrUnsupportedProfile},
      {"six channels", {.space = "6CLR"}, {{"A2B0", lut}}, &ErrInvalidProfile},
      {"unknown PCS", {.pcs = "RGB "}, {{"A2B0", lut}}, &ErrInvalidProfile},
      {"missing TRC", {}, no_green, &ErrInvalidProfile},
      {"unusable TRC", {}, bad_curve, &ErrInvalidProfile},
      {"GRAY without kTRC", {.space = "GRAY"}, rgb, &ErrInvalidProfile},
      {"LUT of the wrong width", {.space = "CMYK"}, {{"A2B0", lut}}, &ErrInvalidProfile},
  };
  for (const Case& c : cases) {
    base::Result<Profile> p = Profile::Parse(MakeProfile(c.h, c.tags));
    // Parsing has to succeed for every row, even the invalid ones, so the expected error can come
    // only from New.
    ASSERT_TRUE(p.ok()) << c.name;
    base::Result<TransformPtr> t = New(*p);
    if (c.want == nullptr) {
      EXPECT_TRUE(t.ok()) << c.name << ": " << t.error().Text();
    } else {
      ASSERT_FALSE(t.ok()) << c.name;
      EXPECT_TRUE(base::Is(t.error(), *c.want)) << c.name << ": " << t.error().Text();
    }
  }
}

TEST(TransformCacheTest, KeepsResultsAndEmptiesWhenFull) {
  // Counts the misses: a Get answered from the cache leaves it unchanged.
  int builds = 0;
  TransformCache cache([&builds](std::string_view bytes) {
    ++builds;
    base::Result<Profile> p = Profile::Parse(bytes);
    if (!p.ok()) return base::Result<TransformPtr>(p.error());
    return New(*p);
  });
  const std::string gray = MakeProfile({.space = "GRAY"}, {{"kTRC", CurvTag(1.0)}});
  base::Result<TransformPtr> a = cache.Get(gray), b = cache.Get(gray);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->get(), b->get());
  // A failed build is kept like a good one. The second Get for this profile returns the same error
  // without a build, which leaves the count at 2: one for the grey profile and one for this.
  const std::string link = MakeProfile({.device_class = "link"}, {});
  EXPECT_TRUE(base::Is(cache.Get(link).error(), ErrUnsupportedProfile));
  EXPECT_TRUE(base::Is(cache.Get(link).error(), ErrUnsupportedProfile));
  EXPECT_EQ(builds, 2);
  // Thirty more profiles on top of the two already held fill the cache to its 32 entries. Starting
  // at i = 1 matters, because i = 0 would give gamma 1.0, the grey profile again.
  for (int i = 1; i <= 30; ++i) {
    (void)cache.Get(MakeProfile({.space = "GRAY"}, {{"kTRC", CurvTag(1 + i / 64.0)}}));
  }
  EXPECT_EQ(cache.size(), 32u);
  (void)cache.Get(gray);  // a hit changes nothing
  EXPECT_EQ(cache.size(), 32u);
  (void)cache.Get(MakeProfile({.space = "GRAY"}, {{"kTRC", CurvTag(3)}}));
  // A new key meets the full cache, which drops all 32 entries, the stored error among them, and
  // keeps just the newcomer.
  EXPECT_EQ(cache.size(), 1u);
  // One byte over the limit is refused before the hash and the lookup, so the error is not stored
  // and the size stays at 1.
  EXPECT_TRUE(
      base::Is(cache.Get(std::string(kMaxProfileBytes + 1, 'x')).error(), ErrInvalidProfile));
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace tavry::pdfrender::icc
