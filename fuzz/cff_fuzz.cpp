// A CFF program from any bytes, then every glyph: its outline has only closed subpaths, and its
// name leads back to the lowest glyph of that name, which is no later than itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdfrender/font/cff/cff.h"

namespace cff = tavry::pdfrender::font::cff;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavry::base::Result<cff::Font> font = cff::Parse(std::span<const uint8_t>(data, size));
  if (!font.ok()) return 0;
  Check(font->NumGlyphs() > 0);
  for (int g = 0; g < font->NumGlyphs(); ++g) {
    std::string_view name = font->GlyphName(g);
    if (!name.empty()) {
      std::optional<int> back = font->GlyphByName(name);
      Check(back.has_value() && *back <= g && font->GlyphName(*back) == name);
    }
    (void)font->GlyphMatrix(g);
    // Every subpath of an outline is closed, however the charstring ends.
    const tavry::pdfrender::geom::Path path = font->Outline(g).path;
    bool open = false;
    for (tavry::pdfrender::geom::PathVerb v : path.verbs) {
      if (v == tavry::pdfrender::geom::PathVerb::kMove) Check(!open);
      open = v != tavry::pdfrender::geom::PathVerb::kClose;
    }
    Check(!open);
    (void)font->PrivateOf(g).subrs.size();
  }
  Check(font->GlyphByCID(0) == (font->cid ? std::optional<int>(0) : std::nullopt));
  return 0;
}
