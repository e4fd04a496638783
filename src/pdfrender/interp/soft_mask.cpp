/*
 * Builds soft masks from mask dictionaries and selects them in the graphics state. SoftMask finds
 * a mask in the cache or calls BuildMask, which runs the mask's group in a nested interpreter and
 * moves the resulting display list into the mask. Mask numbers start at 1, and 0 means no mask.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "pdfrender/function/function.h"
#include "pdfrender/interp/interpreter.h"

namespace tavry::pdfrender::interp {

namespace {

// The transfer function sampled at the 256 mask values; none for anything but a function of
// one input that evaluates everywhere.
std::optional<std::array<uint8_t, 256>> Transfer(const xref::File& f, const obj::Object& raw) {
  if (!f.Resolve(raw).Dict().second) return std::nullopt;
  base::Result<function::FunctionPtr> fn = function::Load(f, raw);
  // A function may have several outputs, but the table is read from the first.
  if (!fn.ok() || (*fn)->Inputs() != 1 || (*fn)->Outputs() < 1) return std::nullopt;
  std::vector<float> out(static_cast<size_t>((*fn)->Outputs()));
  std::array<uint8_t, 256> table{};
  for (int k = 0; k < 256; k++) {
    const float in[1] = {static_cast<float>(k) / 255.0f};
    if (!(*fn)->Call(in, out)) return std::nullopt;
    // NaN fails both comparisons and so becomes 0.
    const double v = std::round(static_cast<double>(out[0]) * 255);
    // Results are rounded and held to a byte: 0.5 gives 127.5 and so 128, and 1.2 gives 306 and so
    // 255.
    table[k] = v > 0 ? static_cast<uint8_t>(std::min(v, 255.0)) : 0;
  }
  return table;
}

}  // namespace

void Interpreter::SoftMask(const obj::Object& value) {
  const obj::Object v = svc_.file->Resolve(value);
  auto [d, is_dict] = v.Dict();
  // Any value that is not a dictionary, the name None among them, turns masking off.
  if (!is_dict) {
    gstate_.smask = 0;
    return;
  }
  auto [ref, is_ref] = value.Ref();
  const geom::Matrix& m = gstate_.ctm;
  // The group is drawn under the matrix in force when the mask is set, so one mask object under
  // two matrices is two masks.
  const MaskKey key{ref, {m.a, m.b, m.c, m.d, m.e, m.f}};
  if (is_ref) {
    if (auto it = mask_cache_.find(key); it != mask_cache_.end()) {
      gstate_.smask = it->second;
      return;
    }
  }
  const int32_t idx = BuildMask(*d);
  // A 0 from BuildMask is stored as well, so a mask that could not be built is not tried again
  // under this key.
  if (is_ref) mask_cache_.emplace(key, idx);
  gstate_.smask = idx;
}

int32_t Interpreter::BuildMask(const obj::Dict& d) {
  const xref::File& f = *svc_.file;
  const obj::Object g = f.Resolve(d.Get("G"));
  auto [group, is_stream] = g.Stream();
  // Too deep a nesting gives no mask and no report, while running out of masks is reported.
  if (!is_stream || nest_ >= kMaxNest) return 0;
  if (masks_made_ >= kMaxMasks) {
    Miss(kPatternBudget);
    return 0;
  }
  masks_made_++;
  display::Mask mask;
  auto [s, is_name] = f.Resolve(d.Get("S")).Name();
  // A missing or unknown S counts as luminosity.
  mask.luminosity = !(is_name && s == "Alpha");
  mask.transfer = Transfer(f, d.Get("TR"));
  if (mask.luminosity) mask.backdrop = MaskBackdrop(d, group->dict.get());

  std::unique_ptr<Interpreter> sub = Nested(area_);
  sub->gstate_.ctm = gstate_.ctm;
  sub->Form(*group, 0);
  // The group's unclosed states and clips are ended before its list is moved into the mask. Adopt
  // runs while the nested interpreter still holds its whole output.
  sub->Unwind(0);
  sub->PopClips();
  Adopt(*sub);
  mask.content = std::make_shared<display::List>(std::move(sub->out_.list));
  out_.list.masks.push_back(std::move(mask));
  return static_cast<int32_t>(out_.list.masks.size());
}

display::Color Interpreter::MaskBackdrop(const obj::Dict& d, const obj::Dict* group) const {
  const xref::File& f = *svc_.file;
  auto [bc, is_arr] = f.Resolve(d.Get("BC")).Array();
  if (!is_arr) return {};
  auto [gd, is_dict] = f.Resolve(obj::Get(group, "Group")).Dict();
  if (!is_dict) return {};
  const obj::Object cs = gd->Get("CS");
  if (f.Resolve(cs).IsNull()) return {};
  base::Result<color::SpacePtr> space = svc_.spaces->Parse(cs, resources_);
  if (!space.ok()) return {};
  const color::Space& sp = **space;
  // A space that is approximate, special or Lab gets the default backdrop, just as a missing BC or
  // CS does.
  if (!sp.Approx().empty() || sp.special() || sp.family() == color::Family::kLab) return {};
  const auto n = static_cast<size_t>(sp.N());
  // At least eight slots let the loop below store up to eight BC entries whatever N is. Components
  // that BC leaves out stay 0, and those past N are not passed on.
  std::vector<double> comps(std::max<size_t>(n, 8), 0);
  for (size_t i = 0; i < std::min<size_t>(bc.size(), 8); i++) {
    comps[i] = f.Resolve(bc[i]).Number().first;
  }
  const color::RGB rgb = sp.RGB(std::span<const double>(comps).first(n));
  // The channel is cut down in single precision: 0.5 gives 127 / 255.
  auto channel = [](double c) { return std::trunc(static_cast<float>(c) * 255.0f) / 255.0; };
  return {channel(rgb[0]), channel(rgb[1]), channel(rgb[2])};
}

}  // namespace tavry::pdfrender::interp
