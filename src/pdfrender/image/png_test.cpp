// PNG files read back by zlib and by libpng (through python3-pil): every file must decode to
// exactly the picture, in the colour type the picture's colours call for.
#include "pdfrender/image/png.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "pdfrender/image/png_test_util.h"
#include "pdfrender/image/png_write.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::image {
namespace {

using testing::RunCommand;
using testing::ShellQuote;

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The chunks of a PNG file, their CRCs checked, and the inflated image data.
struct Parsed {
  std::map<std::string, std::vector<uint8_t>> chunks;
  std::vector<std::string> order;
  std::vector<uint8_t> raw;  // filtered rows
  int color_type = -1, bit_depth = -1;
};

Parsed Parse(const std::vector<uint8_t>& png) {
  Parsed p;
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t len = Get32(&png[at]);
    std::string type(png.begin() + at + 4, png.begin() + at + 8);
    const uint8_t* data = &png[at + 8];
    uLong crc = crc32(0, &png[at + 4], len + 4);
    EXPECT_EQ(Get32(data + len), crc) << type;
    p.chunks[type].assign(data, data + len);
    p.order.push_back(type);
    at += 12 + len;
  }
  const auto& ihdr = p.chunks["IHDR"];
  p.bit_depth = ihdr[8];
  p.color_type = ihdr[9];
  const auto& idat = p.chunks["IDAT"];
  EXPECT_EQ(idat[0], 0x78);
  EXPECT_EQ(idat[1], 0x5e);
  p.raw.resize(64 << 20);
  uLongf size = p.raw.size();
  EXPECT_EQ(uncompress(p.raw.data(), &size, idat.data(), idat.size()), Z_OK);
  p.raw.resize(size);
  return p;
}

// RGBA bytes of the file as libpng decodes it; nothing without python3-pil.
std::optional<std::vector<uint8_t>> DecodeWithPil(const std::vector<uint8_t>& png) {
  static const bool have = RunCommand("/usr/bin/python3 -c 'import PIL'").status == 0;
  if (!have) return std::nullopt;
  const auto path = std::filesystem::temp_directory_path() /
                    fmt::format("tavry-png-{}-{}.png", getpid(), std::rand());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  auto r = RunCommand(
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' " +
      ShellQuote(path.string()));
  std::filesystem::remove(path);
  EXPECT_EQ(r.status, 0);
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// What the file must decode to: fully transparent pixels lose their colour unless a palette
// keeps them.
std::vector<uint8_t> Expected(const Pixels& p, int color_type) {
  std::vector<uint8_t> out = p.rgba;
  if (color_type == 3) return out;
  for (size_t i = 0; i < out.size(); i += 4) {
    if (out[i + 3] == 0) std::fill(&out[i], &out[i + 4], 0);
  }
  return out;
}

void ExpectRoundTrip(const Pixels& p, const Parsed& parsed, const std::vector<uint8_t>& png) {
  std::optional<Pixels> ours = DecodePngForTests(png);
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(ours->rgba, Expected(p, parsed.color_type));
  if (auto decoded = DecodeWithPil(png)) {
    EXPECT_EQ(*decoded, Expected(p, parsed.color_type));
  } else {
    GTEST_LOG_(INFO) << "python3-pil absent: decoded pixels not compared";
  }
}

Pixels Fill(int w, int h, std::array<uint8_t, 4> c) {
  Pixels p(w, h);
  for (size_t i = 0; i < p.rgba.size(); i += 4) std::copy(c.begin(), c.end(), &p.rgba[i]);
  return p;
}

struct TypeCase {
  std::string name;
  Pixels pixels;
  bool palette;
  int color_type, bit_depth;
  std::vector<uint8_t> plte, trns;  // expected, colour type 3 only; empty trns: no chunk
};

TEST(PngTest, ColourTypesAndPalettes) {
  std::vector<TypeCase> cases;
  {
    Pixels p = Fill(5, 3, {90, 90, 90, 255});
    p.rgba[4 * 7] = 200, p.rgba[4 * 7 + 1] = 200, p.rgba[4 * 7 + 2] = 200;
    std::fill(&p.rgba[0], &p.rgba[3], 17);  // a third grey
    cases.push_back({"grey", p, true, 0, 8, {}, {}});
    p.rgba[4 * 3 + 0] = 255, p.rgba[4 * 3 + 3] = 0;  // clear, and of a colour that is not grey
    cases.push_back({"grey with one clear pixel", p, true, 4, 8, {}, {}});
  }
  {
    Pixels p = Fill(9, 4, {255, 0, 0, 128});
    std::fill(&p.rgba[0], &p.rgba[4], 0);  // the unpainted top-left pixel
    cases.push_back({"stencil mask", p, true, 3, 1, {0, 0, 0, 255, 0, 0}, {0, 128}});
    cases.push_back({"stencil mask without palette", p, false, 6, 8, {}, {}});
  }
  {
    Pixels p = Fill(10, 2, {0, 0, 0, 255});
    for (int x = 1; x < 10; x += 3) std::fill(&p.rgba[4 * x], &p.rgba[4 * x + 3], 255);
    cases.push_back({"black and white", p, true, 3, 1, {0, 0, 0, 255, 255, 255}, {}});
  }
  cases.push_back({"one colour", Fill(3, 3, {1, 2, 3, 255}), true, 3, 1, {1, 2, 3}, {}});
  {
    Pixels p = Fill(4, 4, {1, 2, 3, 255});
    p.rgba[4] = 9;
    p.rgba[8] = 10;
    cases.push_back({"three colours", p, true, 2, 8, {}, {}});
    p.rgba[15] = 7;
    cases.push_back({"three colours, translucent", p, true, 6, 8, {}, {}});
  }
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> png = EncodePNG(c.pixels, c.palette);
    Parsed parsed = Parse(png);
    EXPECT_EQ(parsed.color_type, c.color_type);
    EXPECT_EQ(parsed.bit_depth, c.bit_depth);
    if (c.color_type == 3) {
      EXPECT_EQ(parsed.chunks["PLTE"], c.plte);
      EXPECT_EQ(parsed.chunks.count("tRNS"), c.trns.empty() ? 0u : 1u);
      if (!c.trns.empty()) {
        EXPECT_EQ(parsed.chunks["tRNS"], c.trns);
      }
    }
    EXPECT_EQ(parsed.order.front(), "IHDR");
    EXPECT_EQ(parsed.order.back(), "IEND");
    EXPECT_EQ(parsed.raw[0], 1) << "row 0 is filtered with Sub";
    ExpectRoundTrip(c.pixels, parsed, png);
  }
}

