#include "pdfrender/font/cff/cff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>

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
  std::vector<Raw> charstrings;  // replaces `glyphs` endchar-only glyphs when set
  std::vector<Raw> gsubrs;
  std::vector<Raw> subrs;  // local subroutines, placed after the Private DICT
};

Raw Build(const CffSpec& spec) {
  CffSpec s = spec;
  if (!s.subrs.empty()) {
    // The Subrs offset counts from the Private DICT's start: just past its own entry.
    Raw entry = Cat({Int(static_cast<int32_t>(s.private_dict.size()) + 6), Op(19)});
    s.private_dict = Cat({s.private_dict, entry, IndexOf(s.subrs)});
    s.private_size_extra -= static_cast<int32_t>(IndexOf(s.subrs).size());
  }
  if (!s.charstrings.empty()) s.glyphs = static_cast<int>(s.charstrings.size());
  Raw header = {s.major, 0, 4, 4};
  Raw names = IndexOf({{'T'}});
  std::vector<Raw> strs;
  for (const std::string& t : s.strings) strs.emplace_back(t.begin(), t.end());
  Raw strings = IndexOf(strs), gsubrs = IndexOf(s.gsubrs);
  std::vector<Raw> cs(static_cast<size_t>(s.glyphs), Raw{14});
  if (!s.charstrings.empty()) cs = s.charstrings;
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
  EXPECT_EQ(p->font->Encoding()[65], 1);
  s.encoding_offset = 1;
  p = ParseSpec(s);
  EXPECT_FALSE(p->font->HasEncoding());
  EXPECT_EQ(p->font->Encoding()[65], 0);
  // Format 1 ranges (65, 2) and (97, 1), and a supplement for code 200 naming a missing SID.
  s.encoding = {0x81, 2, 65, 2, 97, 1, 1, 200, 0x01, 0x00};
  p = ParseSpec(s);
  const std::array<int, 256>& e = p->font->Encoding();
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

  // A top matrix other than 1/1000: the Font DICT's 1/1000 still gives glyphs one em high.
  CffSpec unit_top = s;
  unit_top.top_extra = {140, 139, 139, 140, 139, 139, 12, 7};
  p = ParseSpec(unit_top);
  ASSERT_TRUE(p->font.ok());
  EXPECT_NEAR(p->font->GlyphMatrix(1).a, 0.001, 1e-12);
  EXPECT_NEAR(p->font->GlyphMatrix(1).d, 0.001, 1e-12);

  // The default top matrix over a Font DICT of [1 0 0 1 0 0]: still one em, not a thousand.
  CffSpec unit_fd = s;
  unit_fd.fd_dicts[1] = {140, 139, 139, 140, 139, 139, 12, 7};
  p = ParseSpec(unit_fd);
  ASSERT_TRUE(p->font.ok());
  EXPECT_NEAR(p->font->GlyphMatrix(1).a, 0.001, 1e-12);
  EXPECT_NEAR(p->font->GlyphMatrix(1).d, 0.001, 1e-12);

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

// The charset, its maps, the encoding and FDSelect are built by whichever thread asks first.
TEST(CffTest, TablesBuiltOnFirstUseAgreeAcrossThreads) {
  CffSpec cid;
  cid.cid = true;
  cid.glyphs = 4;
  cid.charset = {2, 0, 5, 0, 2};
  cid.fd_dicts = {{139, 139, 18},
                  Cat({{0x1e, 0x1c, 0x3f, 139, 139, 0x1e, 0x1c, 0x3f, 139, 139}, {12, 7}})};
  cid.fd_select = {0, 0, 1, 0, 1};
  CffSpec named;
  named.glyphs = 300;
  auto answers = [](const Font& f) {
    std::vector<double> out;
    for (int c = 0; c < 10; ++c) out.push_back(f.GlyphByCID(c).value_or(-1));
    for (int g = 0; g < 4; ++g) out.push_back(f.GlyphMatrix(g).a);
    for (const char* name : {"space", "A", "zcaron", "none"}) {
      out.push_back(f.GlyphByName(name).value_or(-1));
    }
    out.push_back(f.Encoding()[65]);
    out.push_back(f.GlyphName(34).size());
    return out;
  };
  for (const CffSpec& spec : {cid, named}) {
    const std::vector<double> want = answers(*ParseSpec(spec)->font);
    auto fresh = ParseSpec(spec);
    std::vector<std::vector<double>> got(8);
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&] { g = answers(*fresh->font); });
    for (std::thread& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, want);
  }
}

