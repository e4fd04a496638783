/*
 * Loads shadings from small documents built in memory and checks what comes out: the errors and
 * defaults of loading, the colours and stops of gradients, and the vertices, colour tables and
 * boxes of meshes. Each test numbers its own objects from 20 and passes them through With, which
 * adds the shared functions 10 to 13 that the dictionaries refer to. Mesh data is packed bit by
 * bit with MeshBits, so expected positions can be worked out by hand. Many comparisons are exact
 * on floats, so the order of arithmetic in the expectations matters.
 */
#include "pdfrender/shading/shading.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "pdfrender/shading/shading_test_util.h"

namespace tavry::pdfrender::shading {
namespace {

using testing::MeshBits;
using testing::MeshStream;
using testing::ShadingFile;

// With exponent 1 and ends 0 and 1 this returns its input, so an expected grey is simply the
// parameter.
constexpr const char* kGrey = "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >>";

// The order fixes the object numbers, as With gives entry i the number 10 + i; a new entry belongs
// at the end.
const char* kObjects10To13[] = {
    kGrey,                                                                 // 10: one output
    "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 0.5 0] >>",  // 11: RGB
    "<< /FunctionType 2 /Domain [0 1] /N 2 /C0 [0] /C1 [1] >>",            // 12: N 2 grey
    "<< /FunctionType 7 >>",                                               // 13: fails to load
};

std::vector<std::pair<uint32_t, std::string>> With(
    std::vector<std::pair<uint32_t, std::string>> objects) {
  // The bound 4 is the length of kObjects10To13 and has to change with it.
  for (uint32_t i = 0; i < 4; ++i) objects.push_back({10 + i, kObjects10To13[i]});
  return objects;
}

// The first loop of LoadChecks takes error as a prefix of the message, the mesh loop as the whole
// of it.
struct LoadCase {
  std::string dict;
  std::string error;  // empty: loads
};

TEST(ShadingTest, LoadChecks) {
  const std::string axial = "/ShadingType 2 /Coords [0 0 1 0] ";
  const std::string mesh4 =
      "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 ";
  // Function counts matter here as well as kinds: five one-output functions are accepted for the
  // four components of CMYK but refused for a five-colorant DeviceN. Function 10 has one output
  // where RGB needs three, and 12 gives a type 1 shading one input where it needs two.
  const LoadCase cases[] = {
      {axial + "/ColorSpace /Foo /Function 11 0 R", "shading: unsupported: "},
      {axial + "/ColorSpace /Pattern /Function 11 0 R", "shading: invalid"},
      {axial + "/Function 11 0 R", "shading: invalid"},
      {axial + "/ColorSpace /DeviceCMYK /Function [10 0 R 10 0 R 10 0 R 10 0 R 10 0 R]", ""},
      {axial + "/ColorSpace [/DeviceN [/a /b /c /d /e] /DeviceGray 10 0 R] "
               "/Function [10 0 R 10 0 R 10 0 R 10 0 R 10 0 R]",
       "shading: invalid"},
      {axial + "/ColorSpace /DeviceRGB /Function 13 0 R", "shading: invalid"},
      {axial + "/ColorSpace /DeviceRGB /Function 10 0 R", "shading: invalid"},
      {"/ShadingType 2 /Coords [0 0 1] /ColorSpace /DeviceRGB /Function 11 0 R",
       "shading: invalid"},
      {"/ShadingType 3 /Coords [0 0 1 0 0] /ColorSpace /DeviceRGB /Function 11 0 R",
       "shading: invalid"},
      {"/ShadingType 9 /ColorSpace /DeviceRGB /Function 11 0 R", "shading: invalid"},
      {"/ShadingType 2 /Coords [0 0 1 0] /ColorSpace [/Indexed /DeviceRGB 1 <000000ffffff>] "
       "/Function 10 0 R",
       "shading: invalid"},
      {"/ShadingType 1 /ColorSpace /DeviceGray /Function 12 0 R", "shading: invalid"},
      {"/ShadingType 4 /ColorSpace /DeviceRGB", "shading: invalid"},  // not a stream
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.dict);
    ShadingFile f(With({{20, "<< " + c.dict + " >>"}}));
    base::Result<ShadingPtr> s = f.Load(20);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error().Text();
      continue;
    }
    ASSERT_FALSE(s.ok());
    // Only the prefix is compared because an unsupported space appends the colour package's own
    // message, which this test leaves open.
    EXPECT_EQ(s.error().Text().substr(0, c.error.size()), c.error);
    // The identity is checked as well as the text, so wrapping must keep the sentinel findable
    // through base::Is.
    EXPECT_TRUE(base::Is(
        s.error(), c.error == "shading: invalid" ? ErrInvalidShading : ErrUnsupportedShading));
  }
  // The mesh keys.
  const LoadCase meshes[] = {
      {mesh4 + "/BitsPerFlag 1 /Decode [0 1 0 1 0 1 0 1 0 1]", "shading: invalid"},
      {mesh4 + "/BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1]", ""},
      {mesh4 + "/BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1 0 1]", "shading: invalid"},
      {mesh4 + "/BitsPerFlag 8 /Decode [0 1 0 1 0 1] /Function 11 0 R", ""},
      {mesh4 + "/BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1] /Function 11 0 R", "shading: invalid"},
      {"/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
       "/VerticesPerRow 2 /Decode [0 1 0 1 0 1 0 1 0 1]",
       ""},
      {"/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
       "/VerticesPerRow 1 /Decode [0 1 0 1 0 1 0 1 0 1]",
       "shading: invalid"},
      {"/ShadingType 6 /ColorSpace [/DeviceN [/a /b /c /d /e /f /g /h /i] /DeviceGray 10 0 R] "
       "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
       "/Decode [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1]",
       "shading: invalid"},
      {"/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 3 /BitsPerComponent 8 "
       "/BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
       "shading: invalid"},
  };
  // Three bytes are less than one vertex of the type 4 cases, which takes 1 + 2 + 3 bytes, yet the
  // good cases load: loading checks the keys and leaves the amount of data to the reader. Decode
  // has to match exactly, 10 numbers for RGB and 6 with a function. Type 5 loads without
  // BitsPerFlag, nine components exceed the limit of eight, and 3 is no permitted coordinate
  // width.
  for (const LoadCase& c : meshes) {
    SCOPED_TRACE(c.dict);
    ShadingFile f(With({{20, MeshStream(c.dict, "abc")}}));
    base::Result<ShadingPtr> s = f.Load(20);
    EXPECT_EQ(s.ok() ? "" : s.error().Text(), c.error);
  }
}

