// Type 1 programs two ways: the bytes as a whole program, and the bytes as the plain private part
// of one, encrypted in PFB and in hexadecimal PFA form, which must read alike. Every glyph is
// drawn, and every outline has only closed subpaths.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

#include "pdfrender/font/type1/type1.h"
#include "pdfrender/font/type1/type1_test_util.h"

namespace type1 = tavry::pdfrender::font::type1;
using tavry::pdfrender::geom::PathVerb;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Equal, or both NaN: a division by a tiny quotient can overflow, identically in both reads.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

tavry::base::Result<type1::Font> ParseText(const std::string& text) {
  return type1::Parse(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void CheckFont(const type1::Font& font) {
  Check(font.NumGlyphs() > 0);
  std::set<std::string> seen;
  for (const std::string& name : font.GlyphNames()) {
    Check(seen.insert(name).second && font.Has(name));
    type1::Font::GlyphOutline g = font.Outline(name);
    Check(g.found);
    bool open = false;
    for (PathVerb v : g.path.verbs) {
      if (v == PathVerb::kMove) Check(!open);
      open = v != PathVerb::kClose;
    }
    Check(!open);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavry::base::Result<type1::Font> whole = type1::Parse(std::span(data, size));
  if (whole.ok()) CheckFont(*whole);

  // Without trailers the two forms decrypt to the same bytes. The lead-in "abcd" encrypts to a
  // first byte that is neither white space nor a hexadecimal digit, so the PFB form's portion is
  // read as binary, the same bytes as the PFA's.
  std::string plain = "abcd" + std::string(reinterpret_cast<const char*>(data), size);
  const std::string clear = "/FontMatrix [0.001 0 0 0.001 0 0] def\n";
  tavry::base::Result<type1::Font> pfb =
      ParseText(type1::testing::Wrap(clear, plain, type1::testing::Form::kPfb, false));
  tavry::base::Result<type1::Font> pfa =
      ParseText(type1::testing::Wrap(clear, plain, type1::testing::Form::kHexPfa, false));
  Check(pfb.ok() == pfa.ok());
  if (!pfb.ok()) {
    Check(pfb.error().Text() == pfa.error().Text());
    return 0;
  }
  CheckFont(*pfb);
  Check(pfb->GlyphNames() == pfa->GlyphNames());
  for (const std::string& name : pfb->GlyphNames()) {
    type1::Font::GlyphOutline a = pfb->Outline(name), b = pfa->Outline(name);
    Check(Same(a.width, b.width) && a.path.verbs == b.path.verbs &&
          a.path.pts.size() == b.path.pts.size());
    for (size_t i = 0; i < a.path.pts.size(); i++) {
      Check(Same(a.path.pts[i].x, b.path.pts[i].x) && Same(a.path.pts[i].y, b.path.pts[i].y));
    }
  }
  return 0;
}
