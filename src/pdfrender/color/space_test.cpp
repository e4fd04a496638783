/*
 * Parses colour spaces out of small documents built in memory and checks their family, width,
 * default decode ranges, colours and exact error texts. A test lists PDF objects by number, Doc
 * makes a file of them with one Spaces over it, and Parse reads the object asked for with object
 * 20 as the resources. Some tests depend on state that outlives a single parse: the cache of
 * spaces, the colours a tint space remembers and the step budget of the document. In those the
 * order of the calls is part of the test.
 */
#include "pdfrender/color/space.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pdfrender/color/icc/profile_test_util.h"
#include "pdfrender/function/function_test_util.h"

namespace tavry::pdfrender::color {
namespace {

using function::testing::FunctionFile;
using xref::testing::StreamBody;

obj::Object Ref(uint32_t num) { return obj::Object::MakeRef(num, 0); }

// A file whose object 10 is the space under test, with the resources of object 20 when given.
struct Doc {
  // A small `steps` lets a test use up the tint budget within a few calls.
  explicit Doc(std::vector<std::pair<uint32_t, std::string>> objects,
               int64_t steps = kTintStepBudget)
      : f(std::move(objects)), spaces(f.file(), steps) {}

  // Object 20 is handed over as the resources whatever it holds, so a test that puts a function or
  // a profile under that number cannot also use names from /ColorSpace.
  base::Result<SpacePtr> Parse(uint32_t num = 10) const {
    const obj::Dict* res = f.file().Resolve(Ref(20)).Dict().first;
    return spaces.Parse(Ref(num), res);
  }