TEST(ShadingTest, OptionalKeysAndDefaults) {
  const std::string base = "/ShadingType 2 /ColorSpace /DeviceRGB /Function 11 0 R ";
  ShadingFile f(With({
      {20, "<< " + base + "/Coords [0.1 0 1 0] /Domain [0.25] /Extend [true] >>"},
      {21, "<< " + base + "/Coords [0 0 1 0] /Extend [1 0] /BBox [10 20 0 5] /Background [1] >>"},
      {22, "<< " + base + "/Coords [0 0 1 0] /BBox [0 0 1] /Background [0.5 0.25 1 9] >>"},
      {23, "<< /ShadingType 1 /ColorSpace /DeviceGray /Function 24 0 R /Matrix [2 0 0 2 1 1] >>"},
      {24, MeshStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }")},
      {25, "<< /ShadingType 1 /ColorSpace /DeviceGray /Function 24 0 R /Domain [0.5] >>"},
  }));
  auto a = f.Load(20), b = f.Load(21), c = f.Load(22);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  // 0.1 has no exact binary form, so rounding to single precision and widening again gives a
  // different double. The pair of checks would catch coordinates kept in double precision.
  EXPECT_EQ((*a)->Coords()[0], double(0.1f));
  EXPECT_NE((*a)->Coords()[0], 0.1);
  EXPECT_EQ((*a)->T0(), 0.25f);
  // A Domain that is present but short reads its missing end as 0; the default of 0 to 1 applies
  // only when the key is absent, as object 22 shows below.
  EXPECT_EQ((*a)->T1(), 0.0f);
  EXPECT_EQ((*a)->Extend(), (std::array<bool, 2>{true, false}));
  // The numbers 1 and 0 give the same result as true and false would.
  EXPECT_EQ((*b)->Extend(), (std::array<bool, 2>{true, false}));
  ASSERT_TRUE((*b)->BBox().has_value());
  // The corners arrive as (10, 20) and (0, 5) and come out sorted, low corner first.
  EXPECT_EQ(*(*b)->BBox(), (geom::Rect{0, 5, 10, 20}));
  // One value is too few for three components, so the background is dropped whole, whereas object
  // 22 has four and keeps the first three.
  EXPECT_TRUE((*b)->Background().empty());
  EXPECT_FALSE((*c)->BBox().has_value());
  EXPECT_EQ((*c)->Background(), (std::vector<double>{0.5, 0.25, 1}));
  EXPECT_EQ((*c)->T0(), 0.0f);
  EXPECT_EQ((*c)->T1(), 1.0f);

  auto fb = f.Load(23), short_domain = f.Load(25);
  ASSERT_TRUE(fb.ok() && short_domain.ok());
  // The function averages its inputs: (0.5 + 1) / 2 is 0.75, and 0.75 * 255 is 191.25, stored as
  // 191.
  EXPECT_EQ((*fb)->ColorAt(0.5f, 1), (std::array<uint8_t, 3>{191, 191, 191})) << "0.75 of 255";
  EXPECT_EQ((*fb)->Domain(), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ((*fb)->Matrix(), (geom::Matrix{2, 0, 0, 2, 1, 1}));
  // As with the axial Domain, a short array fills up with zeros and does not fall back to 0 1 0 1.
  EXPECT_EQ((*short_domain)->Domain(), (std::array<float, 4>{0.5f, 0, 0, 0}));
  EXPECT_EQ((*short_domain)->Matrix(), (geom::Matrix{1, 0, 0, 1, 0, 0}));
}

TEST(ShadingTest, Nested) {
  // Each string is x0 y0 r0 x1 y1 r1. Discs that touch from inside count as nested: radii 1 and
  // 0.5 with centres 0.5 apart pass, while 0.6 apart fails. Two zero radii and a negative radius
  // do not count, and in the last case it is the first disc that lies inside the second.
  const std::pair<std::string, bool> cases[] = {
      {"0 0 0 0 0 0", false},  {"0 0 1 0.5 0 0.5", true}, {"0 0 1 0.6 0 0.5", false},
      {"0 0 -1 0 0 2", false}, {"5 5 1 5 5 3", true},
  };
  for (const auto& [coords, nested] : cases) {
    ShadingFile f(With({{20,
                         "<< /ShadingType 3 /ColorSpace /DeviceRGB /Function 11 0 R "
                         "/Coords [" +
                             coords + "] >>"}}));
    auto s = f.Load(20);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ((*s)->Nested(), nested) << coords;
  }
}

TEST(ShadingTest, ColorSkipsAFailingFunction) {
  // The first function pops from an empty stack and fails; the second's value takes its place.
  ShadingFile f(With({
      {20,
       "<< /ShadingType 2 /Coords [0 0 1 0] /ColorSpace [/DeviceN [/a /b] /DeviceRGB 22 0 R] "
       "/Function [21 0 R 10 0 R] >>"},
      {21, MeshStream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ pop pop }")},
      {22, MeshStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0 }")},
  }));
  auto s = f.Load(20);
  ASSERT_TRUE(s.ok()) << s.error().Text();
  // The tint transform's inputs are (0.75, 0): the RGB is (0.75, 0, 0).
  color::RGB rgb = (*s)->Color(0.75f);
  EXPECT_NEAR(rgb[0], 0.75, 1e-6);
  // Green tells the two behaviours apart: had the failed function kept its slot as 0, the inputs
  // would be (0, 0.75), giving red 0 and green 0.75.
  EXPECT_NEAR(rgb[1], 0, 1e-6);
}

// A different grey in every one of 4,096 cells of a sampled function.
std::string NoisySamples() {
  std::string s;
  // The product wraps at 32 bits and its top byte is the sample, so neighbours lie far apart: the
  // first three are 0, 158 and 60. No straight ramp can follow that for long.
  for (uint32_t i = 0; i < 4096; ++i) s += char((i * 2654435761u) >> 24);
  return s;
}

// The colours between neighbouring stops stay within half an 8-bit step of the shading.
void ExpectFaithful(const Shading& s, const std::vector<Stop>& stops) {
  for (size_t i = 0; i + 1 < stops.size(); ++i) {
    const Stop& a = stops[i];
    const Stop& b = stops[i + 1];
    // A failed ASSERT leaves only this helper; the calling test carries on. Equal offsets are
    // allowed, since a hard colour change is two stops at one place.
    ASSERT_LE(a.offset, b.offset);
    for (double v : {0.25, 0.5, 0.75}) {
      const double x = a.offset + (b.offset - a.offset) * v;
      // Turns a gradient offset into a fraction of the domain as 256 steps spread over 255
      // intervals: offset 0.5 gives (127.5 - 0.5) / 256, or 127/256. Offsets under 0.5/255 would
      // come out negative and are held at 0.
      double u = std::clamp((255 * x - 0.5) / 256, 0.0, 255.0 / 256);
      color::RGB m = s.Color(s.T0() + (s.T1() - s.T0()) * float(u));
      // Red alone is compared, which suffices for a gray shading, where the three channels are
      // equal.
      EXPECT_NEAR(a.r + (b.r - a.r) * v, m[0], 1.0 / 255) << "between stops " << i << ", " << v;
    }
  }
}

TEST(ShadingTest, Stops) {
  ShadingFile f(With({
      {20, "<< /ShadingType 2 /Coords [0 0 1 0] /ColorSpace /DeviceGray /Function 10 0 R >>"},
      {21, "<< /ShadingType 2 /Coords [0 0 1 0] /ColorSpace /DeviceGray /Function 12 0 R >>"},
      {22, "<< /ShadingType 2 /Coords [0 0 1 0] /ColorSpace /DeviceGray /Function 23 0 R >>"},
      {23,
       "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 1 0] "
       "/Functions [10 0 R 24 0 R] >>"},
      {24, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0.2] /C1 [0.2] >>"},
      {25, "<< /ShadingType 2 /Coords [0 0 1 0] /ColorSpace /DeviceGray /Function 24 0 R >>"},
      {26,
       "<< /ShadingType 2 /Coords [0 0 1 0] /ColorSpace /DeviceGray /Function 10 0 R "
       "/Domain [1 0] >>"},
      {27, "<< /ShadingType 2 /Coords [0 0 1 0] /ColorSpace /DeviceGray /Function 28 0 R >>"},
      {28, MeshStream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4096] "
                      "/BitsPerSample 8",
                      NoisySamples())},
  }));
  {
    auto s = f.Load(20);
    ASSERT_TRUE(s.ok());
    std::vector<Stop> stops = (*s)->Stops();
    // A straight ramp needs no stops between its ends.
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], (Stop{0, 0, 0, 0}));
    EXPECT_EQ(stops[1].offset, 1);
    EXPECT_NEAR(stops[1].r, 255.0 / 256, 1e-6) << "the last stop samples 255/256 of the domain";
  }
  {
    auto s = f.Load(21);
    std::vector<Stop> stops = (*s)->Stops();
    // A squared curve needs several straight pieces, but far fewer than one for each of the 256
    // steps.
    EXPECT_GT(stops.size(), 4u);
    EXPECT_LT(stops.size(), 64u);
    ExpectFaithful(**s, stops);
  }
  {
    // Rising to the seam at 128/255, then constant 0.2: the piece before the seam ends just
    // below 0.5 (grey 0.5), never on the second function.
    auto s = f.Load(22);
    std::vector<Stop> stops = (*s)->Stops();
    // The comparison is exact, so the seam's offset must be computed as the same quotient, 128.0 /
    // 255.
    auto seam = std::find_if(stops.begin(), stops.end(),
                             [](const Stop& st) { return st.offset == 128.0 / 255; });
    ASSERT_NE(seam, stops.end());
    // Encode stretches the first half of the domain to 0..1, so parameter 127.5/256 reaches the
    // first function as 127.5/128, about 0.996.
    EXPECT_NEAR(seam->r, 127.5 / 128, 1e-6);
    ASSERT_NE(seam + 1, stops.end());
    // The second stop at the same offset makes the jump sharp. The colour before the seam has to
    // come first, or the two sides would be swapped.
    EXPECT_EQ((seam + 1)->offset, seam->offset);
    EXPECT_NEAR((seam + 1)->r, 0.2, 1e-6);
    EXPECT_EQ(stops.back().offset, 1);
  }
  {
    auto s = f.Load(25);
    std::vector<Stop> stops = (*s)->Stops();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_NEAR(stops[0].r, 0.2, 1e-6);
    EXPECT_NEAR(stops[1].r, 0.2, 1e-6);
  }
  {
    auto s = f.Load(26);
    std::vector<Stop> stops = (*s)->Stops();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].r, 1);
    // The domain runs from 1 down to 0, so the last sample, 255/256 of the way along, falls at 1 -
    // 255/256.
    EXPECT_NEAR(stops[1].r, 1.0 / 256, 1e-6);
  }
  {
    auto s = f.Load(27);
    std::vector<Stop> stops = (*s)->Stops();
    // Noise would call for splitting at every sample, so this pins the ceiling on the number of
    // stops as well as the fact that it is reached.
    EXPECT_GT(stops.size(), 512u);
    EXPECT_LT(stops.size(), 520u);
  }
}

