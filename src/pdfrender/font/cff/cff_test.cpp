#include "pdfrender/font/cff/cff.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "pdfrender/font/truetype/sfnt_test_util.h"

namespace tavry::pdfrender::font::cff {
namespace {

using Raw = std::vector<uint8_t>;

Raw Cat(std::initializer_list<Raw> parts) {
  Raw out;
  for (const Raw& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Raw IndexOf(const std::vector<Raw>& items) {
  if (items.empty()) return {0, 0};
  Raw out = {static_cast<uint8_t>(items.size() >> 8), static_cast<uint8_t>(items.size()), 4};
  uint32_t off = 1;
  auto put = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  put(off);
  for (const Raw& it : items) put(off += static_cast<uint32_t>(it.size()));
  for (const Raw& it : items) out.insert(out.end(), it.begin(), it.end());
  return out;
}

// A DICT integer in the fixed five-byte form, so offsets can be patched in after layout.
Raw Int(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return {29, static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
}
Raw Op(int key) {
  if (key >= 1200) return {12, static_cast<uint8_t>(key - 1200)};
  return {static_cast<uint8_t>(key)};
}

// The parts a test sets; offsets of the sections after the INDEXes are filled in by Build.
struct CffSpec {
  int glyphs = 3;
  Raw top_extra;               // more Top DICT entries
  Raw charset;                 // section bytes, or empty for the given offset
  int32_t charset_offset = 0;  // used when `charset` is empty
  Raw encoding;
  int32_t encoding_offset = 0;
  Raw private_dict;  // empty: no Private entry
  int32_t private_size_extra = 0;
  std::vector<std::string> strings;
  bool cid = false;
  std::vector<Raw> fd_dicts;  // Font DICTs of a CID font (their Private entries not patched)
  Raw fd_select;
  uint8_t major = 1;
};

Raw Build(const CffSpec& s) {
  Raw header = {s.major, 0, 4, 4};
  Raw names = IndexOf({{'T'}});
  std::vector<Raw> strs;
  for (const std::string& t : s.strings) strs.emplace_back(t.begin(), t.end());
  Raw strings = IndexOf(strs), gsubrs = IndexOf({});
  std::vector<Raw> cs(static_cast<size_t>(s.glyphs), Raw{14});
  Raw charstrings = IndexOf(cs);
  // Top DICT: the fixed-size entries first, patched below once the layout is known.
  auto top_dict = [&](int32_t cs_off, int32_t cset, int32_t enc, int32_t priv_off, int32_t fda,
                      int32_t fds) {
    Raw t = Cat({Int(cs_off), Op(17), Int(cset), Op(15), Int(enc), Op(16)});
    if (!s.private_dict.empty()) {
      t = Cat({t, Int(static_cast<int32_t>(s.private_dict.size()) + s.private_size_extra),
               Int(priv_off), Op(18)});
    }
    if (s.cid) {
      t = Cat({t, Int(0), Int(0), Int(0), Op(1230), Int(fda), Op(1236), Int(fds), Op(1237)});
    }
    return Cat({t, s.top_extra});
  };
  size_t top_size = IndexOf({top_dict(0, 0, 0, 0, 0, 0)}).size();
  int32_t pos = static_cast<int32_t>(header.size() + names.size() + top_size + strings.size() +
                                     gsubrs.size());
  int32_t cs_off = pos;
  pos += static_cast<int32_t>(charstrings.size());
  int32_t cset = s.charset.empty() ? s.charset_offset : pos;
  pos += static_cast<int32_t>(s.charset.size());
  int32_t enc = s.encoding.empty() ? s.encoding_offset : pos;
  pos += static_cast<int32_t>(s.encoding.size());
  int32_t priv = pos;
  pos += static_cast<int32_t>(s.private_dict.size());
  Raw fd_array = IndexOf(s.fd_dicts);
  int32_t fda = pos;
  pos += static_cast<int32_t>(fd_array.size());
  int32_t fds = pos;
  Raw top = IndexOf({top_dict(cs_off, cset, enc, priv, fda, fds)});
  return Cat({header, names, top, strings, gsubrs, charstrings, s.charset, s.encoding,
              s.private_dict, s.cid ? fd_array : Raw{}, s.fd_select});
}

struct Parsed {
  Raw bytes;
  base::Result<Font> font = base::Error::New("unset");
};

// The font views its bytes, so both live together.
std::unique_ptr<Parsed> ParseSpec(const CffSpec& s) {
  auto p = std::make_unique<Parsed>();
  p->bytes = Build(s);
  p->font = Parse(p->bytes);
  return p;
}

TEST(CffTest, Reals) {
  struct Case {
    Raw bytes;
    size_t used;
    double value;
  };
  const Case cases[] = {
      {{0x2a, 0x5f}, 2, 2.5}, {{0x1c, 0x3f}, 2, 0.001},
      {{0xe1, 0x2f}, 2, -12}, {{0x12}, 1, 12},
      {{0xaf}, 1, 0},         {{0x1b, 0x99, 0x9f}, 3, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    auto [used, value] = ReadReal(Bytes(c.bytes), 0);
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(value, c.value);
  }
}

TEST(CffTest, DictOperandsAndTopDict) {
  Raw sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back(static_cast<uint8_t>(139 + i % 100));
  sixty.push_back(5);
  EXPECT_EQ(Dict::Parse(Bytes(sixty)).Operands(5)->size(), 48u);

  CffSpec s;
  Raw seven = {0x1e, 0x1c, 0x3f, 139, 139, 0x1e, 0x1c, 0x3f, 139, 139, 144, 12, 7};
  s.top_extra = seven;
  EXPECT_EQ(ParseSpec(s)->font->font_matrix, (geom::Matrix{0.001, 0, 0, 0.001, 0, 0}));
  s.top_extra = {140, 139, 139, 139, 139, 139, 12, 7};  // determinant 0
  EXPECT_EQ(ParseSpec(s)->font->font_matrix, (geom::Matrix{0.001, 0, 0, 0.001, 0, 0}));
  s.top_extra = {140, 139, 139, 140, 139, 139, 12, 7};
  EXPECT_EQ(ParseSpec(s)->font->font_matrix, (geom::Matrix{1, 0, 0, 1, 0, 0}));
  s.top_extra = {140, 12, 6};
  EXPECT_EQ(ParseSpec(s)->font.error().Text(), "cff: charstring type 1");
  s.top_extra = {0x1e, 0x3b, 0x9f, 12, 6};  // 3e9: outside the integer range
  EXPECT_TRUE(ParseSpec(s)->font.ok());
}

TEST(CffTest, Refusals) {
  CffSpec s;
  s.major = 2;
  EXPECT_EQ(ParseSpec(s)->font.error().Text(), "cff: not a CFF font");
  font::testing::SfntSpec otto;
  otto.version = "OTTO";
  Raw no_cff = font::testing::BuildSfnt(otto);
  EXPECT_EQ(Parse(no_cff).error().Text(), "cff: not a CFF font");
  Raw bare = Build(CffSpec());
  otto.extra["CFF "] = bare;
  Raw with_cff = font::testing::BuildSfnt(otto);
  EXPECT_EQ(Parse(with_cff)->NumGlyphs(), 3);
  Raw ttc = font::testing::BuildCollection({otto});
  EXPECT_EQ(Parse(ttc)->NumGlyphs(), 3);
  s = CffSpec();
  s.cid = true;
  Raw cid = Build(s);
  // No FDArray: rebuild the Top DICT without it by cutting 12 36 to a harmless reserved byte.
  for (size_t i = 0; i + 1 < cid.size(); ++i) {
    if (cid[i] == 12 && cid[i + 1] == 36) cid[i + 1] = 99;
  }
  EXPECT_EQ(Parse(cid).error().Text(), "cff: CID font without FDArray");
  Raw empty_cs = Build(CffSpec());
  Raw truncated(empty_cs.begin(), empty_cs.begin() + 30);
  EXPECT_FALSE(Parse(truncated).ok());
}

TEST(CffTest, CharsetsAndNames) {
  CffSpec s;
  s.glyphs = 300;
  auto p = ParseSpec(s);
  EXPECT_EQ(p->font->GlyphByName("space"), 1);
  EXPECT_EQ(p->font->GlyphName(228), "zcaron");
  EXPECT_EQ(p->font->GlyphName(229), ".notdef");
  EXPECT_EQ(p->font->GlyphByName(".notdef"), 0);
  s.glyphs = 3;
  s.charset_offset = 1;
  p = ParseSpec(s);
  EXPECT_EQ(p->font->GlyphName(2), ".notdef");
  EXPECT_EQ(p->font->GlyphByName(".notdef"), 0);

  // Format 0 with a custom string named twice; the lower glyph wins.
  s.glyphs = 4;
  s.strings = {"custom"};
  s.charset = {0, 0x01, 0x87, 0x01, 0x87, 0, 34};
  p = ParseSpec(s);
  EXPECT_EQ(p->font->GlyphName(1), "custom");
  EXPECT_EQ(p->font->GlyphByName("custom"), 1);
  EXPECT_EQ(p->font->GlyphName(3), "A");
  EXPECT_EQ(p->font->GlyphName(4), "");
}

TEST(CffTest, Encodings) {
  CffSpec s;
  s.glyphs = 6;
  s.charset = {1, 0, 34, 4};  // format 1: A, B, C, D, E
  auto p = ParseSpec(s);
  EXPECT_TRUE(p->font->HasEncoding());
  EXPECT_EQ(p->font->encoding[65], 1);
  s.encoding_offset = 1;
  p = ParseSpec(s);
  EXPECT_FALSE(p->font->HasEncoding());
  EXPECT_EQ(p->font->encoding[65], 0);
  // Format 1 ranges (65, 2) and (97, 1), and a supplement for code 200 naming a missing SID.
  s.encoding = {0x81, 2, 65, 2, 97, 1, 1, 200, 0x01, 0x00};
  p = ParseSpec(s);
  const std::array<int, 256>& e = p->font->encoding;
  EXPECT_EQ((std::vector<int>{e[65], e[66], e[67], e[97], e[98], e[200]}),
            (std::vector<int>{1, 2, 3, 4, 5, 0}));
}

TEST(CffTest, CidFontsAndPrivate) {
  CffSpec s;
  s.cid = true;
  s.glyphs = 4;
  s.charset = {2, 0, 5, 0, 2};  // CIDs 5, 6, 7
  Raw fd0 = {139, 139, 18},
      fd1 = Cat({{0x1e, 0x1c, 0x3f, 139, 139, 0x1e, 0x1c, 0x3f, 139, 139}, {12, 7}});
  s.fd_dicts = {fd0, fd1};
  s.fd_select = {0, 0, 1, 9, 1};
  auto p = ParseSpec(s);
  ASSERT_TRUE(p->font.ok()) << p->font.error().Text();
  EXPECT_EQ(p->font->GlyphByCID(0), 0);
  EXPECT_EQ(p->font->GlyphByCID(6), 2);
  EXPECT_EQ(p->font->GlyphByCID(8), std::nullopt);
  EXPECT_EQ(p->font->GlyphByName("A"), std::nullopt);
  EXPECT_EQ(p->font->GlyphMatrix(0), p->font->font_matrix);
  geom::Matrix m = p->font->GlyphMatrix(1);
  EXPECT_NEAR(m.a, 0.001, 1e-12);
  EXPECT_NEAR(m.d, 0.001, 1e-12);
  EXPECT_EQ(p->font->GlyphMatrix(2), p->font->font_matrix);  // Font DICT 9 of 2: the first

  // Format 3 whose sentinel is cut off: the last range stays on Font DICT 0.
  s.fd_select = {3, 0, 2, 0, 0, 0, 0, 1, 1};
  p = ParseSpec(s);
  EXPECT_NEAR(p->font->GlyphMatrix(3).a, 0.001, 1e-12);
  EXPECT_EQ(p->font->GlyphMatrix(0), p->font->font_matrix);

  CffSpec named;
  named.private_dict = {0xf8, 0x88, 20, 0xf7, 0x00, 21};  // defaultWidthX 500, nominalWidthX 108
  p = ParseSpec(named);
  EXPECT_EQ(p->font->PrivateOf(1).default_width, 500);
  EXPECT_EQ(p->font->PrivateOf(1).nominal_width, 108);
  named.private_size_extra = 1000;  // runs past the end
  p = ParseSpec(named);
  ASSERT_TRUE(p->font.ok());
  EXPECT_EQ(p->font->PrivateOf(1).default_width, 0);
}

}  // namespace
}  // namespace tavry::pdfrender::font::cff
