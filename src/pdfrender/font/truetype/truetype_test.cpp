/*
 * Builds small sfnt fonts in memory, parses them and compares the result with values worked out by
 * hand. A test describes a font as an SfntSpec, or edits its raw tables or finished bytes to get
 * damage a spec cannot express. Most fonts go through MustParse, which keeps their bytes alive for
 * the returned Font; tests that expect an error, or want a face at a given offset, call Parse or
 * ParseAt on bytes they hold themselves. The expectations then read outlines, boxes, advances,
 * names and raw tables from the parsed font.
 */
#include "pdfrender/font/truetype/truetype.h"

#include <gtest/gtest.h>

#include <memory>

#include "pdfrender/font/truetype/sfnt_test_util.h"

namespace tavry::pdfrender::font::truetype {
namespace {

using font::testing::Be;
using font::testing::BuildSfnt;
using font::testing::Component;
using font::testing::SfntSpec;
using font::testing::SimpleGlyph;

// Four on-curve corners and no repeated start point, so each drawn copy counts as four points in
// the size checks below.
const std::vector<font::testing::Point> kSquare = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};

// Glyph 0 is empty and glyph 1 is the square. Its left side bearing of 0 equals the square's left
// edge, so the outline is not shifted.
SfntSpec TwoGlyphs() {
  SfntSpec s;
  s.glyphs = {{}, SimpleGlyph({kSquare})};
  s.metrics = {{500, 0}, {600, 0}};
  return s;
}

Component Comp(uint16_t glyph, int dx = 0, int dy = 0, uint16_t flags = 0,
               std::vector<int> scale = {}) {
  return {glyph, dx, dy, flags, std::move(scale)};
}

// The font views its bytes, so each parsed test font keeps them here.
Font MustParse(std::vector<uint8_t> bytes) {
  // Static, so the bytes outlive the call and the test that made them; the pointers keep each
  // vector at its address while the list grows.
  static std::vector<std::unique_ptr<std::vector<uint8_t>>> kept;
  kept.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
  base::Result<Font> f = Parse(*kept.back());
  // Records the failure but does not stop the test: the caller goes on with an empty Font.
  if (!f.ok()) ADD_FAILURE() << f.error().Text();
  return f.ok() ? std::move(*f) : Font();
}

TEST(TrueTypeTest, SignaturesAndRefusals) {
  SfntSpec otto;
  otto.version = "OTTO";
  otto.extra["CFF "] = {1, 0, 4, 2};
  std::vector<uint8_t> cff_face = BuildSfnt(otto);
  EXPECT_TRUE(base::Is(Parse(cff_face).error(), ErrCFFOutlines));
  EXPECT_EQ(Parse(cff_face).error().Text(), "truetype: OpenType font with CFF outlines");
  // ParseAt accepts the face that Parse refuses, so a caller can still reach its tables.
  base::Result<Font> at = ParseAt(cff_face, 0);
  ASSERT_TRUE(at.ok());
  EXPECT_FALSE(at->HasGlyf());
  ASSERT_TRUE(at->Table("CFF ").has_value());
  EXPECT_EQ(at->Table("CFF ")->size(), 4u);

  std::map<std::string, std::vector<uint8_t>> tables = font::testing::Tables(TwoGlyphs());
  tables.erase("glyf");
  tables["CFF "] = {1, 0, 4, 2};
  // The length is explicit because the signature starts with a zero byte, where a plain C string
  // would end.
  std::string sfnt("\0\1\0\0", 4);
  std::vector<uint8_t> cff_sfnt = font::testing::BuildFromTables(sfnt, tables);
  // The signature says TrueType here, so the refusal comes from 'CFF ' being present without
  // 'glyf'.
  EXPECT_TRUE(base::Is(Parse(cff_sfnt).error(), ErrCFFOutlines));
  tables.erase("CFF ");
  Font bare = MustParse(font::testing::BuildFromTables(sfnt, tables));
  EXPECT_TRUE(bare.Outline(1).verbs.empty());

  // A signature with nothing after it, an unknown signature, and a collection announcing one face
  // whose four-byte offset is cut after two bytes.
  for (const std::vector<uint8_t>& bad :
       {std::vector<uint8_t>{0, 1, 0, 0}, std::vector<uint8_t>(40, 'x'),
        std::vector<uint8_t>{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}}) {
    EXPECT_EQ(Parse(bad).error().Text(), "truetype: not a TrueType font");
  }
  EXPECT_FALSE(ParseAt(cff_face, -1).ok());
  // The offset lies inside the data, but the four bytes left hold no more than a signature.
  EXPECT_FALSE(ParseAt(cff_face, static_cast<int64_t>(cff_face.size()) - 4).ok());
}

TEST(TrueTypeTest, CollectionFaces) {
  std::vector<SfntSpec> faces(3, TwoGlyphs());
  faces[0].units_per_em = 1000;
  faces[1].units_per_em = 2000;
  faces[2].units_per_em = 2048;
  std::vector<uint8_t> ttc = font::testing::BuildCollection(faces);
  EXPECT_EQ(MustParse(ttc).units_per_em, 1000);
  // The face offsets follow a 12-byte collection header, four bytes each, so the third is at 12 +
  // 2 * 4 = 20, big-endian.
  uint32_t third = static_cast<uint32_t>(ttc[20] << 24 | ttc[21] << 16 | ttc[22] << 8 | ttc[23]);
  base::Result<Font> f = ParseAt(ttc, third);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->units_per_em, 2048);
  EXPECT_EQ(f->Outline(1).pts.size(), 4u);
}