TEST(ShadingTest, MeshReading) {
  MeshBits bits;
  // Vertex 1: flag 0, (255, 0), RGB (255, 0, 0); vertex 2: 4-bit flag, 12-bit coordinates.
  bits.Put(0, 8).Put(255, 8).Put(128, 8).Put(255, 8).Put(0, 8).Put(0, 8).Align();
  ShadingFile f(With({
      {20, MeshStream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
                      "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 100 0 100 0 1 0 1 0 1]",
                      bits.Bytes())},
      {21, MeshStream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 12 "
                      "/BitsPerComponent 8 /BitsPerFlag 4 /Decode [0 4095 0 4095 0 1 0 1 0 1]",
                      MeshBits()
                          .Put(2, 4)
                          .Put(7, 12)
                          .Put(9, 12)
                          .Put(1, 8)
                          .Put(2, 8)
                          .Put(3, 8)
                          .Align()
                          .Put(1, 4)
                          .Put(4095, 12)
                          .Put(0, 12)
                          .Put(0, 8)
                          .Bytes())},
      {22,
       MeshStream(
           "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
           "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] "
           "/Function 11 0 R",
           MeshBits().Put(0, 24).Put(255, 8).Put(0, 24).Put(0, 8).Put(0, 24).Put(128, 8).Bytes())},
  }));
  auto s = f.Load(20);
  ASSERT_TRUE(s.ok());
  MeshReader r = (*s)->Reader({2, 0, 0, -2, 10, 300});
  auto v = r.ReadVertex();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(r.Position(), 48u) << "1 + 2 + 3 bytes";
  // With Decode 0 to 100 the stored 255 becomes 100, and the matrix gives 2 * 100 + 10. The stored
  // y of 128 becomes about 50.2 and is flipped to about 199.6.
  EXPECT_FLOAT_EQ(v->second.x, 210);
  EXPECT_NEAR(v->second.y, 300 - 2 * 128 * 100.0 / 255, 1e-3);
  EXPECT_EQ(v->second.r, 1);
  EXPECT_FALSE(r.ReadVertex().has_value());
  EXPECT_TRUE(r.AtEnd());

  auto twelve = f.Load(21);
  ASSERT_TRUE(twelve.ok());
  MeshReader r12 = (*twelve)->Reader({1, 0, 0, 1, 0, 0});
  auto w = r12.ReadVertex();
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->first, 2);
  // Decode 0 to 4095 over 12 bits leaves stored values as they are, so the coordinates compare
  // exactly.
  EXPECT_EQ(w->second.x, 7);
  EXPECT_EQ(w->second.y, 9);
  EXPECT_EQ(r12.Position(), 56u) << "52 bits padded to 56";
  EXPECT_FALSE(r12.ReadVertex().has_value()) << "a vertex short of its colour";

  auto fn = f.Load(22);
  ASSERT_TRUE(fn.ok());
  MeshReader rf = (*fn)->Reader({1, 0, 0, 1, 0, 0});
  // The lone component is a table index: stored 255 decodes to 1 and scales back to 255. The three
  // vertices fill 96 bits, so the first has just the 64 spare bits Ahead asks for and is read
  // whole, while the other two go field by field.
  EXPECT_EQ(rf.ReadVertex()->second.r, 255);
  EXPECT_EQ(rf.ReadVertex()->second.r, 0);
  EXPECT_NEAR(rf.ReadVertex()->second.r, 128, 1e-4);
  ColorTable table = (*fn)->Steps();
  // Entry i is sampled at i/256, not i/255, so the last entry stops short of the function's end:
  // 0.996 * 255 rounds to 254 and 0.498 * 255 to 127.
  EXPECT_EQ(table[255], (std::array<uint8_t, 3>{254, 127, 0})) << "255/256 of (1, 0.5, 0)";
  EXPECT_EQ(table[0], (std::array<uint8_t, 3>{0, 0, 0}));
}

