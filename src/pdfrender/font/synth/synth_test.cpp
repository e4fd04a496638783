/*
 * Pins down the bytes of a page font from the inside out: charstring numbers, a glyph's
 * charstring, the CFF table, the OpenType file around it and the WOFF wrapping. Expected values
 * are mostly literal bytes or fields read at fixed offsets, so a change of layout in the encoders
 * shifts the offsets here as well. The atlas test changes the outline of one shared source between
 * calls and relies on the atlas keeping its first answer for each glyph id. The last test undoes
 * the WOFF step and compares the result with the OpenType file it came from.
 */
#include "pdfrender/font/synth/synth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "pdfrender/font/synth/synth_test_util.h"

namespace tavry::pdfrender::font::synth {
namespace {

using ::testing::ElementsAreArray;

// The cast through uint8_t matters where char is signed: 0x8b would otherwise become -117 and not
// match 139.
std::vector<int> Bytes(std::string_view s) {
  std::vector<int> out;
  for (char c : s) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// Reads n big-endian bytes, n being at most 4 for the result to hold them. The caller keeps at + n
// inside b, as the indexing is unchecked.
uint32_t Be(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; k++) v = v << 8 | static_cast<uint8_t>(b[at + k]);
  return v;
}

// A source whose every glyph is one outline, set as the test goes.
struct Source : testing::PathSource {
  geom::Path path;
  // The id is ignored, so distinct ids stand for distinct atlas entries even while the path stays
  // the same.
  geom::Path Outline(int64_t) const override { return path; }
};

// Corners are in ems, and the fourth edge comes from the close rather than from a line.
geom::Path Rect(double x0, double y0, double x1, double y1) {
  geom::Path p;
  p.verbs = {display::Verb::kMove, display::Verb::kLine, display::Verb::kLine, display::Verb::kLine,
             display::Verb::kClose};
  p.pts = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return p;
}

TEST(Synth, CharstringNumbers) {
  struct Case {
    double v;
    std::vector<int> bytes;
  };
  // The values sit on both sides of each change of form: one byte up to 107, two up to 1131, three
  // for other 16-bit integers, five for fractions. In the two-byte form 1131 is (250 - 247) * 256
  // + 255 + 108.
  const Case cases[] = {
      {0, {139}},
      {107, {246}},
      {108, {247, 0}},
      {1131, {250, 255}},
      {-108, {251, 0}},
      {-1131, {254, 255}},
      {1132, {28, 4, 108}},
      {-32768, {28, 128, 0}},
      {0.5, {255, 0, 0, 128, 0}},
      {-32767.5, {255, 0x80, 0, 0x80, 0}},
      {1.0 / 65536, {255, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(AppendNum(out, c.v)) << c.v;
    EXPECT_THAT(Bytes(out), ElementsAreArray(c.bytes)) << c.v;
  }
  // 16.16 ends at 32768: integers past 16 bits and fractions past it cannot be written.
  for (double bad : {32768.5, 40000.0, -40000.25, 1e9, std::nan("")}) {
    std::string out;
    // A refused number must leave nothing behind, or the charstring would hold a stray operand.
    EXPECT_FALSE(AppendNum(out, bad)) << bad;
    EXPECT_TRUE(out.empty());
  }
}

TEST(Synth, UnitsAndCarriers) {
  Source s;
  struct Case {
    std::optional<std::pair<int, bool>> units;
    int upm;
  };
  // Quadratic units are multiplied by six while the result fits: 2048 * 6 = 12288, but 4096 * 6 =
  // 24576 exceeds the 16384 a font may declare, so 4096 stays. Units outside 16 to 16384, or none,
  // give 1000.
  const Case cases[] = {{{{1000, false}}, 1000}, {{{2048, true}}, 12288}, {{{1000, true}}, 6000},
                        {{{4096, true}}, 4096},  {{{8, false}}, 1000},    {{{20000, false}}, 1000},
                        {std::nullopt, 1000}};
  for (const Case& c : cases) {
    s.units = c.units;
    EXPECT_EQ(UPM(s), c.upm);
  }
  // The carriers run from 0xE000 to 0xF8FF, which is 6400 codes. Glyph 6400 therefore starts again
  // at the first code, in the next shard.
  EXPECT_EQ(Carrier(6400), 0xE000u);
  EXPECT_EQ(Shard(6400), 1);
  EXPECT_EQ(Carrier(6399), 0xF8FFu);
  EXPECT_EQ(Shard(6399), 0);
}

TEST(Synth, AtlasEncodesOnce) {
  auto s = std::make_shared<Source>();
  s->units = {{1000, false}};
  s->path = Rect(0.1, 0, 0.6, 0.7);
  Atlas atlas;
  std::shared_ptr<const Encoded> e = atlas.Glyph(s, 3);
  ASSERT_TRUE(e->ok);
  EXPECT_FALSE(e->empty);
  EXPECT_NEAR(e->bounds.x0, 100, 1e-9);
  EXPECT_NEAR(e->bounds.y1, 700, 1e-9);
  EXPECT_EQ(e->advance, 600);
  // The charstring opens with the advance, then the first move's dx and dy and the move operator.
  // The advance is the right edge of the box, 0.6 * 1000.
  std::string start;
  AppendNum(start, 600);
  AppendNum(start, 100);
  AppendNum(start, 0);
  start += '\x15';
  EXPECT_EQ(e->chars.substr(0, start.size()), start);
  EXPECT_EQ(e->chars.back(), '\x0e');
  // Another outline under the same key is not asked for.
  s->path = Rect(0, 0, 0.2, 0.2);
  // This compares pointers, so the very object encoded first has to come back.
  EXPECT_EQ(atlas.Glyph(s, 3), e);

  struct Case {
    const char* name;
    geom::Path path;
    bool ok, empty;
    int advance;
  };
  geom::Path half;
  half.verbs = {display::Verb::kMove};
  // At 1000 units per em this point lies half of 1/65536 of a unit from the origin.
  half.pts = {{0.5 / 65536 / 1000, 0}};
  // The advance is the box's right edge rounded up and not below zero, hence 0 for the negative
  // box and 1 for the tiny one. 70 ems are 70000 units and 40.0001 ems are 40000.1, neither of
  // which a charstring number can hold. No verbs at all is a success with an empty result.
  const Case cases[] = {
      {"negative", Rect(-0.5, 0, -0.1, 0.5), true, false, 0},
      {"no verbs", {}, true, true, 0},
      {"too wide", Rect(0, 0, 70, 1), false, false, 0},
      {"past 16.16", Rect(0, 0, 0.5, 40.0001), false, false, 0},
      {"half a step", half, true, false, 1},
  };
  // Every case has an id of its own, since a repeated id would return the glyph of an earlier
  // case.
  for (size_t i = 0; i < std::size(cases); i++) {
    s->path = cases[i].path;
    std::shared_ptr<const Encoded> got = atlas.Glyph(s, 100 + static_cast<int64_t>(i));
    EXPECT_EQ(got->ok, cases[i].ok) << cases[i].name;
    EXPECT_EQ(got->empty, cases[i].empty) << cases[i].name;
    EXPECT_EQ(got->chars.empty(), !cases[i].ok || cases[i].empty) << cases[i].name;
    if (got->ok && !got->empty) {
      EXPECT_EQ(got->advance, cases[i].advance) << cases[i].name;
    }
  }
  // A path that starts with a line moves to the origin first, for the width may lead a move
  // only.
  geom::Path line;
  line.verbs = {display::Verb::kLine};
  line.pts = {{0.002, 0.003}};
  s->path = line;
  // In order: width 2, a move by 0 0 (21), a line by 2 3 (5), and the end (14). An operand v in
  // the one-byte form is 139 + v.
  EXPECT_THAT(Bytes(atlas.Glyph(s, 105)->chars),
              ElementsAreArray({139 + 2, 139, 139, 21, 139 + 2, 139 + 3, 5, 14}));
  // The move rounds to 1/65536: its dx is 16.16 one.
  s->path = half;
  // Id 104 was the loop's last case, made from this same path, so the glyph read here is the one
  // kept then.
  EXPECT_THAT(Bytes(atlas.Glyph(s, 104)->chars),
              ElementsAreArray({139 + 1, 255, 0, 0, 0, 1, 139, 21, 14}));
}

TEST(Synth, CFFLayout) {
  const std::string empty = CFF({}, 1000);
  const std::string top = empty.substr(10, empty.size() - 10 - 16);
  // Four header bytes and a six-byte Name INDEX put the Top DICT INDEX at offset 10.
  EXPECT_THAT(Bytes(empty.substr(0, 10)), ElementsAreArray({1, 0, 4, 4, 0, 1, 1, 1, 2, 0x46}));
  // Even without glyphs there is one charstring, .notdef. The last four bytes are a Private DICT
  // setting the nominal and default widths to zero, which lets a charstring lead with its plain
  // advance.
  EXPECT_THAT(Bytes(empty.substr(empty.size() - 16)),
              ElementsAreArray({0, 0, 0, 0, 0, 0, 1, 1, 1, 3, 0x8b, 0x0e, 0x8b, 0x15, 0x8b, 0x14}));

  const Glyph one[] = {{0xE001, "\x8b\x0e", 0}};
  const std::string cff = CFF(one, 1000);
  // The end offset 0x18 is 24 and offsets count from 1, so the DICT is 23 bytes long. The String
  // INDEX then begins at 10 + 5 + 23 = 38, the offset used next.
  EXPECT_THAT(Bytes(cff.substr(10, 5)), ElementsAreArray({0, 1, 1, 1, 0x18}));
  EXPECT_THAT(Bytes(cff.substr(38, 7)), ElementsAreArray({0, 1, 1, 1, 3, 0x67, 0x31}));
  // The charset follows the seven-byte String INDEX and a two-byte empty INDEX: 38 + 7 + 2 = 47.
  // Its first name is 0x187 = 391, the first id after the standard strings.
  EXPECT_THAT(Bytes(cff.substr(47, 5)), ElementsAreArray({2, 1, 0x87, 0, 0}));
  EXPECT_THAT(Bytes(cff.substr(52, 4)), ElementsAreArray({0, 2, 1, 1}));
  // Other units per em start the Top DICT with the font matrix.
  const std::string scaled = CFF(one, 2048);
  // Offset 15 is the first byte of DICT data. The half bytes after 0x1e spell 0.00048828125, which
  // is 1/2048, with a as the point and f as the end.
  EXPECT_THAT(Bytes(scaled.substr(15, 8)),
              ElementsAreArray({0x1e, 0x0a, 0x00, 0x04, 0x88, 0x28, 0x12, 0x5f}));

  struct Real {
    double v;
    std::vector<int> bytes;
  };
  // Reals keep ten significant digits: 1/12288 is written 8.138020833e-05. Among the half bytes c
  // is a negative exponent and e a minus sign, and a second f fills up an odd count.
  const Real reals[] = {{1.0 / 6000, {0x1e, 0x0a, 0x00, 0x01, 0x66, 0x66, 0x66, 0x66, 0x7f}},
                        {1.0 / 12288, {0x1e, 0x8a, 0x13, 0x80, 0x20, 0x83, 0x3c, 0x05, 0xff}},
                        {0, {0x1e, 0x0f}},
                        {-2.5, {0x1e, 0xe2, 0xa5, 0xff}}};
  for (const Real& r : reals) {
    std::string out;
    AppendDictReal(out, r.v);
    EXPECT_THAT(Bytes(out), ElementsAreArray(r.bytes)) << r.v;
  }
  struct Int {
    int64_t v;
    std::vector<int> bytes;
  };
  const Int ints[] = {{0, {139}}, {32768, {29, 0, 0, 128, 0}}, {-32768, {28, 128, 0}}};
  for (const Int& i : ints) {
    std::string out;
    AppendDictInt(out, i.v);
    EXPECT_THAT(Bytes(out), ElementsAreArray(i.bytes)) << i.v;
  }
  // Data reaching 255 bytes takes two-byte offsets.
  std::string index;
  // Offsets in an INDEX start at 1, so 255 bytes of data end at offset 256, one too many for a
  // single byte.
  const std::string big[] = {std::string(255, 'x')};
  AppendIndex(index, big);
  EXPECT_THAT(Bytes(index.substr(0, 7)), ElementsAreArray({0, 1, 2, 0, 1, 1, 0}));
}

// The table `tag` of an OpenType file, found through its directory.
std::string_view Table(std::string_view otf, std::string_view tag) {
  // The returned view points into otf and must not outlive it. A missing tag gives an empty view.
  const uint32_t n = Be(otf, 4, 2);
  for (uint32_t i = 0; i < n; i++) {
    if (otf.substr(12 + 16 * i, 4) == tag) {
      return otf.substr(Be(otf, 12 + 16 * i + 8, 4), Be(otf, 12 + 16 * i + 12, 4));
    }
  }
  return {};
}

TEST(Synth, OpenTypeTables) {
  // Codes 5 and 6 are adjacent and 9 stands apart, so cmap needs two segments plus the closing
  // one.
  const Glyph glyphs[] = {
      {0xE005, "\x8b\x0e", 10}, {0xE006, "\x8b\x0e", 20}, {0xE009, "\x8b\x0e", 30}};
  const geom::Rect bounds[] = {{0, -300, 10, 100}, {0, 0, 0, 0}, {-5.5, 0, 30, 900}};
  const std::string otf = OTF(1000, glyphs, bounds, 0, 0);
  EXPECT_EQ(otf.substr(0, 4), "OTTO");
  // For nine tables the search fields come from the largest power of two, 8: 8 * 16 = 128, log2 of
  // 8 = 3, and 9 * 16 - 128 = 16.
  EXPECT_THAT(Bytes(otf.substr(4, 8)), ElementsAreArray({0, 9, 0, 128, 0, 3, 0, 16}));
  EXPECT_EQ(otf.substr(12, 4), "CFF ");
  // Table data starts right after the directory: 12 + 9 * 16 = 156.
  EXPECT_EQ(Be(otf, 12 + 8, 4), 156u);

  const std::string_view cmap = Table(otf, "cmap");
  EXPECT_EQ(Be(cmap, 12 + 6, 2), 6u);  // segCountX2
  EXPECT_EQ(Be(cmap, 12 + 8, 2), 4u);
  EXPECT_EQ(Be(cmap, 12 + 10, 2), 1u);
  EXPECT_EQ(Be(cmap, 12 + 12, 2), 2u);
  // The arrays hold three two-byte entries each, and two bytes of padding separate the end codes
  // from the start codes.
  const size_t ends = 12 + 14, starts = ends + 6 + 2, deltas = starts + 6;
  EXPECT_EQ(Be(cmap, ends, 2), 0xE006u);
  EXPECT_EQ(Be(cmap, ends + 2, 2), 0xE009u);
  EXPECT_EQ(Be(cmap, starts, 2), 0xE005u);
  // Code plus delta, modulo 65536, is the glyph index. Index 0 is .notdef, so 0xE005 maps to 1 and
  // 0xE009 to 3.
  EXPECT_EQ(Be(cmap, deltas, 2), (1u - 0xE005u) & 0xFFFF);
  EXPECT_EQ(Be(cmap, deltas + 2, 2), (3u - 0xE009u) & 0xFFFF);

  const std::string_view head = Table(otf, "head");
  // The box is rounded outwards: -5.5 becomes -6, so no ink falls outside it.
  EXPECT_EQ(static_cast<int16_t>(Be(head, 36, 2)), -6);  // xMin
  EXPECT_EQ(static_cast<int16_t>(Be(head, 38, 2)), -300);
  EXPECT_EQ(static_cast<int16_t>(Be(head, 42, 2)), 900);
  const std::string_view os2 = Table(otf, "OS/2");
  EXPECT_EQ(Be(os2, 26, 2), 50u);
  EXPECT_EQ(Be(os2, 28, 2), 250u);
  EXPECT_EQ(static_cast<int16_t>(Be(os2, 68, 2)), 800);
  EXPECT_EQ(static_cast<int16_t>(Be(os2, 70, 2)), -200);
  EXPECT_EQ(Be(os2, 74, 2), 900u);  // the box's top above the ascender
  EXPECT_EQ(Be(os2, 76, 2), 300u);
  EXPECT_EQ(Table(otf, "name").size(), 122u);
  // The ascender scales with the em: 0.8 * 6000. The temporary font lives until the statement
  // ends, so the view into it holds.
  EXPECT_EQ(Be(Table(OTF(6000, {}, {}, 0, 0), "OS/2"), 68, 2), 4800u);

  // The whole file sums to the magic number.
  uint32_t sum = 0;
  // The sum wraps modulo 2^32 just as table checksums do.
  for (size_t i = 0; i < otf.size(); i += 4) sum += Be(otf, i, 4);
  EXPECT_EQ(otf.size() % 4, 0u);
  EXPECT_EQ(sum, 0xB1B0AFBAu);
}

TEST(Synth, WOFFRoundTrip) {
  std::vector<Glyph> glyphs;
  // Forty glyphs take hmtx past the size at which compression is tried, while name stays below it,
  // so both ways of storing a table are covered.
  for (int i = 0; i < 40; i++) glyphs.push_back({0xE000u + i, "\x8b\x8b\x8b\x15\x0e", 500});
  const std::string otf = OTF(1000, glyphs, {}, 0, 0);
  const std::string woff = WOFF(otf);
  EXPECT_EQ(woff.substr(0, 8), "wOFFOTTO");
  EXPECT_EQ(Be(woff, 8, 4), woff.size());
  EXPECT_EQ(Be(woff, 16, 4), otf.size());
  const uint32_t n = Be(woff, 12, 2);
  // WOFF does not carry the OpenType directory, so it is taken from the original. Only the table
  // data after it is rebuilt.
  std::string back(otf.substr(0, 12 + 16 * n));
  bool hmtx_compressed = false, name_stored = false;
  for (uint32_t i = 0; i < n; i++) {
    const size_t e = 44 + 20 * i;
    const std::string tag = woff.substr(e, 4);
    const uint32_t off = Be(woff, e + 4, 4), comp = Be(woff, e + 8, 4), orig = Be(woff, e + 12, 4);
    std::string data(orig, '\0');
    // A compressed length equal to the original one marks a table stored as it is.
    if (comp < orig) {
      // On entry len is the room in data; on return it is the size written.
      uLongf len = orig;
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(data.data()), &len,
                           reinterpret_cast<const Bytef*>(woff.data() + off), comp),
                Z_OK);
      ASSERT_EQ(len, orig);
    } else {
      data = woff.substr(off, comp);
    }
    hmtx_compressed |= tag == "hmtx" && comp < orig;
    name_stored |= tag == "name" && comp == orig;
    back += data;
    // OpenType pads tables to four bytes, so a 122-byte table takes 124.
    back.resize((back.size() + 3) / 4 * 4, '\0');
  }
  EXPECT_TRUE(hmtx_compressed);
  EXPECT_TRUE(name_stored);
  EXPECT_EQ(back, otf);
}

}  // namespace
}  // namespace tavry::pdfrender::font::synth