TEST(TrueTypeTest, HeadMaxpAndTableBounds) {
  SfntSpec s = TwoGlyphs();
  // One value on each side of the 16 to 16384 range that the format allows; both fall back to
  // 1000.
  for (int upm : {8, 20000}) {
    s.units_per_em = upm;
    EXPECT_EQ(MustParse(BuildSfnt(s)).units_per_em, 1000) << upm;
  }
  std::map<std::string, std::vector<uint8_t>> tables = font::testing::Tables(TwoGlyphs());
  std::string sfnt("\0\1\0\0", 4);
  // A whole 'head' has 54 bytes. One byte short, it is ignored altogether and the defaults stand.
  tables["head"].resize(53);
  Font short_head = MustParse(font::testing::BuildFromTables(sfnt, tables));
  EXPECT_EQ(short_head.units_per_em, 1000);
  EXPECT_EQ(short_head.bbox, geom::Rect{});

  // 'loca' of 2 bytes leaves maxp's count; a longer one caps it; no maxp: 'loca' alone.
  tables = font::testing::Tables(TwoGlyphs());
  tables["maxp"] = Be().U32(0x5000).U16(300).b;
  // 404 bytes are 101 long offsets. A glyph needs its own offset and the next one, so they
  // describe 100 glyphs.
  tables["loca"] = std::vector<uint8_t>(404, 0);
  EXPECT_EQ(MustParse(font::testing::BuildFromTables(sfnt, tables)).num_glyphs, 100);
  tables.erase("maxp");
  EXPECT_EQ(MustParse(font::testing::BuildFromTables(sfnt, tables)).num_glyphs, 100);
  tables["maxp"] = Be().U32(0x5000).U16(300).b;
  // A single long offset bounds no glyph, so there is nothing to cap with and the 300 stands.
  tables["loca"] = {0, 0, 0, 0};
  EXPECT_EQ(MustParse(font::testing::BuildFromTables(sfnt, tables)).num_glyphs, 300);

  // A table running past the end is cut; one starting past it is gone.
  std::vector<uint8_t> bytes =
      font::testing::BuildFromTables(sfnt, {{"aaaa", {1, 2, 3, 4}}, {"bbbb", {5, 6, 7, 8}}});
  // Table records are 16 bytes after a 12-byte header, with the offset at 8 and the length at 12.
  // The data of aaaa starts at 12 + 2 * 16 = 44 in a file of 52 bytes, so a length of 200 is cut
  // to 8.
  bytes[12 + 12 + 3] = 200;       // aaaa's length
  bytes[12 + 16 + 8 + 2] = 0x7F;  // bbbb's offset
  Font cut = MustParse(bytes);
  ASSERT_TRUE(cut.Table("aaaa").has_value());
  EXPECT_EQ(cut.Table("aaaa")->size(), 8u);  // to the end of the file
  EXPECT_FALSE(cut.Table("bbbb").has_value());
}

