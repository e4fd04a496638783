/*
 * Tests loading fonts from small in-memory PDFs and turning character codes into names, widths and
 * glyph ids. Typical cases write a font dictionary as object 3, often with a descriptor as object
 * 4 and a program stream as object 5, then load it through Cache and query the Font. Other tests
 * call Recover, ScaleUnits and LoadProgram directly. The cache tests compare pointers, because
 * sharing one loaded Font is the behaviour under test.
 */
#include "pdfrender/font/font.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "pdfrender/font/font_test_util.h"
#include "pdfrender/font/guard.h"
#include "pdfrender/font/type1/type1_test_util.h"

namespace tavry::pdfrender::font {
namespace {

using testing::CmapTable;
using testing::LoadOrDie;
using testing::MakeFontFile;
using testing::Stream;
using testing::TrueTypeBytes;

TEST(Guard, FaultsBecomeInternalErrorsWithTheirSite) {
  auto faulted = Recover<int>("font", []() -> base::Result<int> {
    Check(false, "offset past the table");
    return 1;
  });
  ASSERT_FALSE(faulted.ok());
  EXPECT_TRUE(base::Is(faulted.error(), ErrInternal));
  EXPECT_THAT(faulted.error().Text(),
              ::testing::MatchesRegex("font: internal error: offset past the table "
                                      "\\(at pdfrender/font/font_test.cpp:[0-9]+\\)"));

  // An allocation failure has a fixed text without a source location, unlike a failed Check, whose
  // file and line are part of the message.
  auto oom = Recover<int>("font", []() -> base::Result<int> { throw std::bad_alloc(); });
  ASSERT_FALSE(oom.ok());
  EXPECT_EQ(oom.error().Text(), "font: internal error: out of memory");

  auto fine = Recover<int>("font", []() -> base::Result<int> { return 7; });
  EXPECT_EQ(*fine, 7);
}

// The result is the reciprocal of the scale: 1 / 0.00048828125 = 2048. Matrices that don't qualify
// give 1000: a skewed one, a negative or NaN scale, 0.0015 with its fractional 666.67, and also
// 0.1, although 1 / 0.1 is a whole number.
TEST(ScaleUnits, OnlySquareIntegerScalesCount) {
  struct Case {
    geom::Matrix m;
    int want;
  } cases[] = {
      {{0.001, 0, 0, 0.001, 0, 0}, 1000},      {{0.00048828125, 0, 0, 0.00048828125, 0, 0}, 2048},
      {{0.001, 0, 0.0002, 0.001, 0, 0}, 1000}, {{0.1, 0, 0, 0.1, 0, 0}, 1000},
      {{0.0015, 0, 0, 0.0015, 0, 0}, 1000},    {{std::nan(""), 0, 0, std::nan(""), 0, 0}, 1000},
      {{-0.001, 0, 0, -0.001, 0, 0}, 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleUnits(c.m), c.want) << c.m.a;
}

// The program's own encoding maps code 65 to A, and A comes second in the glyph list after
// .notdef. The tests rely on both: GlyphName('A') is "A" and GID('A') is 1 with no /Encoding in
// the font dictionary.
std::string Type1Program(type1::testing::Form form) {
  type1::testing::ProgramSpec spec;
  spec.clear += "/Encoding 256 array\ndup 65 /A put\nreadonly def\n";
  spec.glyphs = {{".notdef", type1::testing::Assemble("0 500 hsbw endchar")},
                 {"A", type1::testing::Assemble("0 600 hsbw 0 0 rmoveto 100 0 rlineto closepath "
                                                "endchar")}};
  return form == type1::testing::Form::kPfb ? type1::testing::Pfb(spec)
                                            : type1::testing::Pfa(spec, true);
}

std::string FontWithProgram(std::string_view subtype, std::string_view key) {
  return fmt::format(
      "<< /Type /Font /Subtype /{} /BaseFont /Test /FirstChar 65 /Widths [600] "
      "/FontDescriptor 4 0 R >>",
      subtype, key);
}

// Flag value 32 marks a nonsymbolic font and 4 a symbolic one, which affects how a TrueType font's
// cmap is searched.
std::string Descriptor(std::string_view key, int flags = 32) {
  return fmt::format("<< /Type /FontDescriptor /Flags {} /{} 5 0 R >>", flags, key);
}

TEST(LoadProgram, RecognisesTheProgramByItsFirstBytes) {
  for (auto form : {type1::testing::Form::kPfb, type1::testing::Form::kHexPfa}) {
    // The same Type 1 bytes go under both keys. Finding a Type1Program each time shows that the
    // data picks the parser, even under FontFile2, the key meant for TrueType.
    for (std::string key : {"FontFile", "FontFile2"}) {
      auto f = MakeFontFile(FontWithProgram("Type1", key),
                            {{4, Descriptor(key)}, {5, Stream("", Type1Program(form))}});
      auto font = LoadOrDie(f);
      ASSERT_NE(font->prog, nullptr) << key;
      EXPECT_NE(dynamic_cast<const font::Type1Program*>(font->prog.get()), nullptr);
      EXPECT_EQ(font->GlyphName('A'), "A");
      EXPECT_EQ(font->GID('A'), 1);
      EXPECT_FALSE(font->Outline(1).verbs.empty());
      EXPECT_EQ(font->Units(), std::make_pair(1000, false));
    }
  }
  auto tt = MakeFontFile(FontWithProgram("TrueType", "FontFile2"),
                         {{4, Descriptor("FontFile2")},
                          {5, Stream("", TrueTypeBytes(3, CmapTable(3, 1, {{'A', 2}})))}});
  auto font = LoadOrDie(tt);
  EXPECT_NE(dynamic_cast<const TrueTypeProgram*>(font->prog.get()), nullptr);
  EXPECT_EQ(font->GID('A'), 2);
}

TEST(LoadProgram, UnrecognisedBytesNameTheKey) {
  // The explicit length keeps all four bytes of the second sample; built from the literal alone,
  // the string would end before its first zero byte.
  for (std::string data : {std::string("x"), std::string("\x02\x00\x04\x02", 4)}) {
    auto f = MakeFontFile("<< >>", {{5, Stream("", data)}});
    // The stream is fetched by number, since the empty font dictionary does not lead to it. A
    // direct LoadProgram call exposes the error that loading through the cache answers with a
    // substitute face.
    auto stream = f.file->Resolve(obj::Object::MakeRef(5, 0)).SharedStream();
    auto prog = LoadProgram(*f.file, "FontFile2", *stream);
    ASSERT_FALSE(prog.ok());
    EXPECT_EQ(prog.error().Text(), "font: unrecognized program in FontFile2");
  }
  // An unreadable program leaves the font drawn with a substitute face.
  auto f = MakeFontFile(FontWithProgram("Type1", "FontFile"),
                        {{4, Descriptor("FontFile")}, {5, Stream("", "garbage")}});
  auto font = LoadOrDie(f);
  ASSERT_TRUE(font->subst_result);
  EXPECT_FALSE(font->err);
  EXPECT_EQ(font->GlyphName('A'), "A");
  EXPECT_FALSE(font->Outline(font->GID('A')).verbs.empty());
}

// An entry's code is /FirstChar plus its index, and widths come back divided by 1000. With
// /FirstChar -2 the third entry, 3, belongs to code 0 and gives 0.003. A name or null still uses
// up its place, so 700 stays at code 12 while 10 and 11 fall back to /MissingWidth, 250 / 1000 =
// 0.25.
TEST(SimpleFont, WidthsFollowFirstCharAndSkipNonNumbers) {
  struct Case {
    std::string keys;
    std::map<uint32_t, double> want;  // code to Width
  } cases[] = {
      {"/FirstChar 250 /Widths [1 2 3 4 5 6 7 8 9 10]", {{250, 0.001}, {255, 0.006}, {249, 0.25}}},
      {"/FirstChar -2 /Widths [1 2 3 4 5]", {{0, 0.003}, {2, 0.005}, {3, 0.25}}},
      {"/FirstChar 10 /Widths [/x null 700]", {{10, 0.25}, {11, 0.25}, {12, 0.7}}},
      {"/FirstChar 10 /Widths [700]", {{300, 0.25}}},
  };
  for (const Case& c : cases) {
    auto f = MakeFontFile("<< /Subtype /Type1 " + c.keys + " /FontDescriptor 4 0 R >>",
                          {{4, "<< /MissingWidth 250 >>"}});
    auto font = LoadOrDie(f);
    for (const auto& [code, w] : c.want) EXPECT_DOUBLE_EQ(font->Width(code), w) << c.keys;
  }
}

// A number sets the current code, and each name takes that code and moves on by one. Names outside
// 0 to 255 are dropped but still advance it: after -1, /x is lost and /y lands on 0. The string
// (B) takes no place, so /C goes to 65 and 66 keeps B from the base encoding.
TEST(SimpleFont, DifferencesApplyOverTheBaseEncoding) {
  struct Case {
    std::string encoding;
    std::map<int, std::string> want;
  } cases[] = {
      {"<< /Differences [32 /a /b 300 /c /d 254 /e /f /g] >>",
       {{32, "a"}, {33, "b"}, {254, "e"}, {255, "f"}, {65, "A"}}},
      {"<< /Differences [-1 /x /y] >>", {{0, "y"}}},
      {"<< /Differences [65 (B) /C] >>", {{65, "C"}, {66, "B"}}},
      {"<< /BaseEncoding /WinAnsiEncoding /Differences [66 /x] >>",
       {{0x80, "Euro"}, {66, "x"}, {65, "A"}}},
      {"/MacRomanEncoding", {{219, "currency"}}},
      // A font drawn with a substitute face reads MacExpertEncoding as WinAnsiEncoding.
      {"/MacExpertEncoding", {{39, "quotesingle"}}},
  };
  for (const Case& c : cases) {
    auto f = MakeFontFile("<< /Subtype /Type1 /Encoding " + c.encoding + " >>");
    auto font = LoadOrDie(f);
    for (const auto& [code, name] : c.want) EXPECT_EQ(font->GlyphName(code), name) << c.encoding;
  }
  // A symbolic font without a program or /Encoding reads WinAnsiEncoding.
  auto f = MakeFontFile("<< /Subtype /Type1 /FontDescriptor 4 0 R >>", {{4, "<< /Flags 4 >>"}});
  EXPECT_EQ(LoadOrDie(f)->GlyphName(0x80), "Euro");
  EXPECT_EQ(LoadOrDie(f)->GlyphName(300), "");
}

// The program has six glyphs, ids 0 to 5, so cmap entry 40 and the bare code 6 both become 0.
// Symbolic fonts may store code 0x41 as 0xF000 + 0x41 = 0xF041. With an encoding, a code goes
// through its glyph name to Unicode: 0x80 is Euro, U+20AC, glyph 4.
TEST(SimpleFont, TrueTypeCodesFollowTheCmapRules) {
  struct Case {
    std::string name;
    std::string encoding;  // font dictionary entry, may be empty
    int flags;
    std::vector<uint8_t> cmap;
    std::map<int, int64_t> want;  // code to glyph id
  } cases[] = {
      {"symbolic (3,0) at F000", "", 4, CmapTable(3, 0, {{0xF041, 3}}), {{0x41, 3}}},
      {"WinAnsi through the glyph list",
       "/Encoding /WinAnsiEncoding",
       32,
       CmapTable(3, 1, {{0x20AC, 4}, {0x41, 2}}),
       {{0x80, 4}, {0x41, 2}, {0x42, 0}}},
      {"symbolic without (3,0) uses (1,0)", "", 4, CmapTable(1, 0, {{0x41, 5}}), {{0x41, 5}}},
      {"no subtable: the code itself", "", 32, CmapTable(2, 2, {}), {{3, 3}, {5, 5}, {6, 0}}},
      {"glyph past the count", "", 4, CmapTable(1, 0, {{0x41, 40}}), {{0x41, 0}}},
      // Tables the lookups above never name: the text is there all the same.
      {"only a Unicode-platform table, by glyph name",
       "",
       32,
       CmapTable(0, 3, {{0x41, 2}}),
       {{0x41, 2}, {0x42, 0}}},
      {"only a Unicode-platform table, symbolic", "", 4, CmapTable(0, 4, {{0x41, 2}}), {{0x41, 2}}},
      {"only (3,10), with an encoding",
       "/Encoding /WinAnsiEncoding",
       32,
       CmapTable(3, 10, {{0x20AC, 5}}),
       {{0x80, 5}}},
      {"symbolic (3,1) at F000",
       "",
       4,
       CmapTable(3, 1, {{0xF041, 3}, {0x42, 4}}),
       {{0x41, 3}, {0x42, 4}}},
  };
  for (const Case& c : cases) {
    auto f = MakeFontFile(
        "<< /Subtype /TrueType " + c.encoding + " /FontDescriptor 4 0 R >>",
        {{4, Descriptor("FontFile2", c.flags)}, {5, Stream("", TrueTypeBytes(6, c.cmap))}});
    auto font = LoadOrDie(f);
    for (const auto& [code, gid] : c.want) EXPECT_EQ(font->GID(code), gid) << c.name;
  }
}

TEST(Cache, LoadsEachReferenceAndDirectDictionaryOnce) {
  auto f = MakeFontFile("<< /Subtype /MMType1 /BaseFont /Foo >>",
                        {{6, "<< /F1 << /Subtype /Type1 >> /F2 3 0 R >>"}});
  Cache cache;
  auto a = cache.Get(*f.file, f.FontRef());
  auto b = cache.Get(*f.file, f.FontRef());
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ((*a)->name, "Foo");

  obj::Object resources = f.file->Resolve(obj::Object::MakeRef(6, 0));
  // F1 is written in place and has no object number to serve as a key, so sharing depends on the
  // cache recognising the dictionary object that both calls pass.
  obj::Object direct = resources.Dict().first->Get("F1");
  auto c = cache.Get(*f.file, direct);
  auto d = cache.Get(*f.file, direct);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->get(), d->get());

  auto stock = cache.Stock(*f.file);
  ASSERT_TRUE(stock.ok());
  EXPECT_EQ(stock->get(), cache.Stock(*f.file)->get());
  EXPECT_EQ((*stock)->name, "Helvetica");
  EXPECT_EQ((*stock)->GlyphName('a'), "a");
}

TEST(Cache, ConcurrentFirstRequestsShareOneFont) {
  auto f = MakeFontFile("<< /Subtype /Type1 >>");
  Cache cache;
  std::vector<std::shared_ptr<const Font>> got(8);
  {
    // The jthread destructors join at the end of this block, so every slot is filled before the
    // comparison.
    std::vector<std::jthread> workers;
    for (auto& slot : got) {
      workers.emplace_back([&] { slot = *cache.Get(*f.file, f.FontRef()); });
    }
  }
  for (const auto& font : got) EXPECT_EQ(font, got[0]);
}

// A non-dictionary is a plain error, while an unusable /Subtype also matches ErrUnsupportedFont,
// so callers can tell them apart. /CIDFontType2 names a descendant of a Type0 font and is refused
// on its own. A missing /Subtype leaves only the slash in the message.
TEST(Cache, RefusesWhatItCannotLoad) {
  struct Case {
    std::string body;
    std::string want;
    bool unsupported;
  } cases[] = {
      {"42", "font: resource is not a dictionary", false},
      {"<< /Subtype /OpenType >>", "font: unsupported font type: /OpenType", true},
      {"<< /Subtype /CIDFontType2 >>", "font: unsupported font type: /CIDFontType2", true},
      {"<< /Type /Font >>", "font: unsupported font type: /", true},
  };
  for (const Case& c : cases) {
    auto f = MakeFontFile(c.body);
    Cache cache;
    auto font = cache.Get(*f.file, f.FontRef());
    ASSERT_FALSE(font.ok()) << c.body;
    EXPECT_EQ(font.error().Text(), c.want);
    EXPECT_EQ(base::Is(font.error(), ErrUnsupportedFont), c.unsupported);
  }
}

// Next returns the code and the number of bytes used. Empty input uses 0 bytes, so a loop over
// text must test for the end itself. Code 300 cannot come from one byte and maps to glyph 0.
TEST(SimpleFont, CodesAreOneByte) {
  auto f = MakeFontFile("<< /Subtype /Type1 >>");
  auto font = LoadOrDie(f);
  EXPECT_EQ(font->Next(""), std::make_pair(uint32_t{0}, 0));
  EXPECT_EQ(font->Next("\xff\x01"), std::make_pair(uint32_t{255}, 1));
  EXPECT_EQ(font->GID(300), 0);
  EXPECT_EQ(font->Units(), std::make_pair(2048, true));  // the substitute face's
}

}  // namespace
}  // namespace tavry::pdfrender::font