// Away from the end a vertex is read whole, without a check per field: every vertex, in every
// way components become a colour, comes out where the field-by-field reads find it and in the
// colour the space itself gives, up to an incomplete one at the end.
TEST(ShadingTest, WholeVertexReadsAgreeWithFieldReads) {
  struct Case {
    const char* space;
    std::vector<float> decode;  // of the colour, low and high per component
    const char* extra;
  };
  // The cases take the reader's four ways to a colour in turn: RGB, gray, the space's own
  // conversion, and the table index. Ranges from -0.5 to 1.5 push components outside 0..1, so the
  // clamping is exercised too.
  const Case cases[] = {
      {"/DeviceRGB", {0, 1, -0.5, 1.5, 0, 1}, ""},
      {"/DeviceGray", {-0.5, 1.5}, ""},
      {"/DeviceCMYK", {0, 1, 0, 1, 0, 1, 0, 1}, ""},
      {"/DeviceRGB", {0.25, 0.75}, "/Function 11 0 R"},
  };
  // No entry is zero, so swapping b with c or dropping a term would move the points.
  const geom::Matrix m{2, 0.5, -0.25, -2, 10, 300};
  // The remainder keeps each value within 12 bits; vertex 13, component 0 gives 4303 - 4096 = 207.
  auto component = [](uint32_t i, size_t k) { return uint32_t(i * 331 + k * 77) % 4096; };
  for (const Case& c : cases) {
    const size_t n = c.decode.size() / 2;
    std::string decode;
    // to_string prints six decimals, enough to carry these decode bounds exactly, so the loader
    // parses back the floats used in the expectation.
    for (float d : c.decode) decode += " " + std::to_string(d);
    // The colour of vertex i as the space converts its components.
    auto colour = [&](const Shading& s, uint32_t i) {
      std::array<double, 8> v{};
      for (size_t k = 0; k < n; ++k) {
        const float lo = c.decode[2 * k], hi = c.decode[2 * k + 1];
        // Repeats the operations of MeshReader::Component in the same order and in single
        // precision. The results are compared for equality, so a rearranged formula could fail by
        // one rounding.
        v[k] = lo + (hi - lo) * float(component(i, k)) / 4095.0f;
      }
      if (s.HasFunction()) {
        const float lo = c.decode[0], hi = c.decode[1];
        return std::array<float, 3>{(float(v[0]) - lo) / (hi - lo) * 255, 0, 0};
      }
      const color::RGB rgb = s.Space().RGB(std::span<const double>(v.data(), n));
      return std::array<float, 3>{float(rgb[0]), float(rgb[1]), float(rgb[2])};
    };
    for (int type : {4, 5}) {
      SCOPED_TRACE(std::string(c.space) + c.extra + " type " + std::to_string(type));
      MeshBits bits;
      for (uint32_t i = 0; i < 40; ++i) {
        // Type 5 vertices carry no flag, even though the shared dictionary below sets BitsPerFlag
        // for both types.
        if (type == 4) bits.Put(i % 3, 4);
        bits.Put(i * 97 % 4096, 12).Put(i * 1013 % 4096, 12);
        for (size_t k = 0; k < n; ++k) bits.Put(component(i, k), 12);
        bits.Align();
      }
      // These 28 bits cannot complete a vertex of either type. They also leave the last whole
      // vertex fewer than 64 bits behind it, so that one is read field by field while the early
      // ones are read whole, and both paths meet in one mesh.
      bits.Put(0, 4).Put(5, 12).Put(6, 12);  // short of its colour
      ShadingFile f(With({{20, MeshStream(std::string("/ShadingType ") + std::to_string(type) +
                                              " /ColorSpace " + c.space +
                                              " /BitsPerCoordinate 12 /BitsPerComponent 12"
                                              " /BitsPerFlag 4 /VerticesPerRow 5"
                                              " /Decode [0 4095 0 4095" +
                                              decode + "] " + c.extra,
                                          bits.Bytes())}}));
      auto s = f.Load(20);
      ASSERT_TRUE(s.ok());
      // Two cursors walk the same data, each with its own position, so neither read affects the
      // other.
      MeshReader whole = (*s)->Reader(m), fields = (*s)->Reader(m);
      uint32_t read = 0;
      // For type 4 the caller must take the flag from fields first, or the coordinates would be
      // read four bits early. The expected colour comes from the lambda above, so fields only
      // skips its bits.
      auto expect_next = [&](const Vertex& v) {
        const auto [x, y] = fields.ReadCoords();
        fields.SkipColor();
        fields.ByteAlign();
        const std::array<float, 3> rgb = colour(**s, read++);
        EXPECT_EQ((std::array<float, 5>{v.x, v.y, v.r, v.g, v.b}),
                  (std::array<float, 5>{x, y, rgb[0], rgb[1], rgb[2]}));
      };
      if (type == 4) {
        while (auto v = whole.ReadVertex()) {
          EXPECT_EQ(v->first, fields.ReadFlag());
          expect_next(v->second);
          EXPECT_EQ(whole.Position(), fields.Position());
        }
      } else {
        // Five matches VerticesPerRow, and 40 vertices make eight full rows. The ninth starts on
        // the short vertex and comes back empty, which ends the loop.
        for (std::vector<Vertex> row; !(row = whole.ReadVertexRow(5)).empty();) {
          for (const Vertex& v : row) expect_next(v);
          EXPECT_EQ(whole.Position(), fields.Position());
        }
      }
      // Without the count, a reader that stopped early, or at once, would pass every comparison
      // above.
      EXPECT_EQ(read, 40u);
    }
  }
}

