/*
 * Tests profile parsing and tag lookup, then curve reading and evaluation, 16-bit interpolation
 * and the Lab conversions. The inputs are byte strings assembled in the tests, so each refusal or
 * dropped tag can be traced to a particular size, count or signature.
 */
#include "pdfrender/color/icc/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdfrender/color/icc/curve.h"
#include "pdfrender/color/icc/profile_test_util.h"

namespace tavry::pdfrender::icc {
namespace {

using testing::Be16;
using testing::Be32;
using testing::MakeProfile;
using testing::TagEntry;

// Takes the raw fixed-point integers, in units of 1/65536: 63190 stands for 0.9642 and 65536 for
// 1. The four zero bytes fill the gap between the signature and the numbers, which Profile::Xyz
// reads from offset 8.
std::string XyzTag(int32_t x, int32_t y, int32_t z) {
  return "XYZ " + std::string(4, '\0') + Be32(static_cast<uint32_t>(x)) +
         Be32(static_cast<uint32_t>(y)) + Be32(static_cast<uint32_t>(z));
}

TEST(ProfileTest, HeaderAndTags) {
  // The D50 white; the second "wtpt" below is all zeros, so the value read back shows which
  // duplicate was kept.
  const std::string white = XyzTag(63190, 65536, 54061);
  const std::string bytes = MakeProfile({.space = "RGB "}, {{"wtpt", white},
                                                            {"wtpt", XyzTag(0, 0, 0)},
                                                            {"bad ", "x", 100000, 1},
                                                            {"long", "x", -1, 100000},
                                                            {"shrt", "XYZ 1234"}});
  base::Result<Profile> p = Profile::Parse(bytes);
  ASSERT_TRUE(p.ok()) << p.error().Text();
  EXPECT_EQ(p->device_class(), "mntr");
  EXPECT_EQ(p->space(), "RGB ");
  EXPECT_EQ(p->pcs(), "XYZ ");
  EXPECT_EQ(p->version(), 0x02100000u);
  EXPECT_EQ(p->Channels(), 3);
  EXPECT_TRUE(p->Has("wtpt"));
  EXPECT_FALSE(p->Has("bad "));
  EXPECT_FALSE(p->Has("long"));
  std::optional<std::array<double, 3>> wp = p->Xyz("wtpt");  // the first entry wins
  ASSERT_TRUE(wp.has_value());
  EXPECT_NEAR((*wp)[0], 0.9642, 1e-4);
  EXPECT_NEAR((*wp)[2], 0.8249, 1e-4);
  // The tag's 8 bytes begin with the right signature but fall short of the 20 that Xyz needs.
  EXPECT_FALSE(p->Xyz("shrt").has_value());
  EXPECT_FALSE(p->Xyz("none").has_value());

  // A declared size that ends before a tag drops that tag only; 0 means the whole data.
  const std::string cut = MakeProfile({.space = "CMYK", .declared = 150}, {{"wtpt", white}});
  // A table of one entry ends at byte 144, so a 20-byte tag placed after it runs past 150.
  base::Result<Profile> c = Profile::Parse(cut);
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(c->Has("wtpt"));
  EXPECT_EQ(c->Channels(), 4);
  ASSERT_TRUE(
      Profile::Parse(MakeProfile({.space = "GRAY", .declared = 0}, {{"wtpt", white}})).ok());
  EXPECT_TRUE(Profile::Parse(MakeProfile({.space = "GRAY", .declared = 0}, {{"wtpt", white}}))
                  ->Has("wtpt"));
  EXPECT_EQ(Profile::Parse(MakeProfile({.space = "GRAY"}, {}))->Channels(), 1);
  // Parse does not judge the data space: an unlisted one still parses, and Channels reports 0 for
  // the caller to act on.
  EXPECT_EQ(Profile::Parse(MakeProfile({.space = "6CLR"}, {}))->Channels(), 0);
}

TEST(ProfileTest, InvalidProfiles) {
  std::string no_acsp = MakeProfile({.space = "RGB "}, {});
  no_acsp.replace(36, 4, "acsq");
  std::string many = MakeProfile({.space = "RGB "}, {});
  many.replace(128, 4, Be32(101));
  // Room for all 101 entries is appended, so the table fits and only the limit of 100 tags can
  // refuse it.
  many += std::string(101 * 12, '\0');
  std::string past = MakeProfile({.space = "RGB "}, {});
  // Claims two entries where the data holds none, which puts the table past the end.
  past.replace(128, 4, Be32(2));
  // 131 bytes is one short of the header plus the tag count. The "huge" tag alone fills the size
  // limit, so the header takes the profile over it.
  const std::string cases[] = {
      "",      MakeProfile({.space = "RGB "}, {}).substr(0, 131),
      no_acsp, many,
      past,    MakeProfile({.space = "RGB "}, {{"huge", std::string(kMaxProfileBytes, 'x')}}),
  };
  for (const std::string& bytes : cases) {
    base::Result<Profile> p = Profile::Parse(bytes);
    ASSERT_FALSE(p.ok()) << bytes.size();
    EXPECT_TRUE(base::Is(p.error(), ErrInvalidProfile));
  }
}

TEST(CurveTest, ReadAndEvaluate) {
  const auto read = [](const std::string& tag) { return ReadCurve(tag); };
  const std::string curv = "curv" + std::string(4, '\0');
  auto [identity, n0] = read(curv + Be32(0));
  EXPECT_EQ(n0, 12u);
  EXPECT_FLOAT_EQ(identity.EvalFloat(0.3f), 0.3f);
  // The exponent is 8.8 fixed point: 0x02 and 0x33 give 2 + 51 / 256 = 2.19921875.
  auto [gamma, n1] = read(curv + Be32(1) + "\x02\x33");
  EXPECT_EQ(n1, 14u);
  EXPECT_DOUBLE_EQ(gamma.params[0], 2.19921875);
  EXPECT_NEAR(gamma.EvalFloat(0.5f), std::pow(0.5, 2.19921875), 1e-7);
  auto [ramp, n2] = read(curv + Be32(2) + Be16(0) + Be16(65535));
  EXPECT_EQ(n2, 16u);
  // A sampled curve rounds its input to 16 bits, so the tolerance is one 16-bit step.
  for (float x = 0; x <= 1; x += 0.001f) EXPECT_NEAR(ramp.EvalFloat(x), x, 1.0 / 65535) << x;

  // sRGB's decoding curve as parametric type 3.
  std::string para = "para" + std::string(4, '\0') + Be16(3) + Be16(0);
  for (double v : {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}) {
    // Rounding to 1/65536 shifts the parameters slightly, which is why the comparison below allows
    // 2e-4.
    para += Be32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536))));
  }
  auto [srgb, n3] = read(para);
  // 12 bytes ahead of the parameters plus five of 4 bytes each.
  EXPECT_EQ(n3, 32u);
  EXPECT_EQ(srgb.typ, 4);
  for (double x : {0.0, 0.02, 0.04045, 0.2, 0.5, 1.0}) {
    const double want = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    EXPECT_NEAR(srgb.EvalFloat(static_cast<float>(x)), want, 2e-4) << x;
  }
  EXPECT_FLOAT_EQ(srgb.EvalFloat(NAN), -1e22f);

  // In order: a tag under 12 bytes, half an exponent, one sample over the cap, three samples
  // promised but one given, an unknown function type, a type with one of its three parameters, and
  // a foreign signature. Each must report 0 bytes taken.
  for (const std::string& bad :
       {std::string("curv"), curv + Be32(1) + "\x02", curv + Be32(32768), curv + Be32(3) + Be16(0),
        "para" + std::string(4, '\0') + Be16(5) + Be16(0) + Be32(1),
        "para" + std::string(4, '\0') + Be16(1) + Be16(0) + Be32(1),
        "text" + std::string(12, '\0')}) {
    EXPECT_EQ(read(bad).second, 0u) << bad.size();
  }
}

