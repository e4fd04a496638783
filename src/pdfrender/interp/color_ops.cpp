/*
 * Carries out the colour operators on the fill or stroke half of the graphics state. A space
 * operator goes through SetSpace, which looks the name up and records kind, space and pattern
 * base. A component operator then goes through SetComponents, which reads its operands by that
 * recorded kind, so the space has to be set first. The short device operators set space and colour
 * in one step through SetDevice. Operands that do not fit leave the earlier colour standing.
 */
#include <array>
#include <vector>

#include "pdfrender/color/convert.h"
#include "pdfrender/interp/interpreter.h"
#include "pdfrender/interp/operands.h"

namespace tavry::pdfrender::interp {

using content::Op;

namespace {

// Indexes `c` without a length check, so callers first collect as many numbers as DeviceComponents
// gives for the kind. One gray value is repeated: 0.3 becomes {0.3, 0.3, 0.3}.
display::Color ToRGB(ColorSpace kind, std::span<const double> c) {
  switch (kind) {
    case ColorSpace::kGray: {
      double g = Clamp01(c[0]);
      return {g, g, g};
    }
    case ColorSpace::kRGB:
      return {Clamp01(c[0]), Clamp01(c[1]), Clamp01(c[2])};
    case ColorSpace::kCMYK: {
      color::RGB rgb = color::CMYKToRGB(c[0], c[1], c[2], c[3]);
      return {rgb[0], rgb[1], rgb[2]};
    }
    default:
      return {};
  }
}

// 0 marks a kind that is not a device space; PatternColor relies on it to turn such a base away.
int DeviceComponents(ColorSpace kind) {
  switch (kind) {
    case ColorSpace::kGray:
      return 1;
    case ColorSpace::kRGB:
      return 3;
    case ColorSpace::kCMYK:
      return 4;
    default:
      return 0;
  }
}

// The fill or stroke half of a state.
struct Side {
  // References into the State given to SideOf, so writes land there directly and a Side must not
  // outlive that State.
  display::Paint& paint;
  ColorSpace& kind;
  color::SpacePtr& space;
  ColorSpaceValue& pat_base;
  bool& ok;
};

Side SideOf(State& s, bool fill) {
  if (fill) return {s.fill, s.fill_cs, s.fill_space, s.fill_pat_base, s.fill_ok};
  return {s.stroke, s.stroke_cs, s.stroke_space, s.stroke_pat_base, s.stroke_ok};
}

}  // namespace

// The entry is returned unresolved, which lets XObject hand the reference itself on as the image
// cache key.
obj::Object Interpreter::ResourceRaw(std::string_view category, std::string_view name) const {
  obj::Object cat = svc_.file->Resolve(obj::Get(resources_, category));
  auto [d, is_dict] = cat.Dict();
  if (!is_dict) return {};
  return d->Get(name);
}

obj::Object Interpreter::Resource(std::string_view category, std::string_view name) const {
  return svc_.file->Resolve(ResourceRaw(category, name));
}

void Interpreter::ColorOp(Op op, std::span<const content::Operand> args) {
  // With a forced colour the space operators are ignored too, not just those that set components.
  if (force_color_) return;
  switch (op) {
    case Op::kCS:
    case Op::kcs:
      if (auto name = LastName(args)) SetSpace(op == Op::kcs, *name);
      return;
    case Op::kSC:
    case Op::ksc:
      return SetComponents(op == Op::ksc, false, args);
    case Op::kSCN:
    case Op::kscn:
      return SetComponents(op == Op::kscn, true, args);
    case Op::kG:
    case Op::kg:
      return SetDevice(op == Op::kg, ColorSpace::kGray, args, 1);
    case Op::kRG:
    case Op::krg:
      return SetDevice(op == Op::krg, ColorSpace::kRGB, args, 3);
    case Op::kK:
    case Op::kk:
      return SetDevice(op == Op::kk, ColorSpace::kCMYK, args, 4);
    default:
      return;
  }
}

// The device names and Pattern are matched before the resources, so a ColorSpace resource under
// one of these names is not consulted here. `base` is written only when the resource is a Pattern
// array.
SpaceChoice Interpreter::SpaceNamed(std::string_view name, ColorSpaceValue* base) {
  if (name == "G" || name == "DeviceGray") return {ColorSpace::kGray, nullptr};
  if (name == "RGB" || name == "DeviceRGB") return {ColorSpace::kRGB, nullptr};
  if (name == "CMYK" || name == "DeviceCMYK") return {ColorSpace::kCMYK, nullptr};
  if (name == "Pattern") return {ColorSpace::kPattern, nullptr};
  return SpaceObject(Resource("ColorSpace", name), base);
}

// Short names such as G are not accepted here, only the full ones. An empty result stands for a
// space that cannot be used, and SetSpace then clears the side's ok flag.
SpaceChoice Interpreter::SpaceObject(const obj::Object& o, ColorSpaceValue* base) {
  if (auto [name, is_name] = o.Name(); is_name) {
    if (name == "DeviceRGB") return {ColorSpace::kRGB, nullptr};
    if (name == "DeviceCMYK") return {ColorSpace::kCMYK, nullptr};
    if (name == "DeviceGray") return {ColorSpace::kGray, nullptr};
    if (name == "Pattern") return {ColorSpace::kPattern, nullptr};
    return {};
  }
  if (auto [arr, is_arr] = o.Array(); is_arr && !arr.empty()) {
    auto [first, first_name] = svc_.file->Resolve(arr[0]).Name();
    // [/Pattern /DeviceRGB] returns kPattern and sets *base to kRGB; [/Pattern] alone leaves *base
    // empty.
    if (first_name && first == "Pattern") {
      *base = {};
      if (arr.size() > 1) {
        // A pattern space inside a base is not a base: the scratch is not passed on.
        ColorSpaceValue ignored;
        *base = SpaceObject(svc_.file->Resolve(arr[1]), &ignored);
      }
      return {ColorSpace::kPattern, nullptr};
    }
  }
  base::Result<color::SpacePtr> cs = svc_.spaces->Parse(o, resources_);
  if (!cs.ok()) return {};
  // An approximated space is still used, but the approximation is recorded with Miss.
  if (std::string_view approx = (*cs)->Approx(); !approx.empty()) Miss(approx);
  return {ColorSpace::kOther, *cs};
}

void Interpreter::SetSpace(bool fill, std::string_view name) {
  ColorSpaceValue base;
  SpaceChoice choice = SpaceNamed(name, &base);
  Side side = SideOf(gstate_, fill);
  // The base is replaced only when a Pattern space is chosen; any other choice leaves the old one
  // in place, where it goes unread until the kind is kPattern again.
  if (choice.kind == ColorSpace::kPattern) side.pat_base = base;
  side.kind = choice.kind;
  side.space = choice.space;
  side.ok = choice.kind != ColorSpace::kUnusable;
  if (choice.kind == ColorSpace::kPattern) {
    side.paint.shade = -1;
  } else {
    if (side.paint.shade > 0) side.paint.shade = 0;
    side.paint.tile = 0;
  }
}

void Interpreter::SetDevice(bool fill, ColorSpace kind, std::span<const content::Operand> args,
                            int n) {
  std::vector<double> c;
  // Checked before anything is written: with bad operands the operator changes neither space nor
  // colour.
  if (!NumsN(args, n, c)) return;
  Side side = SideOf(gstate_, fill);
  // side.space is left as it was, since SetComponents reads it only for kOther.
  side.kind = kind;
  side.paint.color = ToRGB(kind, c);
  side.ok = true;
  side.paint.shade = 0;
  side.paint.tile = 0;
}

void Interpreter::SetComponents(bool fill, bool with_names,
                                std::span<const content::Operand> args) {
  Side side = SideOf(gstate_, fill);
  if (with_names) {
    if (auto name = LastName(args)) {
      // A pattern name that the resources lack leaves the whole side as it was, its kind included.
      if (Resource("Pattern", *name).IsNull()) return;
      // A pattern named while another space is current switches the side to Pattern. The base is
      // emptied so that one left from an earlier Pattern space does not colour this pattern.
      if (side.kind != ColorSpace::kPattern) {
        side.kind = ColorSpace::kPattern;
        side.ok = true;
        side.pat_base = {};
      }
      SetPattern(fill, *name, args);
      return;
    }
  }
  std::vector<double> c;
  display::Color rgb;
  bool paints = true;
  switch (side.kind) {
    case ColorSpace::kGray:
    case ColorSpace::kRGB:
    case ColorSpace::kCMYK:
      if (!NumsN(args, DeviceComponents(side.kind), c)) return;
      rgb = ToRGB(side.kind, c);
      break;
    case ColorSpace::kOther: {
      // The sign of N() is tested before the cast, because -1 as a size_t would be a huge count.
      if (side.space == nullptr || side.space->N() < 0 ||
          !NumsN(args, static_cast<size_t>(side.space->N()), c)) {
        return;
      }
      std::optional<color::RGB> got = color::TryRGB(*side.space, c);
      if (got) {
        rgb = {Clamp01((*got)[0]), Clamp01((*got)[1]), Clamp01((*got)[2])};
      } else {
        // The operands fit but the space gave no colour for them: the side gets a shade of -1
        // rather than 0, while its tile is cleared as usual.
        paints = false;
      }
      break;
    }
    // A Pattern space without a pattern name, or an unusable space, keeps its paint.
    default:
      return;
  }
  side.paint.color = rgb;
  side.paint.shade = paints ? 0 : -1;
  side.paint.tile = 0;
}

display::Color Interpreter::PatternColor(const ColorSpaceValue& base,
                                         std::span<const content::Operand> args) const {
  // The last operand is the pattern's name, so 0.2 0.4 0.6 /P leaves three components. The empty
  // case returns first because size() - 1 would wrap round.
  if (args.empty()) return {};
  const std::span<const content::Operand> comps = args.first(args.size() - 1);
  std::vector<double> c;
  // A parsed space takes precedence; only without one is the base read as a device kind.
  if (base.space != nullptr) {
    const int n = base.space->N();
    if (n < 0 || !NumsN(comps, static_cast<size_t>(n), c)) return {};
    const color::RGB rgb = base.space->RGB(c);
    return {Clamp01(rgb[0]), Clamp01(rgb[1]), Clamp01(rgb[2])};
  }
  const int n = DeviceComponents(base.kind);
  if (n == 0 || !NumsN(comps, static_cast<size_t>(n), c)) return {};
  return ToRGB(base.kind, c);
}

}  // namespace tavry::pdfrender::interp
