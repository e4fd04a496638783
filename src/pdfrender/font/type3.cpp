/*
 * Fills a font's Type 3 data from its dictionary and makes its glyphs on demand. LoadType3 reads
 * the matrix, resources, procedures and widths once, but leaves the glyph streams undecoded.
 * Type3GlyphOf has MakeGlyph decode and scan a procedure when its code is first asked for, then
 * caches the result under the font's mutex. Type3Width takes the dictionary's width first and
 * falls back on the scanned glyph's.
 */
#include "pdfrender/font/type3.h"

#include <cmath>

#include "base/mutex.h"
#include "pdfrender/font/loaders.h"

namespace tavry::pdfrender::font {

namespace {

// Accepts a stream where a dictionary is expected by taking the stream's own dictionary; anything
// else gives null.
std::shared_ptr<obj::Dict> DictOf(const xref::File& file, const obj::Object& o) {
  obj::Object v = file.Resolve(o);
  if (auto d = v.SharedDict()) return d;
  if (auto s = v.SharedStream()) return s->dict;
  return nullptr;
}

// Length of the transformed x unit vector; the shortcuts keep the value exact for upright and
// quarter-turned matrices.
float XUnit(const std::array<float, 6>& m) {
  if (m[1] == 0) return std::fabs(m[0]);
  if (m[0] == 0) return std::fabs(m[1]);
  return static_cast<float>(std::hypot(double{m[0]}, double{m[1]}));
}

std::shared_ptr<const Type3Glyph> MakeGlyph(const xref::File& file, const Type3Data& t3,
                                            std::string_view name) {
  if (name.empty() || !t3.procs) return nullptr;
  obj::Object proc = file.Resolve(t3.procs->Get(name));
  auto [stream, is_stream] = proc.Stream();
  if (!is_stream) return nullptr;
  auto g = std::make_shared<Type3Glyph>();
  g->data = file.Decode(*stream).bytes;
  Type3Scan scan = ScanType3(g->data);
  g->colored = scan.colored;
  // Scaling by 1000 before the matrix gives thousandths of text space: wx 500 under 0.001 becomes
  // 500000 * 0.001 + 0.5, truncated to 500.
  auto r = static_cast<float>(RoundF(scan.wx * 1000));
  g->width = static_cast<int64_t>(std::trunc(r * XUnit(t3.m32) + 0.5f));
  auto l = static_cast<float>(RoundF(scan.llx * 1000)),
       b = static_cast<float>(RoundF(scan.lly * 1000));
  auto rt = static_cast<float>(RoundF(scan.urx * 1000)),
       t = static_cast<float>(RoundF(scan.ury * 1000));
  std::array<float, 4> box = {l, b, rt, t};
  // A d1 box without area, or the zeros left when there was no d1, gives way to the painted box.
  if (!(rt > l && t > b)) box = {scan.x0 * 1000, scan.y0 * 1000, scan.x1 * 1000, scan.y1 * 1000};
  const auto& m = t3.m32;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (auto [x, y] :
       {std::pair{box[0], box[3]}, {box[0], box[1]}, {box[2], box[3]}, {box[2], box[1]}}) {
    float tx = (m[0] * x + m[2] * y) + m[4], ty = (m[1] * x + m[3] * y) + m[5];
    x0 = std::min(x0, tx);
    y0 = std::min(y0, ty);
    x1 = std::max(x1, tx);
    y1 = std::max(y1, ty);
  }
  // The y axis points up, so top takes the larger y.
  g->left = RoundF(x0);
  g->top = RoundF(y1);
  g->right = RoundF(x1);
  g->bottom = RoundF(y0);
  return g;
}

}  // namespace

void LoadType3(Font& font, const xref::File& file, const obj::Dict& dict) {
  auto t3 = std::make_shared<Type3Data>();
  auto [fm, is_array] = file.Resolve(dict.Get("FontMatrix")).Array();
  // Otherwise the identity defaults stay, and a wx of 0.6 means a width of 600.
  if (is_array && fm.size() >= 6) {
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = NumberOf(file, fm[i]);
    t3->matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
    for (int i = 0; i < 6; ++i) t3->m32[i] = static_cast<float>(v[i]);
  }
  t3->resources = DictOf(file, dict.Get("Resources"));
  t3->procs = DictOf(file, dict.Get("CharProcs"));
  int64_t first = IntOf(file, dict.Get("FirstChar"));
  auto [widths, has_widths] = file.Resolve(dict.Get("Widths")).Array();
  if (has_widths && first >= 0 && first <= 255) {
    for (size_t i = 0; i < widths.size() && first + static_cast<int64_t>(i) < 256; ++i) {
      auto w = static_cast<float>(NumberOf(file, widths[i]));
      t3->widths[first + i] = RoundF(w * t3->m32[0] * 1000);
    }
  }
  // Symbolic, so the names come from /Encoding alone.
  EncodingNames(font, file, dict, nullptr, kSymbolic);
  for (int c = 0; c < 256; ++c) {
    font.widths[c] = static_cast<double>(t3->widths[c]);
    font.has_width[c] = true;
  }
  font.t3 = std::move(t3);
  // Only the address is kept, so the file must outlive all requests for glyphs.
  font.t3_file = &file;
}

// The lock is released while the glyph is made, so two threads may both build it and the later one
// replaces the cached pointer. Null results are cached too, so a code without a procedure is not
// looked up again.
std::shared_ptr<const Type3Glyph> Font::Type3GlyphOf(uint32_t code) const {
  if (!t3 || code > 255) return nullptr;
  {
    base::MutexLock lock(mu_);
    if (auto it = t3_glyphs_.find(code); it != t3_glyphs_.end()) return it->second;
  }
  std::shared_ptr<const Type3Glyph> g = MakeGlyph(*t3_file, *t3, names[code]);
  base::MutexLock lock(mu_);
  t3_glyphs_.insert_or_assign(code, g);
  return g;
}

int64_t Font::Type3Width(uint32_t code) const {
  if (code > 255) code = 0;
  // 0 stands for "no width given", so an explicit 0 in /Widths also falls through to the
  // procedure.
  if (t3->widths[code] != 0) return t3->widths[code];
  std::shared_ptr<const Type3Glyph> g = Type3GlyphOf(code);
  return g ? g->width : 0;
}

}  // namespace tavry::pdfrender::font
