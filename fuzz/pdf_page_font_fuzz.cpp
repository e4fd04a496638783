// Page fonts from random glyph sets: the WOFF unpacks to the OpenType file byte for byte, and
// the CFF program inside, read back by the renderer's own CFF reader, has every glyph with the
// advance and the box of points it was encoded from.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pdfrender/font/cff/cff.h"
#include "pdfrender/font/synth/synth.h"
#include "pdfrender/font/synth/synth_test_util.h"

namespace {

namespace synth = tavry::pdfrender::font::synth;
namespace display = tavry::pdfrender::display;
namespace geom = tavry::pdfrender::geom;

void Check(bool ok) {
  if (!ok) std::abort();
}

uint32_t Be(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; k++) v = v << 8 | static_cast<uint8_t>(b[at + k]);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  auto coord = [&]() {
    const auto v = static_cast<int16_t>(next() << 8 | next());
    return v / 4096.0;  // an em is 4096 steps: fractions of font units, and reaches past 16 bits
  };
  auto src = std::make_shared<synth::testing::PathSource>();
  static const int kUnits[] = {1000, 2048, 1000, 12, 4096, 16384, 256};
  const int units = kUnits[next() % 7];
  src->units = std::pair(units, (next() & 1) != 0);
  const int n = next() % 48;
  for (int g = 0; g < n; g++) {
    geom::Path p;
    for (int v = next() % 12; v > 0; v--) {
      const int kind = next() % 4;
      const auto verb = static_cast<display::Verb>(kind);
      p.verbs.push_back(verb);
      for (int k = display::Points(verb); k > 0; k--) p.pts.push_back({coord(), coord()});
    }
    src->paths.push_back(std::move(p));
  }
  synth::Atlas atlas;
  std::vector<synth::Glyph> glyphs;
  std::vector<geom::Rect> bounds;
  for (int g = 0; g < n; g++) {
    std::shared_ptr<const synth::Encoded> e = atlas.Glyph(src, g);
    Check(e->empty == src->paths[g].verbs.empty());
    if (!e->ok || e->empty) continue;
    glyphs.push_back({synth::Carrier(g), e->chars, e->advance});
    bounds.push_back(e->bounds);
  }
  const int upm = synth::UPM(*src);
  const std::string otf = synth::OTF(upm, glyphs, bounds, 0, 0);
  const std::string woff = synth::WOFF(otf);

  // Unpacked, the WOFF is the OpenType file again.
  const uint32_t tables = Be(woff, 12, 2);
  std::string back = otf.substr(0, 12 + 16 * tables);
  std::string cff;
  for (uint32_t i = 0; i < tables; i++) {
    const size_t e = 44 + 20 * i;
    const uint32_t off = Be(woff, e + 4, 4), comp = Be(woff, e + 8, 4), orig = Be(woff, e + 12, 4);
    std::string table(orig, '\0');
    if (comp < orig) {
      uLongf len = orig;
      Check(uncompress(reinterpret_cast<Bytef*>(table.data()), &len,
                       reinterpret_cast<const Bytef*>(woff.data() + off), comp) == Z_OK &&
            len == orig);
    } else {
      table = woff.substr(off, comp);
    }
    if (woff.compare(e, 4, "CFF ") == 0) cff = table;
    back += table;
    back.resize((back.size() + 3) / 4 * 4, '\0');
  }
  Check(back == otf);

  const std::vector<uint8_t> bytes(cff.begin(), cff.end());
  auto font = tavry::pdfrender::font::cff::Parse(bytes);
  Check(font.ok() && font->NumGlyphs() == static_cast<int>(glyphs.size()) + 1);
  for (size_t g = 0; g < glyphs.size(); g++) {
    const auto outline = font->Outline(static_cast<int>(g) + 1);
    Check(outline.width == glyphs[g].advance);
    const geom::Path& p = outline.path;
    if (p.pts.empty()) continue;
    double x0 = p.pts[0].x, y0 = p.pts[0].y, x1 = x0, y1 = y0;
    for (const geom::Point& q : p.pts) {
      x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x),
      y1 = std::max(y1, q.y);
    }
    // Points round to 1/65536 on the way in. The reader drops moves that draw nothing and may
    // add the origin a path without a first move starts from, so its box lies within ours and
    // the origin.
    constexpr double kTol = 1.0 / 32768;
    const geom::Rect& b = bounds[g];
    Check(x0 >= std::min(b.x0, 0.0) - kTol && y0 >= std::min(b.y0, 0.0) - kTol &&
          x1 <= std::max(b.x1, 0.0) + kTol && y1 <= std::max(b.y1, 0.0) + kTol);
  }
  return 0;
}
