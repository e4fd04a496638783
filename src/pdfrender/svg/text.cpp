/*
 * Writes glyphs as SVG text set in fonts embedded in the page, leaving to outlines whatever such a
 * font cannot show. PlanText has to run first: it walks the item list, emits one @font-face for
 * each font shard in use and records the family names that TextGlyph looks up. TextGlyph gathers
 * glyphs of equal family, size, matrix and paint into run_, and FlushText turns that run into one
 * text element. A run stays pending until then, so anything appended to out_ before the flush ends
 * up painted beneath it.
 */
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "base/json_writer.h"
#include "pdfrender/svg/attrs.h"
#include "pdfrender/svg/number.h"
#include "pdfrender/svg/page_writer.h"

namespace tavry::pdfrender::svg {

namespace {

// Three-byte UTF-8, right only for U+0800 to U+FFFF: U+E001 gives EE 80 81.
void AppendCarrier(std::string& dst, uint32_t c) {
  dst += static_cast<char>(0xE0 | (c >> 12));
  dst += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  dst += static_cast<char>(0x80 | (c & 0x3F));
}

// The translation is not tested, since run_.t has none: the glyph positions carry it.
bool NearIdentity(const geom::Matrix& t) {
  constexpr double kEps = 1e-12;
  return std::abs(t.a - 1) < kEps && std::abs(t.d - 1) < kEps && std::abs(t.b) < kEps &&
         std::abs(t.c) < kEps;
}

}  // namespace

// PlanText and TextGlyph both decide by this test, so they agree on which glyphs are text. No
// value means the glyph needs its outline.
std::optional<PageWriter::FontGlyph> PageWriter::TextFont(const display::Item& it) {
  if (outlines_ || nested_ || !it.fill_glyph || it.stroke_glyph || it.fill.shade != 0 ||
      it.fill.tile != 0 || it.mask != 0 || it.blend != display::Blend::kNormal || it.gid < 0) {
    return std::nullopt;
  }
  const std::shared_ptr<const display::GlyphSource>& src = l_->fonts[it.font];
  if (!src->AtlasUnits()) return std::nullopt;
  std::shared_ptr<const font::synth::Encoded> e = atlas_->Glyph(src, it.gid);
  // A glyph whose numbers a font cannot hold is drawn as its outline.
  if (!e->ok) return std::nullopt;
  return FontGlyph{std::move(e), font::synth::Shard(it.gid)};
}

void PageWriter::PlanText() {
  if (outlines_) return;
  struct ShardGlyphs {
    std::pair<int32_t, int64_t> key;
    std::vector<int32_t> gids;
  };
  // A vector keeps the shards in order of first use, with order mapping a key to its index. The
  // index becomes the family name, so it must not depend on hash order.
  std::vector<ShardGlyphs> shards;
  absl::flat_hash_map<std::pair<int32_t, int64_t>, size_t> order;
  for (const display::Item& it : l_->items) {
    if (it.kind != display::Kind::kGlyph) continue;
    std::optional<FontGlyph> g = TextFont(it);
    // Glyphs with nothing to draw need no font entry, so a shard of spaces alone gets no family.
    if (!g || g->encoded->empty) continue;
    const std::pair<int32_t, int64_t> key{it.font, g->shard};
    auto [entry, added] = order.try_emplace(key, shards.size());
    if (added) shards.push_back({key, {}});
    shards[entry->second].gids.push_back(it.gid);
  }
  if (shards.empty()) return;
  out_ += "<style>";
  std::vector<font::synth::Glyph> glyphs;
  std::vector<geom::Rect> bounds;
  for (size_t j = 0; j < shards.size(); j++) {
    ShardGlyphs& s = shards[j];
    // Sorting brings repeats together for unique: 7, 3, 7 becomes 3, 7.
    std::sort(s.gids.begin(), s.gids.end());
    s.gids.erase(std::unique(s.gids.begin(), s.gids.end()), s.gids.end());
    const std::shared_ptr<const display::GlyphSource>& src = l_->fonts[s.key.first];
    glyphs.clear();
    bounds.clear();
    for (int32_t gid : s.gids) {
      std::shared_ptr<const font::synth::Encoded> e = atlas_->Glyph(src, gid);
      glyphs.push_back({font::synth::Carrier(gid), e->chars, e->advance});
      bounds.push_back(e->bounds);
    }
    std::string family = "f";
    AppendNum(family, 0, static_cast<double>(j));
    const std::string woff =
        font::synth::WOFF(font::synth::OTF(font::synth::UPM(*src), glyphs, bounds, 0, 0));
    out_ += "@font-face{font-family:";
    out_ += family;
    out_ += ";src:url(data:font/woff;base64,";
    base::AppendBase64(out_, std::span(reinterpret_cast<const uint8_t*>(woff.data()), woff.size()));
    out_ += ")}";
    families_.emplace(s.key, std::move(family));
  }
  out_ += "</style>";
}

// True means the glyph is dealt with, even when it draws nothing; false means no text was made and
// it still has to be drawn.
bool PageWriter::TextGlyph(const display::Item& it) {
  std::optional<FontGlyph> g = TextFont(it);
  if (!g) return false;
  // Returns before run_ is touched, so a space does not split a run.
  if (g->encoded->empty) return true;
  auto family = families_.find({it.font, g->shard});
  if (family == families_.end()) return false;
  const geom::Matrix mm = geom::Mul(geom::Mul(l_->matrices[it.text], l_->matrices[it.ctm]), m_);
  // The font size is the root of the area scale; t is what remains, with its second row negated
  // because glyph space has y up and SVG text y down. For mm = {10, 0, 0, -10, 10, 50}, n is 10
  // and t the identity.
  const double n = std::sqrt(std::abs(mm.a * mm.d - mm.b * mm.c));
  // The negated test catches NaN too. A glyph of zero or infinite size draws nothing.
  if (!(n > 0) || std::isinf(n)) return true;
  const geom::Matrix t{mm.a / n, mm.b / n, -mm.c / n, -mm.d / n, 0, 0};
  auto [inv, invertible] = geom::Invert(t);
  if (!invertible) return true;
  // The x and y attributes lie inside the element's transform, so the origin is first taken back
  // through t.
  const geom::Point at = geom::Apply(inv, {mm.e, mm.f});
  const bool same = run_.active && run_.family == family->second && run_.fs == n && run_.t == t &&
                    run_.paint.color == it.fill.color && run_.paint.alpha == it.fill.alpha;
  if (!same) {
    // The old run has to be written before its fields are overwritten.
    FlushText();
    run_.active = true;
    run_.family = family->second;
    run_.fs = n;
    run_.t = t;
    run_.paint = it.fill;
    run_.xs.clear();
    run_.ys.clear();
    run_.carriers.clear();
  }
  run_.xs.push_back(at.x);
  run_.ys.push_back(at.y);
  run_.carriers.push_back(font::synth::Carrier(it.gid));
  return true;
}

void PageWriter::FlushText() {
  if (!run_.active) return;
  run_.active = false;
  if (run_.carriers.empty()) return;
  const int d = DecimalsFor(precision_ / 2);
  out_ += "<text font-family=\"";
  out_ += run_.family;
  out_ += "\" font-size=\"";
  AppendNum(out_, d, run_.fs);
  out_ += '"';
  const geom::Matrix& t = run_.t;
  if (!NearIdentity(t)) {
    double e = 1;
    for (double v : run_.xs) e = std::max(e, std::abs(v));
    for (double v : run_.ys) e = std::max(e, std::abs(v));
    // An error in a matrix entry is multiplied by the coordinates, so distant glyphs need more
    // decimals: a precision of 0.001 and a largest coordinate of 50 ask for 0.0000025.
    const int td = DecimalsFor(precision_ / (8 * e));
    out_ += " transform=\"matrix(";
    for (double v : {t.a, t.b, t.c, t.d}) {
      AppendNum(out_, td, v);
      out_ += ' ';
    }
    out_ += "0 0)\"";
  }
  PaintAttr(out_, "fill", "", run_.paint);
  out_ += " x=\"";
  for (size_t i = 0; i < run_.xs.size(); i++) {
    if (i > 0) out_ += ' ';
    AppendNum(out_, d, run_.xs[i]);
  }
  out_ += "\" y=\"";
  // One baseline needs one number: SVG keeps it for the glyphs that follow.
  const size_t y_at = out_.size();
  // There is a first y here, as TextGlyph fills xs, ys and carriers together.
  AppendNum(out_, d, run_.ys[0]);
  const std::string first = out_.substr(y_at);
  std::string y;
  bool one = true;
  for (size_t i = 1; i < run_.ys.size() && one; i++) {
    y.clear();
    AppendNum(y, d, run_.ys[i]);
    // Compared as written, after rounding, so a difference too small to print does not cost a
    // list.
    one = y == first;
  }
  if (!one) {
    for (size_t i = 1; i < run_.ys.size(); i++) {
      out_ += ' ';
      AppendNum(out_, d, run_.ys[i]);
    }
  }
  out_ += "\">";
  for (uint32_t c : run_.carriers) AppendCarrier(out_, c);
  out_ += "</text>";
}

}  // namespace tavry::pdfrender::svg
