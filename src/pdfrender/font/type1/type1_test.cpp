#include "pdfrender/font/type1/type1.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "pdfrender/font/encoding/encoding.h"
#include "pdfrender/font/type1/type1_test_util.h"

namespace tavry::pdfrender::font::type1 {
namespace {

using geom::PathVerb;
using geom::Point;
using testing::Assemble;
using testing::ProgramSpec;

base::Result<Font> ParseText(const std::string& text) {
  return Parse(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

ProgramSpec OneGlyph(const std::string& program) {
  ProgramSpec spec;
  spec.glyphs = {{".notdef", Assemble("0 250 hsbw endchar")}, {"A", Assemble(program)}};
  return spec;
}

Font::GlyphOutline Draw(const ProgramSpec& spec, const std::string& name = "A") {
  base::Result<Font> f = ParseText(testing::Pfb(spec));
  if (!f.ok()) {
    ADD_FAILURE() << f.error().Text();
    return {};
  }
  return f->Outline(name);
}

// The standard subroutines 0-3 of flex and hint replacement, and 4, which leads to 3.
std::vector<std::optional<std::string>> StandardSubrs() {
  return {Assemble("3 0 callothersubr pop pop setcurrentpoint return"),
          Assemble("0 1 callothersubr return"), Assemble("0 2 callothersubr return"),
          Assemble("return"), Assemble("1 3 callothersubr pop callsubr return")};
}

const char kSquare[] =
    "20 500 hsbw 0 0 rmoveto 100 hlineto 100 vlineto -100 hlineto closepath endchar";

TEST(Type1Test, FormsParseToTheSameGlyphs) {
  ProgramSpec spec = OneGlyph(kSquare);
  spec.subrs = StandardSubrs();
  std::string pfb = testing::Pfb(spec);
  // A length past the end takes what remains: here the last text segment claims 1 MB.
  std::string pfb_long = pfb.substr(0, pfb.size() - 2);
  size_t last = pfb_long.rfind(std::string{static_cast<char>(0x80), 1});
  pfb_long[last + 4] = 0x10;
  // Cipher bytes "ab1" and then a byte that is no hexadecimal digit: a binary portion.
  ProgramSpec nearly_hex = spec;
  nearly_hex.eexec_lead = Decrypt("ab1\xf0", 55665);
  ASSERT_EQ(testing::EexecCipher(nearly_hex).substr(0, 4), "ab1\xf0");
  const std::string forms[] = {pfb, pfb_long, testing::Pfa(spec, true), testing::Pfa(spec, false),
                               testing::Pfa(nearly_hex, false)};
  for (const std::string& form : forms) {
    base::Result<Font> f = ParseText(form);
    ASSERT_TRUE(f.ok()) << f.error().Text();
    EXPECT_EQ(f->GlyphNames(), (std::vector<std::string>{".notdef", "A"}));
    Font::GlyphOutline a = f->Outline("A");
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.width, 500);
    EXPECT_EQ(a.path.pts, (std::vector<Point>{{20, 0}, {120, 0}, {120, 100}, {20, 100}}));
    EXPECT_EQ(a.path.verbs,
              (std::vector<PathVerb>{PathVerb::kMove, PathVerb::kLine, PathVerb::kLine,
                                     PathVerb::kLine, PathVerb::kClose}));
  }
}

TEST(Type1Test, Errors) {
  ProgramSpec spec = OneGlyph(kSquare);
  std::string pfa = testing::Pfa(spec, false);
  std::string clear = pfa.substr(0, pfa.find("eexec") + 5);
  ProgramSpec no_glyphs;
  ProgramSpec broken = OneGlyph(kSquare);
  broken.glyphs.insert(broken.glyphs.begin(), {"B", ""});
  std::string broken_text = testing::PrivatePart(broken);
  // The count of the first entry now runs past the end of the private part.
  broken_text.replace(broken_text.find("/B 4 RD"), 7, "/B 99999 RD");
  const struct {
    const char* name;
    std::string input;
    const char* error;
  } cases[] = {
      {"no eexec", "%!PS-AdobeFont-1.0 eexe", "type1: not a Type 1 font"},
      {"empty", "", "type1: not a Type 1 font"},
      {"three bytes after eexec", clear + "\nabc", "type1: no encrypted portion"},
      {"hex digits for three bytes", clear + "\nabcdef", "type1: no encrypted portion"},
      {"no CharStrings", clear + "\n" + testing::Encrypt("abcd/Private 1 dict", 55665),
       "type1: no CharStrings"},
      {"empty CharStrings", clear + "\n" + testing::EexecCipher(no_glyphs),
       "type1: no CharStrings"},
      {"first entry broken", clear + "\n" + testing::Encrypt("abcd" + broken_text, 55665),
       "type1: no CharStrings"},
  };
  for (const auto& c : cases) {
    base::Result<Font> f = ParseText(c.input);
    ASSERT_FALSE(f.ok()) << c.name;
    EXPECT_EQ(f.error().Text(), c.error) << c.name;
  }
  // Exactly four bytes: the lead-in, and nothing after it.
  EXPECT_EQ(ParseText(clear + "\nab\xf0\xf1").error().Text(), "type1: no CharStrings");
}

TEST(Type1Test, ClearText) {
  const struct {
    const char* name;
    std::string clear;
    geom::Matrix matrix;
    std::vector<std::pair<int, std::string>> codes;  // the non-empty entries
  } cases[] = {
      {"defaults", "/FontName /X def\n", {0.001, 0, 0, 0.001, 0, 0}, {}},
      {"matrix", "/FontMatrix [0.002 0 0.5 0.002 1 -2] def\n", {0.002, 0, 0.5, 0.002, 1, -2}, {}},
      {"matrix in braces", "/FontMatrix {0.01 0 0 0.01 0 0} def\n", {0.01, 0, 0, 0.01, 0, 0}, {}},
      {"five numbers", "/FontMatrix [0.002 0 0 0.002 0] def\n", {0.001, 0, 0, 0.001, 0, 0}, {}},
      {"singular", "/FontMatrix [1 2 2 4 0 0] def\n", {0.001, 0, 0, 0.001, 0, 0}, {}},
      {"explicit encoding",
       "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\n"
       "dup 65 /A put dup 256 /B put dup -1 /C put dup 66 67 put dup 200 /a#62c put\n"
       "readonly def dup 67 /late put\n",
       {0.001, 0, 0, 0.001, 0, 0},
       {{65, "A"}, {200, "abc"}}},
  };
  for (const auto& c : cases) {
    ProgramSpec spec = OneGlyph(kSquare);
    spec.clear = c.clear;
    base::Result<Font> f = ParseText(testing::Pfa(spec, true));
    ASSERT_TRUE(f.ok()) << c.name;
    EXPECT_EQ(f->font_matrix, c.matrix) << c.name;
    std::vector<std::pair<int, std::string>> got;
    for (int code = 0; code < 256; code++) {
      if (!f->encoding[static_cast<size_t>(code)].empty()) {
        got.emplace_back(code, f->encoding[static_cast<size_t>(code)]);
      }
    }
    EXPECT_EQ(got, c.codes) << c.name;
  }
  ProgramSpec spec = OneGlyph(kSquare);
  spec.clear = "/Encoding StandardEncoding def\n";
  base::Result<Font> f = ParseText(testing::Pfa(spec, true));
  ASSERT_TRUE(f.ok());
  for (size_t code = 0; code < 256; code++) {
    EXPECT_EQ(f->encoding[code], encoding::kStandardEncoding[code]) << code;
  }
}

TEST(Type1Test, CharStringStorage) {
  // lenIV -1: stored without encryption, as fonts that declare it write them.
  ProgramSpec plain = OneGlyph(kSquare);
  plain.len_iv = -1;
  plain.write_len_iv = true;
  EXPECT_EQ(Draw(plain).path.pts.size(), 4u);
  ProgramSpec wide = OneGlyph(kSquare);
  wide.len_iv = 7;
  wide.write_len_iv = true;
  EXPECT_EQ(Draw(wide).width, 500);
  // With lenIV 4, a charstring of three bytes is all lead-in.
  ProgramSpec short_one = OneGlyph(kSquare);
  std::string priv = testing::PrivatePart(short_one);
  priv.replace(priv.find("/A "), 3, "/B 3 RD abc ND /A ");
  std::string pfa = testing::Pfa(short_one, false);
  std::string text = pfa.substr(0, pfa.find("eexec") + 6) + testing::Encrypt("abcd" + priv, 55665);
  base::Result<Font> f = ParseText(text);
  ASSERT_TRUE(f.ok());
  Font::GlyphOutline b = f->Outline("B");
  EXPECT_TRUE(b.found);
  EXPECT_TRUE(b.path.verbs.empty());
  EXPECT_EQ(b.width, 0);
  EXPECT_FALSE(f->Outline("C").found);
  EXPECT_FALSE(f->Has("C"));
  EXPECT_TRUE(f->Has("B"));
  // A name defined twice keeps its first place and its last charstring.
  ProgramSpec twice = OneGlyph(kSquare);
  twice.glyphs.push_back({"B", Assemble("0 10 hsbw endchar")});
  twice.glyphs.push_back({"A", Assemble("0 77 hsbw endchar")});
  f = ParseText(testing::Pfb(twice));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->GlyphNames(), (std::vector<std::string>{".notdef", "A", "B"}));
  EXPECT_EQ(f->NumGlyphs(), 3);
  EXPECT_EQ(f->Outline("A").width, 77);
}

TEST(Type1Test, Subroutines) {
  ProgramSpec spec = OneGlyph("0 100 hsbw 0 callsubr 1 callsubr 9 9 rlineto endchar");
  // 0 draws a line and calls itself: levels 1 to 10 draw, the call to level 11 ends the glyph.
  spec.subrs = {Assemble("10 0 rlineto 0 callsubr return"), std::nullopt};
  Font::GlyphOutline g = Draw(spec);
  EXPECT_TRUE(g.found);
  EXPECT_EQ(g.path.pts.size(), 11u);
  EXPECT_EQ(g.path.pts.back(), (Point{100, 0}));
  EXPECT_EQ(g.path.verbs.back(), PathVerb::kClose);
  // An absent subroutine, an index past the end and a negative one end the glyph there.
  for (const char* call : {"1 callsubr", "5 callsubr", "-1 callsubr", "callsubr"}) {
    ProgramSpec s = OneGlyph(std::string("0 100 hsbw 5 5 rlineto ") + call + " 9 9 rlineto");
    s.subrs = {Assemble("return"), std::nullopt};
    EXPECT_EQ(Draw(s).path.pts.back(), (Point{5, 5})) << call;
  }
  // return leaves the stack to the caller.
  ProgramSpec ret = OneGlyph("0 100 hsbw 0 callsubr rlineto endchar");
  ret.subrs = {Assemble("3 4 return 99 99")};
  EXPECT_EQ(Draw(ret).path.pts.back(), (Point{3, 4}));
}

TEST(Type1Test, Operators) {
  const struct {
    const char* name;
    std::string program;
    std::vector<Point> pts;
    double width;
  } cases[] = {
      {"rlineto with one operand", "0 100 hsbw 7 rlineto", {{0, 0}, {7, 0}}, 100},
      {"closepath keeps the current point",
       "0 100 hsbw 10 10 rmoveto 50 hlineto closepath 0 20 rmoveto 5 vlineto",
       {{10, 10}, {60, 10}, {60, 30}, {60, 35}},
       100},
      {"sbw", "3 4 600 0 sbw 1 vlineto", {{3, 4}, {3, 5}}, 600},
      {"number forms",
       "0 i32:-70000 hsbw 1131 -1131 rlineto 108 -108 rlineto i32:100000 hmoveto",
       {{0, 0}, {1131, -1131}, {1239, -1239}, {101239, -1239}},
       -70000},
      {"div", "0 100 hsbw 7 2 div 1 0 div rlineto", {{0, 0}, {3.5, 0}}, 100},
      {"curves",
       "0 100 hsbw 1 2 3 4 5 6 rrcurveto 1 2 3 4 vhcurveto 1 2 3 4 hvcurveto",
       {{0, 0}, {1, 2}, {4, 6}, {9, 12}, {9, 13}, {11, 16}, {15, 16}, {16, 16}, {18, 19}, {18, 23}},
       100},
      {"setcurrentpoint",
       "0 100 hsbw 50 60 setcurrentpoint 1 1 rlineto",
       {{50, 60}, {51, 61}},
       100},
      {"hints are read past",
       "0 100 hsbw 1 2 hstem 3 4 vstem dotsection 1 2 3 4 5 6 vstem3 1 2 3 4 5 6 hstem3 "
       "1 1 rlineto",
       {{0, 0}, {1, 1}},
       100},
      {"70 values: those past 64 are dropped",
       "0 100 hsbw " +
           [] {
             std::string s;
             for (int i = 0; i < 70; i++) s += "1 ";
             return s;
           }() +
           "rlineto",
       {{0, 0}, {1, 1}},
       100},
      {"truncated number",
       "0 100 hsbw 5 5 rlineto 1 1 rlineto \xff\x01",
       {{0, 0}, {5, 5}, {6, 6}},
       100},
      {"escape at the end", "0 100 hsbw 5 5 rlineto \x0c", {{0, 0}, {5, 5}}, 100},
      {"no hsbw", "5 5 rlineto endchar 9 9 rlineto", {{0, 0}, {5, 5}}, 0},
  };
  for (const auto& c : cases) {
    // Raw bytes after the words are appended as they are.
    std::string program = c.program;
    size_t raw = program.find_first_of("\xff\x0c");
    std::string tail = raw == program.npos ? "" : program.substr(raw);
    if (raw != program.npos) program.resize(raw);
    ProgramSpec spec = OneGlyph("");
    spec.glyphs[1].second = Assemble(program) + tail;
    Font::GlyphOutline g = Draw(spec);
    EXPECT_EQ(g.path.pts, c.pts) << c.name;
    EXPECT_EQ(g.width, c.width) << c.name;
    EXPECT_EQ(g.path.verbs.back(), PathVerb::kClose) << c.name;
  }
}

TEST(Type1Test, Budgets) {
  // 65,536 items: hsbw's three, then pairs of "1 hlineto"; the 32,767th hlineto is item 65,537.
  std::string lines;
  for (int i = 0; i < 40000; i++) lines += "1 hlineto ";
  Font::GlyphOutline g = Draw(OneGlyph("0 100 hsbw " + lines));
  EXPECT_EQ(g.path.pts.size(), 1u + (65536 - 3) / 2);
  // A curve without operands costs one item for three points: the path stops growing once it
  // holds 32,768 points, well inside the item budget.
  std::string curves;
  for (int i = 0; i < 11000; i++) curves += "rrcurveto ";
  g = Draw(OneGlyph("0 100 hsbw " + curves));
  EXPECT_EQ(g.path.pts.size(), 1u + 3 * 10923);
}

TEST(Type1Test, FlexAndHintReplacement) {
  // The usual flex sequence from (100, 0): the reference point, then six points.
  std::string flex = "0 100 hsbw 100 0 rmoveto 1 callsubr 10 0 rmoveto 2 callsubr ";
  for (const char* d : {"10 5", "10 5", "10 0", "10 -5", "10 -5", "10 0"}) {
    flex += std::string(d) + " rmoveto 2 callsubr ";
  }
  flex += "50 170 0 0 callsubr 1 1 rlineto endchar";
  ProgramSpec spec = OneGlyph(flex);
  spec.subrs = StandardSubrs();
  Font::GlyphOutline g = Draw(spec);
  EXPECT_EQ(g.path.pts,
            (std::vector<Point>{
                {100, 0}, {120, 5}, {130, 10}, {140, 10}, {150, 5}, {160, 0}, {170, 0}, {171, 1}}));
  EXPECT_EQ(g.path.verbs,
            (std::vector<PathVerb>{PathVerb::kMove, PathVerb::kCubic, PathVerb::kCubic,
                                   PathVerb::kLine, PathVerb::kClose}));
  // Hint replacement calls subroutine 3 whatever number it is given; 5 would draw.
  spec = OneGlyph("0 100 hsbw 1 1 rlineto 5 4 callsubr 2 2 rlineto endchar");
  spec.subrs = StandardSubrs();
  spec.subrs.push_back(Assemble("50 50 rlineto return"));
  EXPECT_EQ(Draw(spec).path.pts, (std::vector<Point>{{0, 0}, {1, 1}, {3, 3}}));
  // Other numbers hand their arguments back in order; pop of nothing gives 0.
  spec = OneGlyph("0 100 hsbw 7 8 2 12 callothersubr pop pop rlineto pop 5 rlineto");
  EXPECT_EQ(Draw(spec).path.pts, (std::vector<Point>{{0, 0}, {7, 8}, {7, 13}}));
}

TEST(Type1Test, Seac) {
  ProgramSpec spec;
  spec.glyphs = {
      {"a", Assemble("10 500 hsbw 0 100 rlineto endchar")},
      {"acute", Assemble("30 300 hsbw 0 50 rlineto endchar")},
      {"aacute", Assemble("10 500 hsbw 10 120 200 97 194 seac")},
      {"bad", Assemble("10 500 hsbw 5 5 rlineto 10 120 200 97 300 seac 9 9 rlineto")},
      {"odd", Assemble("10 500 hsbw 10 120 200 97 seac")},
      {"missing", Assemble("10 500 hsbw 10 120 200 98 194 seac")},
  };
  // The accent made of a seac itself: inside a component it draws nothing.
  spec.glyphs[1].second = Assemble("30 300 hsbw 0 50 rlineto 0 0 0 97 97 seac");
  base::Result<Font> f = ParseText(testing::Pfb(spec));
  ASSERT_TRUE(f.ok());
  Font::GlyphOutline g = f->Outline("aacute");
  EXPECT_EQ(g.width, 500);
  // Base unmoved; the accent at its own side bearing plus adx - asb + sbx = 120, raised by 200.
  EXPECT_EQ(g.path.pts, (std::vector<Point>{{10, 0}, {10, 100}, {150, 200}, {150, 250}}));
  EXPECT_EQ(g.path.verbs,
            (std::vector<PathVerb>{PathVerb::kMove, PathVerb::kLine, PathVerb::kClose,
                                   PathVerb::kMove, PathVerb::kLine, PathVerb::kClose}));
  g = f->Outline("bad");
  EXPECT_EQ(g.path.pts, (std::vector<Point>{{10, 0}, {15, 5}}));
  EXPECT_TRUE(f->Outline("odd").path.pts.empty());
  // Code 0 has no StandardEncoding name: the glyph named "" (a bare slash) is not it.
  spec.glyphs.push_back({"", Assemble("0 10 hsbw 1 1 rlineto endchar")});
  spec.glyphs.push_back({"empty", Assemble("10 500 hsbw 0 0 0 0 194 seac")});
  f = ParseText(testing::Pfb(spec));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->Outline("").width, 10);
  EXPECT_EQ(f->Outline("empty").path.pts, (std::vector<Point>{{40, 0}, {40, 50}}));
  // "b" has no charstring: only the accent is drawn.
  EXPECT_EQ(f->Outline("missing").path.pts, (std::vector<Point>{{150, 200}, {150, 250}}));
}

}  // namespace
}  // namespace tavry::pdfrender::font::type1