// Charstring numbers in their one-byte form (-107 to 107) or the 16-bit form.
Raw N(std::initializer_list<int> values) {
  Raw out;
  for (int v : values) {
    if (v >= -107 && v <= 107) {
      out.push_back(static_cast<uint8_t>(v + 139));
    } else {
      out.insert(out.end(), {28, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
  }
  return out;
}

Font::GlyphOutline Draw(const Raw& charstring, const CffSpec& base = CffSpec()) {
  CffSpec s = base;
  s.charstrings.insert(s.charstrings.begin(), Raw{14});
  s.charstrings.insert(s.charstrings.begin() + 1, charstring);
  auto p = ParseSpec(s);
  if (!p->font.ok()) {
    ADD_FAILURE() << p->font.error().Text();
    return {};
  }
  return p->font->Outline(1);
}

using V = geom::PathVerb;

TEST(Type2Test, WidthRule) {
  CffSpec widths;
  widths.private_dict = {0xf8, 0x88, 20, 0xf7, 0x00, 21};  // default 500, nominal 108
  struct Case {
    Raw code;
    double width;
  };
  const Case cases[] = {
      {Cat({N({10, 1, 2, 3, 4}), {1}, N({5, 6}), {22, 14}}), 118},  // hstem with 5 values
      {Cat({N({1, 2, 3, 4}), {1}, N({5, 6}), {22, 14}}), 500},      // even: no width, nor later
      {Cat({N({1, 1}), {5}, N({7, 1, 2}), {1, 14}}), 115},          // after drawing, hstem can
      {Cat({N({3}), {14}}), 111},                                   // endchar with 1 value
      {Cat({N({9, 1, 2}), {21, 14}}), 117},                         // rmoveto with 3
  };
  for (const Case& c : cases) EXPECT_EQ(Draw(c.code, widths).width, c.width);
  EXPECT_EQ(ParseSpec(widths)->font->Outline(99).width, 500);
}

TEST(Type2Test, PathsAndMasks) {
  Font::GlyphOutline line = Draw(Cat({N({10, 20}), {5, 14}}));
  EXPECT_EQ(line.path.verbs, (std::vector<V>{V::kMove, V::kLine, V::kClose}));
  EXPECT_EQ(line.path.pts[0], (geom::Point{0, 0}));
  // hstemhm with 6 values (3 stems), hintmask with 2 (one more): one mask byte skipped, which
  // would otherwise read as an operator.
  Font::GlyphOutline masked =
      Draw(Cat({N({1, 2, 3, 4, 5, 6}), {18}, N({1, 2}), {19, 0xff}, N({10, 10}), {21, 14}}));
  EXPECT_EQ(masked.path.pts[0], (geom::Point{10, 10}));
  // 18 stems: three mask bytes.
  Raw stems;
  for (int i = 0; i < 36; ++i) stems.push_back(140);
  Font::GlyphOutline wide = Draw(Cat({stems, {18, 19, 0xff, 0xff, 0xff}, N({7, 7}), {21, 14}}));
  EXPECT_EQ(wide.path.pts[0], (geom::Point{7, 7}));
  // Two moves in a row: a subpath of one move and a close.
  Font::GlyphOutline moves = Draw(Cat({N({1}), {22}, N({2}), {22, 14}}));
  EXPECT_EQ(moves.path.verbs, (std::vector<V>{V::kMove, V::kClose, V::kMove, V::kClose}));
  // flex with 12 values draws nothing; with 13 two curves.
  Raw twelve = N({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_TRUE(Draw(Cat({twelve, {12, 35, 14}})).path.verbs.empty());
  EXPECT_EQ(Draw(Cat({twelve, N({50}), {12, 35, 14}})).path.verbs,
            (std::vector<V>{V::kMove, V::kCubic, V::kCubic, V::kClose}));
  // hflex comes back to its starting y.
  Font::GlyphOutline hflex = Draw(Cat({N({10, 20, 30, 40, 50, 60, 70}), {12, 34, 14}}));
  EXPECT_EQ(hflex.path.pts.back().y, 0);
}

TEST(Type2Test, Bounds) {
  // 600 numbers: the first 513 stay, so the move takes the 512th and 513th.
  Raw many;
  for (int i = 0; i < 600; ++i) many.push_back(static_cast<uint8_t>(139 + i % 50));
  Font::GlyphOutline pushed = Draw(Cat({many, {21, 14}}));
  EXPECT_EQ(pushed.path.pts[0], (geom::Point{511 % 50, 512 % 50}));

  // Subroutines 11 deep: each draws a line and calls the next; the eleventh call stops the
  // glyph, and what was drawn comes back closed.
  CffSpec nested;
  for (int i = 0; i < 12; ++i)
    nested.gsubrs.push_back(Cat({N({1, 0}), {5}, N({i + 1 - 107}), {29}}));
  Font::GlyphOutline deep = Draw(Cat({N({-107}), {29, 14}}), nested);
  EXPECT_EQ(deep.path.verbs.size(), 1 + 10 + 1u);
  EXPECT_EQ(deep.path.verbs.back(), V::kClose);

  // 1,240 local subroutines take the bias 1,131.
  CffSpec biased;
  biased.private_dict = {139, 20};
  biased.subrs.assign(1240, Raw{11});
  biased.subrs[0] = Cat({N({5, 5}), {5, 11}});
  Font::GlyphOutline called = Draw(Cat({N({-1131}), {10, 14}}), biased);
  EXPECT_EQ(called.path.pts.back(), (geom::Point{5, 5}));

  // dup on a full stack stays within the bound, and a long roll loop runs out of items.
  Raw dups = many;
  for (int i = 0; i < 100; ++i) dups.insert(dups.end(), {12, 27});
  EXPECT_TRUE(Draw(Cat({dups, {21, 14}})).path.verbs.size() <= 2);
  Raw rolls;
  for (int i = 0; i < 510; ++i) rolls.push_back(140);
  for (int i = 0; i < 30000; ++i) rolls.insert(rolls.end(), {139 + 100, 140, 12, 30, 140, 140});
  Font::GlyphOutline rolled = Draw(Cat({rolls, N({3, 4}), {21, 14}}));
  EXPECT_TRUE(rolled.path.verbs.empty());
}

TEST(Type2Test, Arithmetic) {
  // Each program leaves values on the stack; rlineto draws them as pairs, ending at their sum.
  struct Case {
    Raw code;
    geom::Point end;
  };
  const Case cases[] = {
      {Cat({N({0}), {12, 23}}), {0, 0.5}},                               // random
      {Cat({N({7, 1, 0}), {12, 12}}), {7, 0}},                           // 1 0 div
      {Cat({N({0, 2}), {12, 26}}), {0, std::sqrt(2.0)}},                 // sqrt
      {Cat({N({0, -4}), {12, 26}}), {0, 0}},                             // negative sqrt
      {Cat({N({5, 40}), {12, 20}, N({40}), {12, 21}, N({9})}), {0, 9}},  // put and get outside
      {Cat({N({1, 2, 3, 5}), {12, 29}}), {4, 2}},                        // index past the stack
      {Cat({N({1, 2, 3, 3, 1}), {12, 30}}), {3, 1}},  // roll: 3 1 2, the 2 left over
      {Cat({N({0, 3, 4, 1, 2}), {12, 22}}), {0, 3}},  // ifelse: c <= d
      {Cat({N({1, 2}), {12, 28}}), {2, 1}},           // exch
  };
  for (const Case& c : cases) {
    Font::GlyphOutline o = Draw(Cat({c.code, {5, 14}}));
    ASSERT_FALSE(o.path.pts.empty());
    geom::Point end = o.path.pts.back();
    EXPECT_NEAR(end.x, c.end.x, 1e-9);
    EXPECT_NEAR(end.y, c.end.y, 1e-9);
  }
}

TEST(Type2Test, Seac) {
  CffSpec s;
  s.charset = {0, 0, 34, 0, 125};  // glyph 1 A, glyph 2 acute
  s.charstrings = {Raw{14}, Cat({N({10, 0}), {5, 14}}), Cat({N({0, 10}), {5, 14}}),
                   Cat({N({0, 100, 65, 194}), {14}}), Cat({N({0, 0, 65, 194}), {14}})};
  s.charset.insert(s.charset.end(), {0, 1});  // glyph 3 "space"
  s.charset.insert(s.charset.end(), {0, 2});  // glyph 4 "exclam"
  auto p = ParseSpec(s);
  ASSERT_TRUE(p->font.ok());
  Font::GlyphOutline accented = p->font->Outline(3);
  EXPECT_EQ(accented.path.verbs,
            (std::vector<V>{V::kMove, V::kLine, V::kClose, V::kMove, V::kLine, V::kClose}));
  ASSERT_EQ(accented.path.pts.size(), 4u);
  EXPECT_EQ(accented.path.pts[2], (geom::Point{0, 100}));
  EXPECT_EQ(accented.path.pts[3], (geom::Point{0, 110}));
}

}  // namespace
}  // namespace tavry::pdfrender::font::cff
