/*
 * Turns glyph outlines into Type 2 charstrings and caches them. Atlas::Glyph looks a glyph up,
 * scales its em-unit outline by UPM, measures it and has Charstring write it, number by number
 * through AppendNum. A glyph that cannot be encoded is stored as well, with ok false, so later
 * requests do not try again. The lock is released while encoding, so a slow glyph does not hold up
 * other lookups.
 */
#include <cmath>

#include "base/mutex.h"
#include "pdfrender/font/synth/synth.h"

namespace tavry::pdfrender::font::synth {

namespace {

constexpr double kFixed = 65536;

void Byte(std::string& dst, int b) { dst += static_cast<char>(static_cast<uint8_t>(b)); }

}  // namespace

bool AppendNum(std::string& dst, double v) {
  if (v == std::trunc(v) && v >= -32768 && v <= 32767) {
    const int i = static_cast<int>(v);
    if (i >= -107 && i <= 107) {
      Byte(dst, i + 139);
    } else if (i >= 108 && i <= 1131) {
      Byte(dst, 247 + (i - 108) / 256);
      Byte(dst, (i - 108) % 256);
    } else if (i >= -1131 && i <= -108) {
      Byte(dst, 251 + (-i - 108) / 256);
      Byte(dst, (-i - 108) % 256);
    } else {
      const auto u = static_cast<uint16_t>(static_cast<int16_t>(i));
      Byte(dst, 28);
      Byte(dst, u >> 8);
      Byte(dst, u & 0xFF);
    }
    return true;
  }
  const double f = std::round(v * kFixed);
  // Written negated so that NaN, which fails both comparisons, is refused before the cast to
  // int32_t, where it would be undefined. As an example of a value that passes, 0.5 becomes 32768
  // and the bytes 255, 0, 0, 128, 0.
  if (!(f >= -2147483648.0 && f <= 2147483647.0)) return false;
  const auto u = static_cast<uint32_t>(static_cast<int32_t>(f));
  Byte(dst, 255);
  for (int shift = 24; shift >= 0; shift -= 8) Byte(dst, (u >> shift) & 0xFF);
  return true;
}

std::optional<std::string> Charstring(std::span<const display::Verb> verbs,
                                      std::span<const geom::Point> pts, int width) {
  std::string out;
  if (!AppendNum(out, width)) return std::nullopt;
  geom::Point at{0, 0};
  size_t next = 0;
  // Points on the 1/65536 grid, so that differences add up to the rounded points exactly.
  auto delta = [&](std::string& dst) {
    const geom::Point p{std::round(pts[next].x * kFixed) / kFixed,
                        std::round(pts[next].y * kFixed) / kFixed};
    next++;
    // A failure can leave x written without y; the caller then drops the whole string.
    const bool ok = AppendNum(dst, p.x - at.x) && AppendNum(dst, p.y - at.y);
    at = p;
    return ok;
  };
  bool moved = false;
  for (display::Verb v : verbs) {
    const int n = display::Points(v);
    // A verb without points writes nothing: a charstring contour is closed by the next moveto or
    // by endchar.
    if (n == 0) continue;
    if (next + static_cast<size_t>(n) > pts.size()) break;
    // The width may only lead a moveto (or endchar): a path that starts drawing at once starts
    // with a move to the origin instead.
    if (!moved && v != display::Verb::kMove) {
      AppendNum(out, 0);
      AppendNum(out, 0);
      Byte(out, 21);
    }
    moved = true;
    for (int k = 0; k < n; k++) {
      if (!delta(out)) return std::nullopt;
    }
    Byte(out, v == display::Verb::kMove ? 21 : v == display::Verb::kLine ? 5 : 8);
  }
  Byte(out, 14);
  return out;
}

int UPM(const display::GlyphSource& src) {
  const std::optional<std::pair<int, bool>> units = src.AtlasUnits();
  if (!units) return 1000;
  const auto [n, quadratic] = *units;
  if (n < 16 || n > 16384) return 1000;
  // A quadratic source of 2048 units gets 12288; one of 4096 would need 24576 and so keeps 4096.
  if (quadratic && 6 * n <= 16384) return 6 * n;
  return n;
}

std::shared_ptr<const Encoded> Atlas::Glyph(const std::shared_ptr<const display::GlyphSource>& src,
                                            int64_t gid) {
  const Key key{src.get(), gid};
  {
    base::MutexLock lock(mu_);
    if (auto it = m_.find(key); it != m_.end()) return it->second;
  }
  auto e = std::make_shared<Encoded>();
  geom::Path path = src->Outline(gid);
  if (path.verbs.empty()) {
    e->empty = true;
  } else {
    const double u = UPM(*src);
    for (geom::Point& p : path.pts) p = {p.x * u, p.y * u};
    if (!path.pts.empty()) {
      // Starting from the first point, not from zero, keeps the origin from stretching the box.
      e->bounds = {path.pts[0].x, path.pts[0].y, path.pts[0].x, path.pts[0].y};
      for (const geom::Point& p : path.pts) {
        e->bounds = {std::min(e->bounds.x0, p.x), std::min(e->bounds.y0, p.y),
                     std::max(e->bounds.x1, p.x), std::max(e->bounds.y1, p.y)};
      }
    }
    const double right = std::ceil(e->bounds.x1);
    // Advances travel in 16 bits; a glyph wider than that (or not a number) is drawn as a path.
    e->ok = right <= 65535;
    if (e->ok) {
      e->advance = right < 1 ? 0 : static_cast<int32_t>(right);
      // The width is the first operand, so AppendNum limits it too: a right edge of 40000 passes
      // the test above, but Charstring returns nothing for it and ok ends false.
      std::optional<std::string> chars = Charstring(path.verbs, path.pts, e->advance);
      e->ok = chars.has_value();
      if (chars) e->chars = std::move(*chars);
    }
  }
  base::MutexLock lock(mu_);
  // Both maps change under one lock, so no entry is visible without its source being held. If
  // another task stored this glyph meanwhile, its entry is returned and e is dropped.
  held_.try_emplace(src.get(), src);
  return m_.try_emplace(key, std::move(e)).first->second;
}

}  // namespace tavry::pdfrender::font::synth
