/*
 * Pins the document colours to exact bytes and checks that the gamut limit, the scale and the
 * solver agree with one another.
 */
#include "theme/colour.h"

#include <gtest/gtest.h>

#include "fmt/format.h"

namespace tavry::theme {
namespace {

// A change to the matrices, the curve, the rounding or the table that moves a channel by even one
// step fails here.
TEST(DocColorTest, Table) {
  const struct {
    const char* token;
    const char* hex;
    double alpha;
  } cases[] = {
      {"link", "1c50a7", 1},     {"dim", "4c596e", 1},
      {"faint", "7b879a", 1},    {"comment", "6c727e", 1},
      {"keyword", "6d389e", 1},  {"string", "176020", 1},
      {"number", "8a4b00", 1},   {"fn", "005a9d", 1},
      {"type", "6d5000", 1},     {"property", "005f63", 1},
      {"var", "a12f2f", 1},      {"op", "636975", 1},
      {"elev2", "e5eaf2", 1},    {"codebg", "ecf0f7", 1},
      {"border", "000000", 0.1}, {"borderStrong", "000000", 0.16},
      {"line", "346ecd", 0.55},  {"accent", "346ecd", 1},
      {"onAccent", "fafcff", 1},
  };
  for (const auto& c : cases) {
    auto got = DocColor(c.token);
    ASSERT_TRUE(got.has_value()) << c.token;
    EXPECT_EQ(fmt::format("{:02x}{:02x}{:02x}", got->rgb.r, got->rgb.g, got->rgb.b), c.hex)
        << c.token;
    EXPECT_EQ(got->alpha, c.alpha) << c.token;
  }
  // "Link" differs from a known token only in case, so it checks that lookup is case-sensitive.
  for (const char* unknown : {"Link", "", "paper"}) EXPECT_FALSE(DocColor(unknown)) << unknown;
}

TEST(ColourTest, GamutAndScale) {
  EXPECT_EQ(ScaleFor({}, 260), 1);
  // A factor of 1 means that the accent pair already fits at hue 260.
  EXPECT_EQ(ScaleFor({{0.603, 0.216}, {0.513, 0.18}}, 260), 1);
  double max = MaxChroma(0.48, 60);
  EXPECT_LT(max, 0.12);
  // The second tone has chroma 0 and must not affect the factor.
  EXPECT_LT(ScaleFor({{0.48, 0.12}, {0.5, 0}}, 60), 1);
  // Chroma 0.5 is far above the limit, so clipping must give the same bytes as asking for the
  // limit itself.
  EXPECT_EQ(Solve(0.48, 0.5, 60), Solve(0.48, max, 60));
  EXPECT_EQ(Solve(0, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(Solve(1, 0, 0), (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace tavry::theme