TEST(TrueTypeTest, AdvancesAndOriginShift) {
  SfntSpec s;
  s.glyphs = {{},
              SimpleGlyph({{{50, 0}, {50, 10}, {60, 10}}}, 50),
              SimpleGlyph({{{50, 0}, {50, 10}, {60, 10}}}, 50)};
  s.metrics = {{500, 0}, {600, 20}};
  // The trailing left-side-bearing array: glyph 2's lsb is 50, its own xMin.
  s.extra["hmtx"] = Be().U16(500).U16(0).U16(600).U16(20).U16(50).b;
  Font f = MustParse(BuildSfnt(s));
  EXPECT_EQ(f.Advance(0), 500);
  // Glyph 2 has no full metric record and takes the advance of the last one.
  EXPECT_EQ(f.Advance(2), 600);
  EXPECT_EQ(f.Advance(-1), 0);
  // The outline moves by lsb - xMin: 20 - 50 = -30 takes x from 50 to 20. Glyph 2 has 50 - 50 = 0
  // and stays.
  EXPECT_EQ(f.Outline(1).pts[0], (geom::Point{20, 0}));
  EXPECT_EQ(f.Outline(2).pts[0], (geom::Point{50, 0}));
  EXPECT_EQ(f.ControlBox(1), (geom::Rect{20, 0, 30, 10}));
}

TEST(TrueTypeTest, ContourShapes) {
  SfntSpec s;
  s.glyphs = {
      {},
      // an ellipse of four control points
      SimpleGlyph({{{0, 50, false}, {50, 100, false}, {100, 50, false}, {50, 0, false}}}),
      // starts off the curve, on-curve points later
      SimpleGlyph({{{0, 50, false}, {0, 100}, {100, 100}, {100, 0}}}),
      // one point, and three identical points: nothing drawn, still boxed
      SimpleGlyph({{{7, 7}}, {{9, 9}, {9, 9}, {9, 9}}}),
  };
  s.metrics = {{500, 0}};
  Font f = MustParse(BuildSfnt(s));
  geom::Path ellipse = f.Outline(1);
  using V = geom::PathVerb;
  EXPECT_EQ(ellipse.verbs,
            (std::vector<V>{V::kMove, V::kCubic, V::kCubic, V::kCubic, V::kCubic, V::kClose}));
  // With no on-curve point to start from, the path starts halfway between the first two control
  // points: (0 + 50) / 2 = 25 and (50 + 100) / 2 = 75.
  EXPECT_EQ(ellipse.pts[0], (geom::Point{25, 75}));
  EXPECT_EQ(ellipse.pts.back(), (geom::Point{25, 75}));
  geom::Path late = f.Outline(2);
  EXPECT_EQ(late.pts[0], (geom::Point{0, 100}));
  // The contour is rotated to its first on-curve point; the off-curve point it began with shapes
  // the last segment, back to (0, 100).
  EXPECT_EQ(late.verbs, (std::vector<V>{V::kMove, V::kLine, V::kLine, V::kCubic, V::kClose}));
  EXPECT_TRUE(f.Outline(3).verbs.empty());
  EXPECT_EQ(f.ControlBox(3), (geom::Rect{7, 7, 9, 9}));
  EXPECT_FALSE(f.ControlBox(0).has_value());
  // Contour ends are indices of last points: one point ends at 0, three more end at 3.
  EXPECT_EQ(f.RawOutline(3).ends, (std::vector<int>{0, 3}));
}