TEST(ShadingTest, Bounds) {
  // One Coons patch: a unit square whose edge control points bulge to (-5, ...) and (..., 9).
  MeshBits patch;
  patch.Put(0, 8);
  const int pts[12][2] = {{0, 0}, {0, 3}, {0, 6}, {0, 9}, {3, 9}, {6, 9},
                          {9, 9}, {9, 6}, {9, 3}, {9, 0}, {6, 0}, {3, 0}};
  // Each coordinate is stored one higher, except that the last point, {3, 0}, gets x 0. That point
  // alone sets the box's left edge, while the others reach from 1 to 10, hence the expected 0, 1,
  // 10, 10.
  for (const auto& p : pts)
    patch.Put(uint32_t(p[0] == 3 && p[1] == 0 ? 0 : p[0] + 1), 8).Put(uint32_t(p[1] + 1), 8);
  // Flag 0 starts a patch that shares no edge, so twelve points and four colours follow. The
  // colours must be present but have no effect on the box.
  for (int c = 0; c < 4; ++c) patch.Put(200, 8);
  ShadingFile f(With({
      {20, MeshStream("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                      "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
                      patch.Bytes())},
      {21, MeshStream("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                      "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
                      MeshBits().Put(0, 8).Put(1, 8).Put(1, 8).Bytes())},
      {22, MeshStream("/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                      "/BitsPerComponent 8 /VerticesPerRow 2 /Decode [0 255 0 255 0 1]",
                      MeshBits()
                          .Put(1, 8)
                          .Put(2, 8)
                          .Put(0, 8)
                          .Put(3, 8)
                          .Put(4, 8)
                          .Put(0, 8)
                          .Put(100, 8)
                          .Put(100, 8)
                          .Put(0, 8)  // a row short of its second vertex
                          .Bytes())},
  }));
  auto s = f.Load(20);
  ASSERT_TRUE(s.ok()) << s.error().Text();
  std::optional<geom::Rect> box = (*s)->Bounds({1, 0, 0, 1, 0, 0});
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (geom::Rect{0, 1, 10, 10}));
  // The position is there but its colour is not, so the vertex does not count and no box is
  // formed.
  EXPECT_FALSE((*f.Load(21))->Bounds({1, 0, 0, 1, 0, 0}).has_value());
  // The first row spans (1, 2) to (3, 4). The second starts at (100, 100) and then runs out of
  // data, so the box goes back to what it was before that row.
  EXPECT_EQ((*f.Load(22))->Bounds({1, 0, 0, 1, 0, 0}), (geom::Rect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tavry::pdfrender::shading
