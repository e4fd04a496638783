// A TrueType face from any bytes, then every glyph: the raw points redraw the outline exactly, the
// control box holds the drawn points, and every mapping a character map lists is what its lookup
// answers.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdfrender/font/truetype/truetype.h"

namespace tt = tavry::pdfrender::font::truetype;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckGlyph(const tt::Font& font, int g) {
  tavry::pdfrender::geom::Path path = font.Outline(g);
  tavry::pdfrender::geom::Path again = font.RawOutline(g).ToPath();
  Check(again.verbs == path.verbs && again.pts.size() == path.pts.size());
  for (size_t i = 0; i < path.pts.size(); ++i) {
    // NaN never arises from integer coordinates and 2.14 scales, so plain equality holds.
    Check(path.pts[i] == again.pts[i]);
  }
  std::optional<tavry::pdfrender::geom::Rect> box = font.ControlBox(g);
  if (path.pts.empty()) return;
  Check(box.has_value());
  for (tavry::pdfrender::geom::Point p : path.pts) {
    Check(p.x >= box->x0 - 1e-6 && p.x <= box->x1 + 1e-6);
    Check(p.y >= box->y0 - 1e-6 && p.y <= box->y1 + 1e-6);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  tavry::base::Result<tt::Font> font = tt::Parse(bytes);
  if (!font.ok()) return 0;
  for (int g = 0; g < font->num_glyphs; ++g) CheckGlyph(*font, g);
  for (const tt::Cmap& cmap : font->cmaps) {
    cmap.Mappings([&](int32_t code, int64_t glyph) {
      // Formats 0 and 6 are direct tables; damaged 4 and 12 tables may hold a code twice.
      if (cmap.format == 0 || cmap.format == 6) Check(cmap.Lookup(code) == glyph);
    });
  }
  return 0;
}
