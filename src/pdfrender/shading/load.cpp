/*
 * Builds a Shading from its dictionary. The free Load resolves the object and hands it to a
 * Loader, which reads the type and functions, then the colour space, and then branches to the
 * reader for that type. That order is required, because the type readers check function outputs
 * against the component count of space_. Malformed required entries end in ErrInvalidShading,
 * while optional ones fall back to defaults or zeros.
 */
#include <algorithm>

#include "pdfrender/shading/loader.h"

namespace tavry::pdfrender::shading {

// A value that is not a number counts as 0 and raises no error, so callers that need an entry must
// check for it themselves.
double Loader::Number(const obj::Object& o) const {
  auto [v, ok] = file_.Resolve(o).Number();
  return ok ? v : 0;
}

int64_t Loader::Integer(const obj::Object& o) const {
  auto [v, ok] = file_.Resolve(o).Int();
  return ok ? v : 0;
}

int Loader::OutputSum(const Shading& s) const {
  int sum = 0;
  for (const auto& f : s.funcs_) sum += f ? f->Outputs() : 0;
  // Never below the component count, so a shading without functions still has one value for each
  // colour component.
  return std::max(sum, s.space_->N());
}

base::Result<void> Loader::LoadColorSpace(Shading& s, const obj::Dict* resources) const {
  obj::Object cs = Get("ColorSpace");
  if (cs.IsNull()) return ErrInvalidShading;
  base::Result<color::SpacePtr> space = color::Parse(file_, cs, resources);
  if (space.ok()) {
    s.space_ = *space;
    return {};
  }
  // Only a space the colour parser knows but does not support is reported as unsupported; other
  // failures, and the bare name Pattern, mean the shading itself is invalid.
  if (!base::Is(space.error(), color::ErrUnsupportedSpace)) return ErrInvalidShading;
  if (auto [name, is_name] = cs.Name(); is_name && name == "Pattern") return ErrInvalidShading;
  return base::Error::WrapText(
      std::string(ErrUnsupportedShading.Text()) + ": " + space.error().Text(),
      ErrUnsupportedShading, space.error());
}

void Loader::LoadBoxAndBackground(Shading& s) const {
  if (auto [box, ok] = Get("BBox").Array(); ok && box.size() == 4) {
    double a = Number(box[0]), b = Number(box[1]), c = Number(box[2]), d = Number(box[3]);
    // The corners may come in any order: [10 20 0 5] becomes 0 5 10 20.
    s.bbox_ = geom::Rect{std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
  }
  const size_t n = static_cast<size_t>(s.space_->N());
  // Needs space_ to be set. Entries past the component count are ignored, and a shorter array
  // leaves the background empty.
  if (auto [bg, ok] = Get("Background").Array(); ok && bg.size() >= n) {
    for (size_t i = 0; i < n; ++i) s.background_.push_back(Number(bg[i]));
  }
}

base::Result<void> Loader::LoadFunctionBased(Shading& s) const {
  const int n = s.space_->N();
  if (s.space_->family() == color::Family::kIndexed) return ErrInvalidShading;
  auto fits = [&](size_t count, int outputs) {
    if (s.funcs_.size() != count) return false;
    return std::all_of(s.funcs_.begin(), s.funcs_.end(), [&](const function::FunctionPtr& f) {
      return f && f->Inputs() == 2 && f->Outputs() == outputs;
    });
  };
  // Either one function gives all components or each component has its own: for RGB, one with
  // three outputs or three with one. Each must take two inputs, x and y.
  if (!fits(1, n) && !fits(size_t(n), 1)) return ErrInvalidShading;
  s.outputs_ = OutputSum(s);
  s.domain_ = {0, 1, 0, 1};
  if (auto [d, ok] = Get("Domain").Array(); ok) {
    // A Domain that is present but short is filled with zeros, not with the default above: [0 2]
    // gives 0 2 0 0.
    for (size_t i = 0; i < 4; ++i) s.domain_[i] = i < d.size() ? float(Number(d[i])) : 0.0f;
  }
  s.matrix_ = {1, 0, 0, 1, 0, 0};
  if (auto [m, ok] = Get("Matrix").Array(); ok && m.size() == 6) {
    s.matrix_ = {Number(m[0]), Number(m[1]), Number(m[2]),
                 Number(m[3]), Number(m[4]), Number(m[5])};
  }
  LoadBoxAndBackground(s);
  return {};
}

base::Result<void> Loader::LoadAxialRadial(Shading& s) const {
  if (s.space_->family() == color::Family::kIndexed) return ErrInvalidShading;
  const int n = s.space_->N();
  if (!s.ValidFunctions(1, n) && !s.ValidFunctions(size_t(n), 1)) return ErrInvalidShading;
  s.outputs_ = OutputSum(s);
  // Type 2 has two points; type 3 has two circles, each as x, y and radius, the layout Nested
  // reads.
  const size_t count = s.type_ == 2 ? 4 : 6;
  auto [coords, ok] = Get("Coords").Array();
  if (!ok || coords.size() < count) return ErrInvalidShading;
  for (size_t i = 0; i < count; ++i) s.coords_[i] = float(Number(coords[i]));
  if (auto [d, is] = Get("Domain").Array(); is) {
    s.t0_ = d.size() > 0 ? float(Number(d[0])) : 0.0f;
    s.t1_ = d.size() > 1 ? float(Number(d[1])) : 0.0f;
  }
  if (auto [e, is] = Get("Extend").Array(); is) {
    for (size_t i = 0; i < 2 && i < e.size(); ++i) {
      obj::Object v = file_.Resolve(e[i]);
      auto [b, is_bool] = v.Bool();
      auto [num, is_num] = v.Number();
      // Numbers are accepted in place of booleans, so [1 false] extends only the start.
      s.extend_[i] = is_bool ? b : (is_num && num != 0);
    }
  }
  LoadBoxAndBackground(s);
  return {};
}

base::Result<ShadingPtr> Loader::Load(const obj::Object& o, const obj::Dict* resources) {
  auto s = std::make_shared<Shading>();
  // Clamped before narrowing, so a huge value cannot wrap round into a valid type; -1 and 8 both
  // reach the default case.
  s->type_ = static_cast<int>(std::clamp<int64_t>(Integer(dict_.Get("ShadingType")), -1, 8));
  obj::Object fn = Get("Function");
  if (auto [list, is_array] = fn.Array(); is_array) {
    for (size_t i = 0; i < list.size() && i < 4; ++i) {
      base::Result<function::FunctionPtr> f = function::Load(file_, list[i]);
      // A function that fails to load keeps its place as null, so the count still holds and the
      // checks for types 1 to 3 reject it.
      s->funcs_.push_back(f.ok() ? *f : nullptr);
    }
  } else if (!fn.IsNull()) {
    base::Result<function::FunctionPtr> f = function::Load(file_, dict_.Get("Function"));
    s->funcs_.push_back(f.ok() ? *f : nullptr);
  }
  if (auto r = LoadColorSpace(*s, resources); !r.ok()) return r.error();
  // Starts as a failure, so a type without a case of its own is refused.
  base::Result<void> typed = ErrInvalidShading;
  switch (s->type_) {
    case 1:
      typed = LoadFunctionBased(*s);
      break;
    case 2:
    case 3:
      typed = LoadAxialRadial(*s);
      break;
    case 4:
    case 5:
    case 6:
    case 7:
      typed = LoadMesh(*s, o);
      break;
    default:
      break;
  }
  if (!typed.ok()) return typed.error();
  return ShadingPtr(std::move(s));
}

base::Result<ShadingPtr> Load(const xref::File& file, const obj::Object& obj,
                              const obj::Dict* resources) {
  obj::Object o = file.Resolve(obj);
  auto [dict, ok] = o.Dict();
  if (!ok || dict == nullptr) return ErrInvalidShading;
  return Loader(file, *dict).Load(o, resources);
}

}  // namespace tavry::pdfrender::shading