TEST(TrueTypeTest, CompositeBounds) {
  SfntSpec s;
  s.glyphs = {{}, SimpleGlyph({kSquare})};
  s.glyphs.push_back(font::testing::CompositeGlyph({Comp(2)}));  // 2: itself
  std::vector<Component> many;
  // Each copy sits one unit further right, so the box tells which was the last one used: 256
  // components are taken, the last at offset 255.
  for (int i = 0; i < 300; ++i) many.push_back(Comp(1, i));
  s.glyphs.push_back(font::testing::CompositeGlyph(many));  // 3
  // 8192 is 0.5 in 2.14 fixed point, and flag 0x8 announces it. 0x800 asks for a scaled offset,
  // 100 * 0.5 = 50; 0x1808 sets 0x1000 as well, and the unscaled offset of 100 wins.
  s.glyphs.push_back(font::testing::CompositeGlyph(
      {Comp(1, 100, 0, 0x808, {8192}), Comp(1, 100, 0, 0x1808, {8192})}));  // 4
  s.glyphs.push_back(font::testing::CompositeGlyph({Comp(1, 5, 5)}));       // 5
  // The component flags follow the 10-byte glyph header, big-endian; bit 2 in their low byte marks
  // the arguments as offsets.
  s.glyphs.back()[10 + 1] &= ~2;  // point matching: placed at (0, 0)
  // 6: a glyph of 20,000 points; 7: eight of them 1,000 units apart.
  std::vector<font::testing::Point> big;
  for (int i = 0; i < 20000; ++i) big.push_back({i % 100, i / 100});
  s.glyphs.push_back(SimpleGlyph({big}));
  std::vector<Component> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(Comp(6, 1000 * i));
  s.glyphs.push_back(font::testing::CompositeGlyph(eight));
  s.metrics = {{500, 0}};
  Font f = MustParse(BuildSfnt(s));

  EXPECT_TRUE(f.Outline(2).verbs.empty());
  EXPECT_FALSE(f.ControlBox(2).has_value());
  EXPECT_EQ(f.Outline(3).pts.size(), 256u * 4);
  EXPECT_EQ(f.ControlBox(3)->x1, 255 + 100);
  geom::Path scaled = f.Outline(4);
  ASSERT_EQ(scaled.pts.size(), 8u);
  EXPECT_EQ(scaled.pts[0], (geom::Point{50, 0}));   // offset scaled with the glyph
  EXPECT_EQ(scaled.pts[4], (geom::Point{100, 0}));  // unscaled offset
  EXPECT_EQ(f.Outline(5).pts[0], (geom::Point{0, 0}));
  ASSERT_EQ(f.num_glyphs, 8);
  ASSERT_EQ(f.RawOutline(6).pts.size(), 20000u);
  // Entering stops once 32,768 points are held, for boxes and raw points as for paths.
  EXPECT_EQ(f.RawOutline(7).pts.size(), 40000u);
  EXPECT_EQ(f.ControlBox(7)->x1, 1000 + 99);
}

TEST(TrueTypeTest, PostNames) {
  SfntSpec s = TwoGlyphs();
  s.glyphs.resize(6, SimpleGlyph({kSquare}));
  Be post;
  post.U32(0x20000);
  while (post.b.size() < 32) post.U8(0);
  // Six glyphs, then one index each. Indices from 258 on select the strings that follow: 258 is
  // "one", 259 is "two", and 268 asks for an eleventh string where three exist, so glyph 5 has no
  // name.
  post.U16(6).U16(0).U16(258).U16(259).U16(3).U16(258).U16(268);
  post.U8(3).Tag("one").U8(3).Tag("two").U8(5).Tag("three");
  s.post = post.b;
  Font f = MustParse(BuildSfnt(s));
  EXPECT_EQ(f.GlyphName(0), ".notdef");
  EXPECT_EQ(f.GlyphName(1), "one");
  EXPECT_EQ(f.GlyphName(3), "space");
  EXPECT_EQ(f.GlyphName(5), "");
  EXPECT_EQ(f.NameToGlyph("one"), 1);  // the first of glyphs 1 and 4
  EXPECT_EQ(f.NameToGlyph("nothing"), std::nullopt);
  EXPECT_EQ(f.String(), "truetype{upm=1000 glyphs=6 cmaps=0}");

  for (uint32_t version : {0x10000u, 0x30000u}) {
    Be p;
    p.U32(version);
    while (p.b.size() < 32) p.U8(0);
    s.post = p.b;
    // Version 1 implies the 258 standard names, which do not fit a font of 300 glyphs; version 3
    // carries no names at all.
    s.glyphs.resize(version == 0x10000 ? 300 : 6, SimpleGlyph({kSquare}));
    EXPECT_EQ(MustParse(BuildSfnt(s)).GlyphName(3), "") << version;
  }
}

}  // namespace
}  // namespace tavry::pdfrender::font::truetype
