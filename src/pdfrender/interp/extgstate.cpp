/*
 * Applies ExtGState dictionaries to the graphics state and brackets forms that need a transparency
 * group. FormGroup reads the alpha, blend mode and mask that ExtGState stored, emits the begin
 * item and pushes a record on groups_. EndFormGroup closes the bracket and pops that record, so it
 * must be called once for each FormGroup that returned true. When marks with blend modes were
 * drawn inside, CarryOpacity first moves the group's opacity onto its contents.
 */
#include <cmath>
#include <cstdint>

#include "pdfrender/interp/interpreter.h"
#include "pdfrender/interp/operands.h"

namespace tavry::pdfrender::interp {

namespace {

// An integer, or a real with its fraction dropped, within 0 to 2: a cap or join.
std::optional<int> Style(const obj::Object& v) {
  auto [n, ok] = v.Int();
  if (!ok || n < 0 || n > 2) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

void Interpreter::ExtGState(std::string_view name) {
  obj::Object res = Resource("ExtGState", name);
  auto [d, is_dict] = res.Dict();
  if (!is_dict) return;
  display::StrokeStyle& pen = gstate_.pen;
  // Entries are applied one by one in dictionary order, and a value of the wrong type for a
  // number, cap or join leaves that setting alone.
  for (size_t i = 0; i < d->Len(); i++) {
    auto [key, raw] = d->At(i);
    obj::Object v = svc_.file->Resolve(raw);
    auto [num, is_num] = v.Number();
    if (key == "LW") {
      // A negative width counts by its size: -2 gives a pen of 2.
      if (is_num) pen.width = std::abs(num);
    } else if (key == "LC") {
      if (auto s = Style(v)) pen.cap = static_cast<display::Cap>(*s);
    } else if (key == "LJ") {
      if (auto s = Style(v)) pen.join = static_cast<display::Join>(*s);
    } else if (key == "ML") {
      // A limit below 1 is ignored and the earlier one stays.
      if (is_num && num >= 1) pen.miter_limit = num;
    } else if (key == "D") {
      auto [arr, is_arr] = v.Array();
      // The value is a pair of dash array and phase: [[3 2] 1] gives dashes {3, 2} starting at 1.
      // Elements that are not numbers are dropped, and a list that ValidDash refuses becomes
      // empty.
      if (!is_arr || arr.size() != 2) continue;
      std::vector<double> dash;
      if (auto [elems, dash_arr] = svc_.file->Resolve(arr[0]).Array(); dash_arr) {
        for (const obj::Object& e : elems) {
          if (auto [x, ok] = svc_.file->Resolve(e).Number(); ok) dash.push_back(x);
        }
      }
      auto [phase, phase_ok] = svc_.file->Resolve(arr[1]).Number();
      pen.dash = ValidDash(dash) ? std::move(dash) : std::vector<double>{};
      pen.dash_phase = phase_ok ? phase : 0;
    } else if (key == "CA") {
      if (is_num && !alpha_fixed_) gstate_.stroke.alpha = Clamp01(num);
    } else if (key == "ca") {
      if (is_num && !alpha_fixed_) gstate_.fill.alpha = Clamp01(num);
    } else if (key == "BM") {
      gstate_.blend = BlendMode(v);
    } else if (key == "SMask") {
      // Gets the unresolved value, unlike the other entries.
      SoftMask(raw);
    }
  }
}

display::Blend Interpreter::BlendMode(const obj::Object& value) const {
  obj::Object v = value;
  if (auto [arr, is_arr] = value.Array(); is_arr) {
    if (arr.empty()) return display::Blend::kNormal;
    v = svc_.file->Resolve(arr[0]);
  }
  std::string_view text = v.Name().first;
  for (int b = 0; b < display::kBlendCount; b++) {
    if (display::PDFName(static_cast<display::Blend>(b)) == text) {
      return static_cast<display::Blend>(b);
    }
  }
  // A name that matches no Blend value ends here and paints as normal.
  return display::Blend::kNormal;
}

// Must run while gstate_ still holds the caller's values, before Form resets them. Returns false
// when no bracket was opened; the form is then drawn without one.
bool Interpreter::FormGroup(bool is_group, bool isolated) {
  if (gstate_.smask == 0 && gstate_.fill.alpha == 1 && gstate_.blend == display::Blend::kNormal &&
      !isolated) {
    return false;
  }
  if (open_brackets_ >= opt_.limits.open_brackets) {
    Miss(kClipsTooDeep);
    return false;
  }
  display::Item it{.kind = display::Kind::kGroupBegin};
  // With a fill alpha of 0.5, a transparency group gets 0.5 on its bracket and Form resets the
  // alpha inside. A plain form gets 1 here and its marks keep their own 0.5, so the opacity is not
  // applied twice.
  it.fill.alpha = is_group ? gstate_.fill.alpha : 1;
  it.mask = gstate_.smask;
  it.blend = gstate_.blend;
  it.isolated = isolated;
  // `begin` is taken before Emit, so it is the index at which the begin item will land.
  OpenGroup g{.isolated = isolated,
              .masked_backdrop = !isolated && it.mask != 0,
              .carries = is_group && !isolated && it.mask == 0 &&
                         it.blend == display::Blend::kNormal && it.fill.alpha < 1,
              .blended = false,
              .begin = out_.list.items.size()};
  if (Emit(it)) {
    open_brackets_++;
  } else {
    // Without a begin item there is nothing for CarryOpacity to move. The record is pushed all the
    // same, to keep groups_ in step with EndFormGroup.
    g.carries = false;
  }
  groups_.push_back(g);
  return true;
}

void Interpreter::EndFormGroup() {
  if (!groups_.empty() && groups_.back().carries && groups_.back().blended) {
    // An SVG group with an opacity is isolated: its blend modes would lose the page beneath.
    // On each mark the opacity is exact where the group's marks do not overlap each other.
    CarryOpacity(groups_.back().begin);
    Warn("opacity of a group with blend modes applied to each of its marks");
  }
  if (Emit({.kind = display::Kind::kGroupEnd}) && open_brackets_ > 0) open_brackets_--;
  if (!groups_.empty()) groups_.pop_back();
}

void Interpreter::CarryOpacity(size_t begin) {
  using display::Kind;
  std::vector<display::Item>& items = out_.list.items;
  if (begin >= items.size() || items[begin].kind != Kind::kGroupBegin) return;
  // The group's 0.5 moves off its begin item, and a mark inside at 0.8 ends at 0.4.
  const double alpha = items[begin].fill.alpha;
  items[begin].fill.alpha = 1;
  // A nested group takes the opacity whole; its inside is left alone.
  int depth = 0;
  for (size_t i = begin + 1; i < items.size(); i++) {
    display::Item& it = items[i];
    if (it.kind == Kind::kGroupBegin) {
      // The depth is tested before it is raised, so only the outermost nested group is multiplied;
      // doing its marks as well would count the opacity twice.
      if (depth++ == 0) it.fill.alpha *= alpha;
    } else if (it.kind == Kind::kGroupEnd) {
      if (depth > 0) depth--;
    } else if (depth == 0 && (it.kind == Kind::kFill || it.kind == Kind::kStroke ||
                              it.kind == Kind::kFillStroke || it.kind == Kind::kGlyph ||
                              it.kind == Kind::kImage)) {
      // Both alphas are scaled because a kFillStroke item uses the two of them.
      it.fill.alpha *= alpha;
      it.stroke.alpha *= alpha;
    }
  }
}

}  // namespace tavry::pdfrender::interp