  // Declared before `spaces`, which keeps a reference to the file: members are built in this order
  // and destroyed in reverse, so the file is there for as long as `spaces` is.
  FunctionFile f;
  Spaces spaces;
};

// A PDF hex string of the bytes. The cast to uint8_t keeps bytes from 0x80 up at two digits where
// char is signed, so the byte 255 is written as ff.
std::string Hex(std::string_view bytes) {
  std::string out = "<";
  for (char c : bytes) out += fmt::format("{:02x}", static_cast<uint8_t>(c));
  return out + ">";
}

TEST(SpaceTest, FamiliesAndErrors) {
  const std::string white = "<< /WhitePoint [0.9505 1 1.089] >>";
  // One name more than the 32 components a DeviceN may have.
  std::string names33 = "[";
  for (int i = 0; i < 33; ++i) names33 += fmt::format("/N{} ", i);
  names33 += "]";
  struct Case {
    std::string space;
    // The family is written as its position in the Family enum, counted from 0, so "8 2" is a
    // DeviceN of two components. A new enumerator anywhere but at the end shifts these numbers.
    // ICCBased has a test of its own and is missing here except for its errors.
    std::string want;  // "family N", or the error's text
  } cases[] = {
      {"/G", "0 1"},
      {"[/G]", "0 1"},
      {"/DeviceRGB", "1 3"},
      {"[/CMYK]", "2 4"},
      {"[/CalGray " + white + "]", "0 1"},
      {"[/CalRGB " + white + "]", "3 3"},
      {"[/Lab " + white + "]", "4 3"},
      {"[/Indexed /DeviceRGB 1 <000000ffffff>]", "6 1"},
      {"[/Separation /None /DeviceCMYK 11 0 R]", "7 1"},
      {"[/DeviceN [/A /B] /DeviceCMYK 12 0 R]", "8 2"},
      {"/CS0", "1 3"},  // from the resources
      {"/I", "color: unsupported color space: /I"},
      {"/Pattern", "color: unsupported color space: Pattern"},
      {"[/Pattern /DeviceRGB]", "color: unsupported color space: /Pattern"},
      {"[/CalCMYK " + white + "]", "color: unsupported color space: /CalCMYK"},
      {"/CS1", "color: unsupported color space: /CS0"},  // a name naming a name
      {"5", "color: bad color space"},
      {"[]", "color: bad color space"},
      {"<< >>", "color: bad color space"},
      {"[/CalGray << /WhitePoint [0.9505 0.99 1.089] >>]", "color: CalGray without WhitePoint"},
      {"[/CalRGB << /WhitePoint [0.9505 1] >>]", "color: CalRGB without WhitePoint"},
      {"[/Lab]", "color: Lab without WhitePoint"},
      {"[/Indexed /DeviceRGB 1]", "color: short Indexed array"},
      {"[/Indexed /Pattern 1 <00>]", "color: unsupported color space: Pattern"},
      {"[/ICCBased /DeviceRGB]", "color: ICCBased without stream"},
      {"[/ICCBased 13 0 R]", "color: ICCBased with N=2"},
      {"[/DeviceN " + names33 + " /DeviceCMYK 12 0 R]", "color: bad DeviceN"},
      {"[/DeviceN [/A /B] [/Indexed /DeviceRGB 0 <000000>] 12 0 R]", "color: bad DeviceN"},
      {"[/DeviceN /A /DeviceCMYK 12 0 R]", "color: bad DeviceN"},
      {"[/DeviceN [/A] /DeviceCMYK 14 0 R]", "color: bad DeviceN"},  // too few outputs
      {"[/DeviceN [/A] /Foo 12 0 R]", "color: unsupported color space: /Foo"},
      {"[/Separation /Spot [/Indexed /DeviceRGB 0 <000000>] 11 0 R]",
       "color: Separation over a special space"},
  };
  for (const Case& c : cases) {
    // A new document for each case, because Spaces caches what it reads through a reference and
    // object 10 differs from case to case. Functions 11 and 12 give the four outputs CMYK needs,
    // from one and two inputs; 14 has neither /C0 nor /C1 and so gives a single output.
    Doc d({{10, c.space},
           {11, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0] /C1 [0 0 0 1] >>"},
           {12, StreamBody("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                           "{ pop 0 0 0 }")},
           {13, StreamBody("/N 2", "x")},
           {14, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"},
           {20, "<< /ColorSpace << /CS0 /DeviceRGB /CS1 /CS0 >> >>"}});
    base::Result<SpacePtr> s = d.Parse();
    const std::string got = s.ok()
                                ? fmt::format("{} {}", static_cast<int>((*s)->family()), (*s)->N())
                                : s.error().Text();
    EXPECT_EQ(got, c.want) << c.space;
    // The text alone would not show that the error wraps ErrUnsupportedSpace, which is what
    // callers test for to tell an unsupported space from a malformed one.
    if (!s.ok() && c.want.starts_with("color: unsupported")) {
      EXPECT_TRUE(base::Is(s.error(), ErrUnsupportedSpace)) << c.space;
    }
  }
}

// Eight Indexed arrays around DeviceRGB are the deepest nesting accepted; anything that adds a
// level must fail, whether the inner space is written in place, referred to or already cached.
TEST(SpaceTest, NestingAndTheDocumentCache) {
  std::string eight = "/DeviceRGB";
  for (int i = 0; i < 8; ++i) eight = "[/Indexed " + eight + " 0 <000000>]";
  Doc d({{10, eight},
         {11, "[/Indexed 10 0 R 0 <00>]"},
         {12, "[/Indexed " + eight + " 0 <00>]"},
         {20, "<< /ColorSpace << /CS0 10 0 R >> >>"}});
  // Has to come before the other parses, so that they can find object 10 in the cache already.
  base::Result<SpacePtr> a = d.Parse(10);
  ASSERT_TRUE(a.ok()) << a.error().Text();
  // Parsed once: by reference again, and through a resource name.
  EXPECT_EQ(d.Parse(10)->get(), a->get());
  // Passes the same dictionary object that Doc::Parse uses, since the cache tells resources apart
  // by address.
  base::Result<SpacePtr> named =
      d.spaces.Parse(obj::Object::Name("CS0"), d.f.file().Resolve(Ref(20)).Dict().first);
  ASSERT_FALSE(named.ok());  // a ninth level above the eight
  // The cached space does not let a deeper place skip the limit.
  for (uint32_t n : {11u, 12u}) {
    // Object 11 reaches the eight levels by reference and 12 spells them out. Both add one Indexed
    // level, and both must give the same error although only 11 can profit from the cache.
    base::Result<SpacePtr> deep = d.Parse(n);
    ASSERT_FALSE(deep.ok()) << n;
    EXPECT_EQ(deep.error().Text(), "color: color space nesting too deep");
  }
}

TEST(SpaceTest, IndexedLookups) {
  std::string table;
  // Entry i is (i, 255 - i, 0), so a colour shows which entry was read: entry 2 is (2, 253, 0).
  // Appending an initializer list keeps the zero bytes, which would end a C string.
  for (int i = 0; i < 256; ++i) table += {static_cast<char>(i), static_cast<char>(255 - i), 0};
  // Object 11 has a HiVal of -1 and nine bytes, enough for entries 0 to 2; its last good index
  // below is set by those bytes and not by HiVal. Object 12 has all 256 entries in a compressed
  // stream, but its HiVal of 2.7 counts as 2.
  Doc d({{10, "[/Indexed /DeviceRGB 300 " + Hex(table) + "]"},
         {11, "[/Indexed /DeviceRGB -1 " + Hex(table.substr(0, 9)) + "]"},
         {12, "[/Indexed /DeviceRGB 2.7 13 0 R]"},
         {13, StreamBody("/Filter /FlateDecode", xref::testing::Deflate(table))},
         {14, "[/Indexed [/Lab << /WhitePoint [0.9642 1 0.8249] >>] 0 <ff0000>]"}});
  base::Result<SpacePtr> full = d.Parse(10), short_table = d.Parse(11), stream = d.Parse(12);
  ASSERT_TRUE(full.ok() && short_table.ok() && stream.ok());
  EXPECT_EQ((*full)->DefaultDecode(0, 8), (std::pair<double, double>{0, 255}));
  // The span points at the lambda's own parameter, which is enough because RGB returns the colour
  // by value.
  const auto rgb = [](const SpacePtr& s, double i) { return s->RGB(std::span(&i, 1)); };
  EXPECT_EQ(rgb(*full, 255), (color::RGB{1, 0, 0}));  // HiVal 300 is 255
  // The index is truncated, not rounded: 2.7 reads entry 2, while rounding would give (3, 252, 0).
  EXPECT_EQ(rgb(*full, 2.7), (color::RGB{2 / 255.0f, 253 / 255.0f, 0}));
  EXPECT_EQ(rgb(*full, 256), (color::RGB{0, 0, 0}));
  EXPECT_EQ(rgb(*full, -0.5), rgb(*full, 0));  // truncated toward zero
  // Truncation leaves -1 below the first entry. An index outside the table is black and is not
  // clamped to the nearest entry, which here would be green.
  EXPECT_EQ(rgb(*full, -1), (color::RGB{0, 0, 0}));
  EXPECT_EQ(rgb(*full, NAN), (color::RGB{0, 0, 0}));
  EXPECT_EQ(rgb(*short_table, 2), (color::RGB{2 / 255.0f, 253 / 255.0f, 0}));
  EXPECT_EQ(rgb(*short_table, 3), (color::RGB{0, 0, 0}));  // past the short lookup
  EXPECT_EQ(rgb(*stream, 2), (color::RGB{2 / 255.0f, 253 / 255.0f, 0}));
  EXPECT_EQ(rgb(*stream, 3), (color::RGB{0, 0, 0}));  // beyond HiVal 2
  // A Lab base takes its L from 0..100: entry 255 is white.
  base::Result<SpacePtr> lab = d.Parse(14);
  ASSERT_TRUE(lab.ok());
  // Without a /Range, a and b run from -100 to 100, so their zero bytes stand for -100 each.
  EXPECT_EQ(rgb(*lab, 0), LabToRGB(100, -100, -100));
}

TEST(SpaceTest, LabAndCalRGB) {
  Doc d({{10, "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-50 50 -20 20] >>]"},
         {11, "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2] >>]"}});
  base::Result<SpacePtr> lab = d.Parse(10), cal = d.Parse(11);
  ASSERT_TRUE(lab.ok() && cal.ok());
  EXPECT_EQ((*lab)->DefaultDecode(0, 8), (std::pair<double, double>{0, 100}));
  // At 8 bits a and b decode to -128..127 whatever /Range says; the 16-bit checks below get the
  // /Range of the document.
  EXPECT_EQ((*lab)->DefaultDecode(2, 8), (std::pair<double, double>{-128, 127}));
  EXPECT_EQ((*lab)->DefaultDecode(1, 16), (std::pair<double, double>{-50, 50}));
  EXPECT_EQ((*lab)->DefaultDecode(2, 16), (std::pair<double, double>{-20, 20}));
  const double c[3] = {30, 10, -10};
  EXPECT_EQ((*lab)->RGB(c), LabToRGB(30, 10, -10));
  // Gammas of 0 for green and blue: those convert as 1 whatever their value.
  const double x[3] = {0.5, 0.2, 0.7}, y[3] = {0.5, 0.9, 0.1};
  // Anything to the power 0 is 1, so x and y, which differ only in green and blue, meet after the
  // gamma step.
  EXPECT_EQ((*cal)->RGB(x), (*cal)->RGB(y));
  // Red does have a gamma, 2.2: 0.5 becomes about 0.218 and 0.6 about 0.325, far enough apart to
  // survive the rounding to 8 bits.
  EXPECT_NE((*cal)->RGB(x), (*cal)->RGB(std::array<double, 3>{0.6, 0.2, 0.7}));
}

std::string Stream(std::string_view keys, std::string_view data) { return StreamBody(keys, data); }

TEST(SpaceTest, ICCBased) {
  using icc::testing::CurvTag;
  using icc::testing::MakeProfile;
  // Zero bytes except for a 17-character name at offset 400. Object 10 must still come out as
  // plain RGB, with no note of an approximation.
  std::string srgb(3144, '\0');
  srgb.replace(400, 17, "sRGB IEC61966-2.1");
  // The curve has a gamma of 1 and so leaves white at 1, which the last check of this test relies
  // on.
  const std::string gray = MakeProfile({.space = "GRAY"}, {{"kTRC", CurvTag(1.0)}});
  const std::string link = MakeProfile({.device_class = "link", .space = "CMYK"}, {});
  Doc d({{10, "[/ICCBased 20 0 R]"},
         {11, "[/ICCBased 21 0 R]"},
         {12, "[/ICCBased 22 0 R]"},
         {13, "[/ICCBased 23 0 R]"},
         {14, "[/ICCBased 24 0 R]"},
         {15, "[/ICCBased 25 0 R]"},
         {20, Stream("/N 3", srgb)},
         {21, Stream("/N 1", gray)},
         {22, Stream("/N 4", link)},
         {23, Stream("/N 1 /Alternate /DeviceGray", "not a profile")},
         {24, Stream("/N 3 /Alternate /DeviceGray", "not a profile")},
         {25, Stream("/N 3", gray)}});  // a profile of another width
  // /N settles the width when the profile is of no use. Object 13 has /N 1 and a gray alternate
  // and becomes gray; 14 has /N 3, which the one-component alternate does not fit, and becomes
  // RGB. Object 15 holds a valid gray profile under /N 3 and becomes RGB as well.
  const struct {
    uint32_t num;
    Family family;
    int n;
    std::string_view approx;
  } cases[] = {
      {10, Family::kRGB, 3, ""},
      {11, Family::kICC, 1, ""},
      {12, Family::kCMYK, 4, "ICC color (approximated by device space)"},
      {13, Family::kGray, 1, ""},
      {14, Family::kRGB, 3, ""},
      {15, Family::kRGB, 3, ""},
  };
  for (const auto& c : cases) {
    base::Result<SpacePtr> s = d.Parse(c.num);
    ASSERT_TRUE(s.ok()) << c.num << ": " << s.error().Text();
    EXPECT_EQ((*s)->family(), c.family) << c.num;
    EXPECT_EQ((*s)->N(), c.n) << c.num;
    EXPECT_EQ((*s)->Approx(), c.approx) << c.num;
  }
  base::Result<SpacePtr> icc = d.Parse(11);
  ASSERT_NE((*icc)->transform(), nullptr);
  const double white = 1;
  EXPECT_EQ((*icc)->RGB(std::span(&white, 1)), (color::RGB{1, 1, 1}));
}

TEST(SpaceTest, SeparationAndDeviceN) {
  // Function 20 runs from no ink to full magenta. Function 21 has one output where CMYK needs
  // four. Program 22 pops its only input and leaves nothing for its three outputs, so each call of
  // it fails.
  Doc d({{10, "[/Separation /None /DeviceCMYK 20 0 R]"},
         {11, "[/Separation /Spot /DeviceCMYK 21 0 R]"},
         {12, "[/Separation /Spot /DeviceCMYK 20 0 R]"},
         {13, "[/Separation /Spot /DeviceRGB 22 0 R]"},
         {14, "[/DeviceN [/A /B] /DeviceRGB 23 0 R]"},
         {20, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0] /C1 [0 1 0 0] >>"},
         {21, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"},
         {22, StreamBody("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ pop }")},
         {23, StreamBody("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0 }")}});
  const double half = 0.5, one = 1;
  base::Result<SpacePtr> none = d.Parse(10), narrow = d.Parse(11), magenta = d.Parse(12),
                         failing = d.Parse(13), devn = d.Parse(14);
  ASSERT_TRUE(none.ok() && narrow.ok() && magenta.ok() && failing.ok() && devn.ok());
  // TryRGB tells "paint nothing" apart from black, whereas RGB has to return a colour and gives
  // black.
  EXPECT_FALSE(TryRGB(**none, std::span(&half, 1)));
  EXPECT_EQ((*none)->RGB(std::span(&half, 1)), (color::RGB{0, 0, 0}));
  // Too few outputs for CMYK: the tint goes into every component instead.
  EXPECT_EQ((*narrow)->RGB(std::span(&half, 1)), CMYKToRGB(0.5, 0.5, 0.5, 0.5));
  EXPECT_EQ((*magenta)->RGB(std::span(&one, 1)), CMYKToRGB(0, 1, 0, 0));
  // A failing transform does not stop the space from being parsed; it shows only when a colour is
  // asked for.
  EXPECT_FALSE(TryRGB(**failing, std::span(&half, 1)));
  EXPECT_EQ((*failing)->RGB(std::span(&half, 1)), (color::RGB{0, 0, 0}));
  // DeviceN counts missing components as 0: "{ 0 }" leaves the inputs and a 0 as RGB.
  const double ab[2] = {0.25, 0.75};
  EXPECT_EQ((*devn)->RGB(ab), (color::RGB{0.25, 0.75, 0}));
  EXPECT_EQ((*devn)->RGB(std::span(ab, 1)), (color::RGB{0.25, 0, 0}));
}

TEST(SpaceTest, TintStepsShareTheDocumentBudget) {
  // Two steps a call ("dup dup"): a budget of seven allows four calls, the fourth overdrawing.
  Doc d({{10, "[/Separation /Spot /DeviceRGB 20 0 R]"},
         {11, "[/Separation /Other /DeviceRGB 20 0 R]"},
         {20, StreamBody("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ dup dup }")}},
        7);
  base::Result<SpacePtr> a = d.Parse(10), b = d.Parse(11);
  ASSERT_TRUE(a.ok() && b.ok());
  const auto rgb = [](const SpacePtr& s, double t) { return s->RGB(std::span(&t, 1)); };
  EXPECT_EQ(rgb(*a, 0.25), (color::RGB{0.25, 0.25, 0.25}));
  const uint64_t before = function::CalculatorSteps();
  EXPECT_EQ(rgb(*a, 0.25), (color::RGB{0.25, 0.25, 0.25}));  // remembered, not run again
  EXPECT_EQ(function::CalculatorSteps(), before);
  // The first call took the budget from 7 to 5, and this one leaves 3.
  EXPECT_EQ(rgb(*a, 0.5), (color::RGB{0.5, 0.5, 0.5}));
  // Each space has a memo of its own, so b runs the program again for an input a already knows,
  // and 1 step is left.
  EXPECT_EQ(rgb(*b, 0.5), (color::RGB{0.5, 0.5, 0.5}));
  EXPECT_TRUE(d.spaces.Notes().empty());
  // The budget is checked before a call and charged after it: 1 is still above 0, so this call
  // runs in full and leaves -1, which brings up the note.
  EXPECT_EQ(rgb(*b, 0.75), (color::RGB{0.75, 0.75, 0.75}));
  EXPECT_EQ(d.spaces.Notes(), std::vector<std::string>{std::string(kTintBudgetNote)});
  EXPECT_EQ(rgb(*a, 0.75), (color::RGB{0, 0, 0}));  // spent: black, from either space
  EXPECT_EQ(rgb(*b, 1), (color::RGB{0, 0, 0}));
  // The memo is asked before the budget, so colours met earlier stay right after it is spent.
  EXPECT_EQ(rgb(*a, 0.5), (color::RGB{0.5, 0.5, 0.5}));
}

// Eight threads parse and use the same two spaces at once, and each must see the colours a single
// thread gets.
TEST(SpaceTest, ThreadsShareSpacesAndRememberedTints) {
  const std::vector<std::pair<uint32_t, std::string>> objects = {
      {10, "[/Separation /Spot /DeviceCMYK 20 0 R]"},
      {11, "[/DeviceN [/A /B] /DeviceRGB 21 0 R]"},
      {20, StreamBody("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
                      "{ dup 0.5 mul 0 exch 0 }")},
      {21, StreamBody("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy mul }")}};
  // What each colour is, from a document of its own.
  const Doc alone(objects);
  // 64 colours of space 10 followed by 64 of space 11. The inputs i / 64 are exact in single
  // precision, and Separation reads only the first of the two components.
  std::vector<color::RGB> want;
  for (uint32_t num : {10u, 11u}) {
    base::Result<SpacePtr> s = alone.Parse(num);
    ASSERT_TRUE(s.ok());
    for (int i = 0; i < 64; ++i) want.push_back((*s)->RGB(std::vector<double>(2, i / 64.0)));
  }
  const Doc shared(objects);
  // Sized before the threads start, as each of them holds a reference to its own element.
  std::vector<std::vector<color::RGB>> got(8);
  {
    // The jthreads join when this block ends, so `got` is complete before it is compared.
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
      threads.emplace_back([&shared, &out = got[t], t] {
        out.resize(128);
        for (uint32_t num : {10u, 11u}) {
          base::Result<SpacePtr> s = shared.Parse(num);
          // Leaves the remaining slots at their default colour, so that the comparison with `want`
          // fails.
          if (!s.ok()) return;
          for (int k = 0; k < 64; ++k) {
            // Threads start 7 inputs apart, thread 3 at 21 for example, and wrap round at 64. Some
            // thus look up colours while others are still storing them.
            const int i = static_cast<int>((static_cast<size_t>(k) + 7 * t) % 64);
            // Stored by input and not by the order of the calls, to line up with `want`: input 5
            // of space 11 goes to slot 69.
            out[(num - 10) * 64 + static_cast<size_t>(i)] =
                (*s)->RGB(std::vector<double>(2, i / 64.0));
          }
        }
      });
    }
  }
  for (const std::vector<color::RGB>& g : got) EXPECT_EQ(g, want);
}

}  // namespace
}  // namespace tavry::pdfrender::color