TEST(PngTest, OneClearPixelIsWrittenAsGreyZero) {
  Pixels p = Fill(2, 1, {50, 50, 50, 255});
  p.rgba[4] = 200, p.rgba[5] = 10, p.rgba[6] = 99, p.rgba[7] = 0;
  Parsed parsed = Parse(EncodePNG(p, false));
  ASSERT_EQ(parsed.color_type, 4);
  // Sub on row 0: 50, 255, then (0 - 50), (0 - 255).
  EXPECT_EQ(parsed.raw, (std::vector<uint8_t>{1, 50, 255, uint8_t(-50), 1}));
}

// Pictures of many strips, rows of every colour type, and widths whose 1-bit rows end in
// padding: what the strips join to decodes to the picture exactly.
TEST(PngTest, RandomPicturesOfManyStripsRoundTrip) {
  std::mt19937 rng(7);
  struct Shape {
    int w, h, colours;
    bool alpha;
  };
  for (Shape s :
       {Shape{600, 500, 256, true}, Shape{300, 1200, 256, false}, Shape{13, 200000, 2, true},
        Shape{1, 300000, 256, true}, Shape{3001, 40, 3, false}}) {
    SCOPED_TRACE(fmt::format("{}x{}", s.w, s.h));
    Pixels p(s.w, s.h);
    // Smooth runs with noise, so that every filter wins somewhere.
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x) {
        uint8_t* px = p.Row(y) + 4 * x;
        for (int c = 0; c < 3; ++c) {
          px[c] = s.colours == 256 ? uint8_t(x * (c + 1) + y * c + rng() % 3)
                                   : uint8_t(255 * ((x + y + c * (s.colours > 2)) % s.colours));
        }
        px[3] = s.alpha ? uint8_t(rng() % 4 == 0 ? 0 : 200 + x % 50) : 255;
      }
    }
    std::vector<uint8_t> png = EncodePNG(p, true);
    Parsed parsed = Parse(png);
    size_t row_bytes = parsed.color_type == 3
                           ? size_t(s.w + 7) / 8
                           : size_t(s.w) * std::map<int, size_t>{{0, 1}, {2, 3}, {4, 2}, {6, 4}}.at(
                                               parsed.color_type);
    EXPECT_GT(size_t(s.h), png::StripRows(row_bytes)) << "the picture should span strips";
    ASSERT_EQ(parsed.raw.size(), size_t(s.h) * (row_bytes + 1));
    ExpectRoundTrip(p, parsed, png);
  }
}

}  // namespace
}  // namespace tavry::pdfrender::image
