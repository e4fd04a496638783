/*
 * Computes the extra matrix that fits a substitute face's glyph to the width the PDF gives for its
 * code. GlyphMatrix sends CID fonts to CidGlyphMatrix, which may add a Japan1 transform; the flag
 * in the result tells whether the matrix changes anything.
 */
#include "pdfrender/font/cid_subst.h"
#include "pdfrender/font/font.h"
#include "pdfrender/font/subst_program.h"

namespace tavry::pdfrender::font {

namespace {

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};

// Fits a glyph of the face to the PDF width w (thousandths): a wider cell centres the glyph, a
// narrower one squeezes it. The squeeze factor, or 1, goes to *squeeze.
bool Fit(const truetype::Font& face, int64_t glyph, int64_t w, geom::Matrix& m,
         float* squeeze = nullptr) {
  int64_t advance = glyph >= 0 && glyph <= INT32_MAX ? face.Advance(static_cast<int>(glyph)) : 0;
  int64_t d = face.units_per_em == 0 ? advance : advance * 1000 / face.units_per_em;
  // Half the spare width, in ems, goes to the left: w = 600 and d = 500 give 100 / 2000 = 0.05. A
  // surplus of one thousandth is ignored.
  if (d != 0 && w > d + 1) {
    m.e = static_cast<float>(w - d) / 2000;
    return true;
  }
  if (w != 0 && d != 0 && w < d) {
    m.a = static_cast<float>(w) / static_cast<float>(d);
    if (squeeze != nullptr) *squeeze = static_cast<float>(m.a);
    return true;
  }
  return false;
}

}  // namespace

std::pair<geom::Matrix, bool> Font::GlyphMatrix(uint32_t code) const {
  geom::Matrix m = kIdentity;
  if (cid_sub) return CidGlyphMatrix(code);
  if (!subst_result) return {m, false};
  auto [g, found] = Glyph(code);
  if (!found) return {m, false};
  const int64_t n = prog ? prog->NumGlyphs() : 0;
  // Glyph ids from n upward belong to the fallback face, whose own ids start at 0, hence g - n.
  if (fallback && g >= n) {
    if (!fallback_spacing) return {m, false};
    bool fitted = Fit(fallback->face(), g - n, CharWidth(code), m);
    return {m, fitted};
  }
  const auto* p = dynamic_cast<const SubstProgram*>(prog.get());
  if (!spacing || p == nullptr) return {m, false};
  bool fitted = Fit(p->face(), g, CharWidth(code), m);
  return {m, fitted};
}

std::pair<geom::Matrix, bool> Font::CidGlyphMatrix(uint32_t code) const {
  geom::Matrix m = kIdentity;
  auto [g, vertical_form] = CidSubstGlyph(code);
  float squeeze = 1;
  bool fitted = false;
  if (cid_sub->spacing && g >= 0) fitted = Fit(*cid_sub->face, g, CharWidth(code), m, &squeeze);
  if (!cid_sub->japan1 || vertical_form) return {m, fitted};
  std::optional<std::array<uint8_t, 6>> t = Japan1Transform(cmap->CID(code));
  if (!t) return {m, fitted};
  // The squeeze scales only a and b, the factors of the glyph's x, so it acts before the Japan1
  // transform. The centring offset is kept by adding it to e.
  m.a = Japan1Value((*t)[0]) * squeeze;
  m.b = Japan1Value((*t)[1]) * squeeze;
  m.c = Japan1Value((*t)[2]);
  m.d = Japan1Value((*t)[3]);
  m.e = Japan1Value((*t)[4]) + static_cast<float>(m.e);
  m.f = Japan1Value((*t)[5]);
  return {m, true};
}

}  // namespace tavry::pdfrender::font
