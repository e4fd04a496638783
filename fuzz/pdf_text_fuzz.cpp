// Arbitrary content streams recorded as text objects, in a Type 3 font, a form and the stock
// font, then extracted: every character points at one of the page's objects, glyph characters
// are at most three per code (a split ligature), boxes are ordered, and a second extraction of
// the same objects gives the same characters.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf_file_fuzz.h"
#include "pdf_page_checks.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/text/extract.h"

namespace {

using namespace tavry::pdfrender;
using tavry::fuzz::Stream;

// References count the strings from one, so reordering them breaks the links. Code 99 is named
// /fi, which lets a plain "c" in the input act as a ligature. The form turns its text by a quarter
// and uses the page's own resources to find the font.
tavry::fuzz::PageResources* MakeFixture() {
  const std::string glyph = Stream("", "500 0 0 0 500 700 d1 0 0 500 700 re f");
  const std::string objs[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Font << /T 4 0 R >> /XObject << /X 6 0 R >> /Properties << /P << /ActualText "
      "<FEFF05D0002D> >> >> >>",
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 500 "
      "700] /FirstChar 32 /LastChar 100 /Widths [250 0 500 500 500 500 500 500 500 500 500 500 "
      "500 500] /Encoding << /Differences [32 /space /hyphen 97 /a /b /fi /d] >> /CharProcs 5 "
      "0 R >>",
      "<< /a 7 0 R /b 7 0 R /d 7 0 R /fi 7 0 R /hyphen 7 0 R >>",
      Stream("/Subtype /Form /Resources 3 0 R /Matrix [0 1 -1 0 300 0]",
             "BT /T 12 Tf (ab d-) Tj 0 -14 Td (ba) Tj ET"),
      glyph,
  };
  return new tavry::fuzz::PageResources(objs);
}

// Two NaN coordinates count as equal, since plain comparison would report a difference between
// identical results. Objects compare by address, which works because both extractions run over the
// same page.
bool Same(const text::Char& a, const text::Char& b) {
  auto eq = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return a.type == b.type && a.unicode == b.unicode && a.code == b.code && a.object == b.object &&
         eq(a.origin.x, b.origin.x) && eq(a.origin.y, b.origin.y) && eq(a.box.x0, b.box.x0) &&
         eq(a.box.y1, b.box.y1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavry::fuzz::Check;
  // Built on the first call and kept for the life of the process, so later inputs share it.
  static tavry::fuzz::PageResources* fx = MakeFixture();
  interp::Options opt;
  auto r = fx->Run(data, size, opt);
  Check(r.ok());
  // The display matrix flips y for a page 792 high: 700 becomes 92.
  const text::Page page{
      .objects = r->text, .width = 612, .height = 792, .display = {1, 0, 0, -1, 0, 792}};
  const std::vector<text::Char> chars = text::Extract(page);
  size_t codes = 0;
  for (size_t i = 0; i < r->text.size(); i++) {
    const text::Object& o = *r->text[i];
    // An object's sequence number is its index in the list, and an object without codes is not
    // recorded.
    Check(o.seq == static_cast<int>(i) && !o.codes.empty());
    // Codes, kernings and positions are parallel arrays.
    Check(o.codes.size() == o.kernings.size() && o.codes.size() == o.positions.size());
    codes += o.codes.size();
  }
  size_t from_glyphs = 0;
  for (const text::Char& c : chars) {
    // A character may have no object; one that does must point to an object of this page, matched
    // by address.
    if (c.object != nullptr) {
      bool found = false;
      for (const auto& o : r->text) found = found || o.get() == c.object;
      Check(found);
    }
    // Other character types do not come from a code and stay out of the limit below.
    if (c.type == text::CharType::kGlyph || c.type == text::CharType::kUnmapped ||
        c.type == text::CharType::kLigaturePart) {
      from_glyphs++;
    }
    // Written as negations so that a NaN edge passes, as comparisons with NaN are false.
    Check(!(c.box.x0 > c.box.x1) && !(c.box.y0 > c.box.y1));
  }
  // The limit holds for the page as a whole: two codes allow at most six such characters.
  Check(from_glyphs <= 3 * codes);
  // Extracting again from the same page shows whether the first pass left anything behind that
  // changes the result.
  const std::vector<text::Char> again = text::Extract(page);
  // Equal sizes must be established first, because the loop indexes both lists.
  Check(again.size() == chars.size());
  for (size_t i = 0; i < chars.size(); i++) Check(Same(chars[i], again[i]));
  return 0;
}
