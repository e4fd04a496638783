#include "pdfrender/ccitt/ccitt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::ccitt {
namespace {

using pdfrender::testing::HaveTool;
using pdfrender::testing::RunCommand;

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(CcittTest, SizesOutsideTheRangeGiveNothing) {
  const std::vector<uint8_t> data = Bytes({0xFF});
  for (auto [cols, rows] : std::vector<std::pair<int64_t, int64_t>>{
           {1728, 0}, {0, 1}, {65536, 1}, {1, 65536}, {-1, 5}}) {
    EXPECT_FALSE(Decode(data, {.columns = cols, .rows = rows}).has_value()) << cols << "x" << rows;
  }
  EXPECT_TRUE(Decode(data, {.columns = 65535, .rows = 65535}).has_value());
}

// Hand-coded rows of 8 pixels in T.6: V0 codes (1) copy the all-white reference; horizontal mode
// 001 + white run 2 (0111) + black run 3 (10) paints pixels 2..4.
TEST(CcittTest, GroupFourRowsByHand) {
  // Row 1: 001 0111 10, then V0 to close: 1; row 2: V0 V0 V0 copies row 1 (b1 = 2, 5, 8).
  // Bits: 001 0111 10 1 | 1 1 1  -> 0010 1111 0111 1000 (pad)
  auto rows = Decode(Bytes({0x2F, 0x78}), {.k = -1, .columns = 8, .rows = 2});
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], 0b11000111);
  EXPECT_EQ((*rows)[1], 0b11000111);

  auto inverted =
      Decode(Bytes({0x2F, 0x78}), {.k = -1, .black_is1 = true, .columns = 8, .rows = 2});
  ASSERT_TRUE(inverted.has_value());
  // The reference row stays uninverted, so row 2 still copies row 1.
  EXPECT_EQ(*inverted, Bytes({0b00111000, 0b00111000}));
}

TEST(CcittTest, EndOfBlockAndAlignment) {
  // The two rows above, then an end-of-facsimile-block: asked for ten rows, the block's second
  // end-of-line code ends one more row, which stays white.
  const std::vector<uint8_t> eofb = Bytes({0x2F, 0x78, 0x00, 0x80, 0x08});
  auto rows = Decode(eofb, {.k = -1, .columns = 8, .rows = 10});
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(*rows, Bytes({0b11000111, 0b11000111, 0xFF}));
  // Rows that are not byte-aligned: the first padding bit that is not zero switches alignment off
  // and the rest decodes as without it.
  auto aligned = Decode(eofb, {.k = -1, .encoded_byte_align = true, .columns = 8, .rows = 10});
  ASSERT_TRUE(aligned.has_value());
  EXPECT_EQ(*aligned, *rows);
}

TEST(CcittTest, DamagedAndShortData) {
  // An all-white T.6 row is one V0 code; data that ends gives no more rows than it holds.
  // Both count as damaged: the picture is short of what it asked for.
  bool damaged = false;
  auto white = Decode(Bytes({0x80}), {.k = -1, .columns = 16, .rows = 100}, &damaged);
  ASSERT_TRUE(white.has_value());
  EXPECT_EQ(*white, Bytes({0xFF, 0xFF}));
  EXPECT_TRUE(damaged);
  EXPECT_EQ(Decode(Bytes({0x80}), {.k = -1, .columns = 16, .rows = 1}, &damaged), white);
  EXPECT_FALSE(damaged);
  // One-dimensional: a white run of 2 (0111) then a bad black code (all zeros): the row ends
  // white after what was painted, and the zeros up to the next 1 are skipped.
  auto bad = Decode(Bytes({0x70, 0x01, 0xB0}), {.k = 0, .columns = 8, .rows = 1}, &damaged);
  ASSERT_TRUE(bad.has_value());
  ASSERT_GE(bad->size(), 1u);
  EXPECT_EQ((*bad)[0], 0xFF);
  EXPECT_TRUE(damaged);
}

// Rows coded by libtiff (through python3-pil) in every scheme decode to libtiff's own pixels.
// The TIFF is stored black-is-zero, so its coded white is the image's black: the wanted rows are
// libtiff's pixels inverted.
TEST(CcittOracleTest, EqualsLibtiff) {
  if (!HaveTool("/usr/bin/python3") || RunCommand("/usr/bin/python3 -c 'import PIL'").status != 0) {
    GTEST_SKIP() << "python3-pil is not installed";
  }
  const std::string script = R"PY(
import io, json
from PIL import Image, ImageDraw, TiffImagePlugin
im = Image.new('1', (613, 97), 1)
d = ImageDraw.Draw(im)
d.ellipse((10, 5, 600, 90), outline=0, width=3)
d.rectangle((100, 30, 140, 70), fill=0)
for x in range(0, 613, 7): d.line((x, 0, x + 40, 96), fill=0)
d.text((200, 40), "Tavry fax 0123", fill=0)
out = []
for name, comp, opts, k, align in [("G4", "group4", None, -1, False), ("MH", "group3", 0, 0, False),
                                   ("2D", "group3", 1, 4, False), ("2D aligned", "group3", 5, 4, True)]:
    b = io.BytesIO()
    info = TiffImagePlugin.ImageFileDirectory_v2()
    if opts is not None: info[292] = opts
    im.save(b, 'TIFF', compression=comp, tiffinfo=info)
    raw = b.getvalue()
    t = Image.open(io.BytesIO(raw))
    off, n = t.tag_v2[273][0], t.tag_v2[279][0]
    out.append({"name": name, "k": k, "align": align, "data": raw[off:off + n].hex(),
                "want": bytes(255 - v for v in t.tobytes()).hex()})
print(json.dumps({"w": 613, "h": 97, "cases": out}))
)PY";
  auto r = RunCommand("/usr/bin/python3 -c " + pdfrender::testing::ShellQuote(script));
  ASSERT_EQ(r.status, 0);
  auto j = nlohmann::json::parse(r.out);
  auto unhex = [](const std::string& h) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
      v.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return v;
  };
  for (const auto& c : j["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<uint8_t> data = unhex(c["data"]);
    std::vector<uint8_t> want = unhex(c["want"]);
    // Aligned rows are only found again with the end-of-line codes they were written with: the
    // fill bits end where the code ends, not where the row does.
    for (bool eol : {false, true}) {
      if (c["align"].get<bool>() && !eol) continue;
      bool damaged = true;
      auto got = Decode(data,
                        {.k = c["k"],
                         .end_of_line = eol,
                         .encoded_byte_align = c["align"],
                         .columns = j["w"],
                         .rows = j["h"]},
                        &damaged);
      ASSERT_TRUE(got.has_value());
      EXPECT_FALSE(damaged) << "EndOfLine " << eol;
      ASSERT_EQ(got->size(), want.size()) << "EndOfLine " << eol;
      auto diff = std::mismatch(got->begin(), got->end(), want.begin());
      EXPECT_TRUE(diff.first == got->end()) << "EndOfLine " << eol << ": first difference in row "
                                            << (diff.first - got->begin()) / 77;
    }
  }
}

}  // namespace
}  // namespace tavry::pdfrender::ccitt