TEST(CurveTest, Lerp16AndLab) {
  const std::vector<uint16_t> falling = {65535, 30000, 0};
  EXPECT_EQ(Lerp16(65535, falling), 0);
  EXPECT_EQ(Lerp16(0, falling), 65535);
  EXPECT_EQ(Lerp16(32768, falling), 30000);
  // The fraction is 32769 / 65536 of a fall of 35535, about -17767.54 after the rounding half is
  // added. The floor is -17768, giving 47767; truncation would give 47768.
  EXPECT_EQ(Lerp16(16384, falling), 47767);  // rounded down, not toward zero
  EXPECT_EQ(Lerp16(1234, std::vector<uint16_t>{7}), 7);
  EXPECT_EQ(Saturate16(NAN), 0);
  EXPECT_EQ(Saturate16(2), 65535);
  // 0.5 x 65535 is 32767.5, and adding the half makes exactly 32768.
  EXPECT_EQ(Saturate16(0.5), 32768);

  const std::array<double, 3> d50 = Lab2Xyz(100, 0, 0);
  EXPECT_NEAR(d50[0], 0.9642, 1e-12);
  EXPECT_NEAR(d50[1], 1, 1e-12);
  EXPECT_NEAR(d50[2], 0.8249, 1e-12);
  // The colour with lightness 5 lies wholly on the linear segment and the other two on the cube,
  // so the round trip covers both branches in each direction.
  for (const std::array<double, 3>& lab :
       {std::array<double, 3>{50, 20, -30}, {5, -3, 4}, {90, 0, 80}}) {
    const std::array<double, 3> xyz = Lab2Xyz(lab[0], lab[1], lab[2]);
    const std::array<double, 3> back = Xyz2Lab(xyz[0], xyz[1], xyz[2]);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(back[i], lab[i], 1e-3) << lab[0] << " " << i;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::icc
