/*
 * Turns PDF shadings into numbered entries of the display list, for the sh operator and for
 * pattern colours. Both routes load the shading through LoadShading and hand it to Shade, which
 * appends a gradient or picture or returns the number of one already made. Shade numbers start at
 * 1, and shade_infos_ grows in step with the list's shades, so entry n - 1 describes shade n.
 * ShFill paints at once between clip brackets, while SetPattern stores the number in the paint for
 * later painting operators.
 */
#include <cmath>
#include <utility>

#include "pdfrender/interp/interpreter.h"

namespace tavry::pdfrender::interp {

namespace {

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};

void RectPath(display::PathBuilder& pb, const geom::Rect& r) {
  pb.MoveTo({r.x0, r.y0});
  pb.LineTo({r.x1, r.y0});
  pb.LineTo({r.x1, r.y1});
  pb.LineTo({r.x0, r.y1});
  pb.Close();
}

// Circles that touch at one point draw a cone that SVG's focal gradients cannot show.
bool Touching(const std::array<double, 6>& c) {
  // The sums run in single precision. Circles (0, 0) radius 1 and (1, 0) radius 2 give d = 1 + 0 -
  // 1 = 0 and touch; circles with one centre are ruled out by the last test even when d is 0.
  const float dx = static_cast<float>(c[3]) - static_cast<float>(c[0]);
  const float dy = static_cast<float>(c[4]) - static_cast<float>(c[1]);
  const float dr = static_cast<float>(c[5]) - static_cast<float>(c[2]);
  const float d = dx * dx + dy * dy - dr * dr;
  return d > -0.0001f && d < 0.0001f && (dx != 0 || dy != 0);
}

// A pattern's Matrix when it is six entries, each a number or counted as 0.
geom::Matrix PatternMatrix(const xref::File& f, const obj::Dict* d) {
  auto [arr, ok] = f.Resolve(obj::Get(d, "Matrix")).Array();
  if (!ok || arr.size() != 6) return kIdentity;
  double v[6];
  for (size_t i = 0; i < 6; i++) v[i] = f.Resolve(arr[i]).Number().first;
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace

base::Result<shading::ShadingPtr> Interpreter::LoadShading(const obj::Object& o) {
  auto [ref, is_ref] = o.Ref();
  if (is_ref) {
    if (auto it = shading_cache_.find(ref); it != shading_cache_.end()) return it->second;
  }
  base::Result<shading::ShadingPtr> sh = shading::Load(*svc_.file, o, resources_);
  // The whole Result is stored, so a failed load is remembered too and is not tried again. A
  // direct object has no reference to serve as key and is loaded on each use.
  if (is_ref) shading_cache_.emplace(ref, sh);
  return sh;
}

void Interpreter::ReportShading(const base::Error& err) {
  // Errors of other kinds end here without an entry in the missing list.
  if (base::Is(err, shading::ErrUnsupportedShading)) Miss(err.Text());
}

// Returns the shade's 1-based number, or 0 when its picture could not be made. A reference whose
// num is 0 switches the cache off.
int32_t Interpreter::Shade(const shading::Shading& sh, obj::Ref ref, const geom::Matrix& m) {
  const bool keyed = ref.num != 0;
  const int type = sh.Type();
  // These have no SVG gradient form: they are drawn as pictures, all but a function-based one
  // (drawn over its domain) of only what the clip shows.
  const bool picture =
      type == 1 || (type == 3 && (!sh.Nested() || Touching(sh.Coords()))) || sh.IsMesh();
  const geom::Rect& c = gstate_.clip_box;
  ShadeKey key{ref, {m.a, m.b, m.c, m.d, m.e, m.f}};
  // Mesh and radial pictures hold just what the clip shows, so the same shading under another clip
  // box needs another picture. Gradients and function-based pictures do not depend on the clip,
  // and their key leaves it unset.
  if (picture && type != 1) key.clip = {c.x0, c.y0, c.x1, c.y1};
  if (keyed) {
    if (auto it = shade_cache_.find(key); it != shade_cache_.end()) return it->second;
  }
  if (!sh.Approx().empty()) Miss(sh.Approx());
  display::Shade shade;
  ShadeInfo info{
      .bbox = sh.BBox(), .matrix = m, .background = std::nullopt, .domain = std::nullopt};
  if (picture) {
    // Leaving before either push keeps the two lists the same length. The 0 is not cached, so a
    // later use tries again.
    if (!RasterShade(sh, m, shade, info)) return 0;
  } else {
    shade.kind = type == 3 ? display::ShadeKind::kRadial : display::ShadeKind::kAxial;
    shade.coords = sh.Coords();
    shade.matrix = m;
    shade.extend = sh.Extend();
    for (const shading::Stop& s : sh.Stops()) shade.stops.push_back({s.offset, {s.r, s.g, s.b}});
  }
  if (!sh.Background().empty()) {
    if (auto rgb = color::TryRGB(sh.Space(), sh.Background())) {
      // Channels are cut down to whole steps, not rounded: 0.5 * 255 = 127.5 becomes 127 / 255.
      auto channel = [](double c) { return std::trunc(c * 255) / 255; };
      info.background = display::Color{channel((*rgb)[0]), channel((*rgb)[1]), channel((*rgb)[2])};
    }
  }
  display::List& l = out_.list;
  l.shades.push_back(std::move(shade));
  shade_infos_.push_back(std::move(info));
  const auto n = static_cast<int32_t>(l.shades.size());
  if (keyed) shade_cache_.emplace(key, n);
  return n;
}

void Interpreter::ShFill(std::string_view name) {
  // The object is kept unresolved because its reference is the key of both shading caches.
  const obj::Object raw = ResourceRaw("Shading", name);
  base::Result<shading::ShadingPtr> sh = LoadShading(raw);
  if (!sh.ok()) return ReportShading(sh.error());
  const int32_t idx = Shade(**sh, raw.Ref().first, gstate_.ctm);
  // Room is asked before anything is written to the list.
  if (idx < 1 || !Room(1, 5)) return;
  display::List& l = out_.list;
  display::PathBuilder pb;
  pb.Begin(l);
  RectPath(pb, area_);
  // The path reference is taken before the clips, which write paths of their own into the same
  // list. The shade's background is not painted here: it belongs to pattern painting, not to sh.
  const display::PathRef r = pb.Ref();
  // Counts the clips that were really pushed, so that PopShadeClips closes exactly those.
  const int n = ClipBBox(idx) + ClipDomain(idx);
  display::Item it{.kind = display::Kind::kFill, .path = r, .ctm = l.AddMatrix(kIdentity)};
  it.fill.alpha = gstate_.fill.alpha;
  it.fill.shade = idx;
  Emit(it);
  PopShadeClips(n);
}

int Interpreter::ClipBBox(int32_t shade) {
  const ShadeInfo& info = shade_infos_[shade - 1];
  // The BBox is clipped as its bounds in page space, hence the identity matrix. ClipDomain instead
  // sends the unit square through the domain matrix.
  return info.bbox && PushRectClip(MappedBounds(*info.bbox, info.matrix), kIdentity) ? 1 : 0;
}

int Interpreter::ClipDomain(int32_t shade) {
  const ShadeInfo& info = shade_infos_[shade - 1];
  return info.domain && PushRectClip({0, 0, 1, 1}, *info.domain) ? 1 : 0;
}

// Returns true only once the push is in the list and counted in open_brackets_; the caller then
// owes one pop.
bool Interpreter::PushRectClip(const geom::Rect& r, const geom::Matrix& m) {
  if (open_brackets_ >= opt_.limits.open_brackets) {
    Miss(kClipsTooDeep);
    return false;
  }
  if (!Room(1, 9)) return false;
  display::List& l = out_.list;
  display::PathBuilder pb;
  pb.Begin(l);
  RectPath(pb, r);
  const display::PathRef ref = pb.Ref();
  if (!Emit({.kind = display::Kind::kClipPush, .path = ref, .ctm = l.AddMatrix(m)})) return false;
  open_brackets_++;
  return true;
}

void Interpreter::PopShadeClips(int n) {
  for (; n > 0; n--) {
    Emit({.kind = display::Kind::kClipPop});
    open_brackets_--;
  }
}

void Interpreter::SetPattern(bool fill, std::string_view name,
                             std::span<const content::Operand> args) {
  display::Paint& paint = fill ? gstate_.fill : gstate_.stroke;
  bool& ok = fill ? gstate_.fill_ok : gstate_.stroke_ok;
  // Until a shade or tile is set, the paint is a pattern that draws nothing and reports nothing.
  // Clearing ok as well makes later painting report the colour space as unusable.
  paint.tile = 0;
  paint.shade = -1;
  ok = true;
  const xref::File& f = *svc_.file;
  const obj::Object raw = ResourceRaw("Pattern", name);
  const obj::Object pat = f.Resolve(raw);
  const obj::Dict* d = pat.Dict().first;
  if (auto [st, is_stream] = pat.Stream(); is_stream) d = st->dict.get();
  if (d == nullptr) return;
  // A real number is cut to an integer, so 2.9 counts as 2.
  const int64_t type = f.Resolve(d->Get("PatternType")).Int().first;
  if (type != 1 && type != 2) return;
  // The pattern matrix leads into the space of the enclosing form, not the current one, so a cm
  // before scn does not move the pattern.
  const geom::Matrix m = geom::Mul(PatternMatrix(f, d), form_matrix_);
  if (type == 1) return TilingPattern(fill, raw, pat, m, args);
  base::Result<shading::ShadingPtr> sh = LoadShading(d->Get("Shading"));
  if (!sh.ok()) {
    ReportShading(sh.error());
    if (base::Is(sh.error(), shading::ErrUnsupportedShading)) ok = false;
    return;
  }
  // Keyed by the pattern's reference, not the shading's, so two patterns that share a shading get
  // a shade each.
  const int32_t idx = Shade(**sh, raw.Ref().first, m);
  if (idx < 1) {
    ok = false;
    return;
  }
  paint.shade = idx;
}

}  // namespace tavry::pdfrender::interp
