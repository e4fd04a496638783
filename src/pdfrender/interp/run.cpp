/*
 * Runs a page's content stream and collects the result in out_. Run builds an Interpreter, RunPage
 * starts the image prefetch and calls RunStream, and that hands operators to Do for dispatch.
 * Drawing goes into the display list through Emit, which applies the limits kept by Room. Clips
 * are bracketed items in that list, so PushClip, PopClips, Save and Restore must keep the graphics
 * state's counts in step with it.
 */
#include <utility>

#include "pdfrender/interp/interpreter.h"
#include "pdfrender/interp/operands.h"

namespace tavry::pdfrender::interp {

using content::Op;

namespace {

// Operators between two looks at the caller's context.
constexpr int64_t kPollEvery = 1024;

bool Painting(display::Kind k) {
  using display::Kind;
  return k == Kind::kFill || k == Kind::kStroke || k == Kind::kFillStroke || k == Kind::kGlyph ||
         k == Kind::kImage;
}

}  // namespace

base::Result<Result> Run(const base::Context& ctx, const Services& svc, std::string_view content,
                         const obj::Dict* resources, const geom::Rect& area, const Options& opt) {
  Interpreter in(ctx, svc, area, opt);
  in.RunPage(content, resources);
  // A cancelled run returns the error and drops the partial result.
  if (ctx.Done()) return ErrCancelled;
  return std::move(in.out());
}

Interpreter::Interpreter(const base::Context& ctx, const Services& svc, const geom::Rect& area,
                         const Options& opt)
    : ctx_(ctx),
      svc_(svc),
      area_(area),
      opt_(opt),
      operators_left_(opt.limits.operators),
      raster_pixels_left_(opt.limits.raster_pixels),
      pixels_left_(std::make_shared<int64_t>(opt.limits.image_pixels)) {
  // The negated test also catches NaN. At 144 dpi a page unit is two pixels.
  if (!(opt_.raster_dpi > 0)) opt_.raster_dpi = 144;
}

void Interpreter::RunPage(std::string_view content, const obj::Dict* resources) {
  prefetch_ =
      Prefetcher::Start(ctx_, Images(), content, resources, opt_.defer_images, opt_.workers);
  RunStream(content, resources, 0);
  // Joins the prefetch tasks once the content has run.
  prefetch_.reset();
  // Restoring closes the clips of the saved levels; PopClips then closes those of the outermost
  // level, which no saved state covers.
  Unwind(0);
  PopClips();
}

void Interpreter::RunStream(std::string_view content, const obj::Dict* resources, int depth) {
  const obj::Dict* outer = resources_;
  resources_ = resources;
  content::Scanner sc(content);
  int64_t count = 0;
  for (auto [op, args] = sc.Next(); op != Op::kEOF; std::tie(op, args) = sc.Next()) {
    if (++count % kPollEvery == 0 && ctx_.Done()) break;
    // The allowance belongs to the interpreter, not to this call, so it does not start afresh for
    // another stream. A limit of 3 lets three operators run and stops at the fourth.
    if (--operators_left_ < 0) {
      Miss(kTooComplex);
      break;
    }
    // Inline images are handled here because their data comes from the scanner, which Do does not
    // receive.
    if (op == Op::kBI) {
      InlineImage(sc.Inline());
    } else {
      Do(op, args, depth);
    }
  }
  resources_ = outer;
}

void Interpreter::Do(Op op, std::span<const content::Operand> args, int depth) {
  switch (op) {
    case Op::kw:
    case Op::kJ:
    case Op::kj:
    case Op::kM:
    case Op::kcm:
    case Op::km:
    case Op::kl:
    case Op::kc:
    case Op::kv:
    case Op::ky:
    case Op::kh:
    case Op::kre:
    case Op::kS:
    case Op::ks:
    case Op::kf:
    case Op::kF:
    case Op::kfStar:
    case Op::kB:
    case Op::kBStar:
    case Op::kb:
    case Op::kbStar:
    case Op::kn:
    case Op::kW:
    case Op::kWStar:
      PathOp(op, args);
      return;
    case Op::kd:
      SetDash(args);
      return;
    case Op::kgs:
      if (auto name = LastName(args)) ExtGState(*name);
      return;
    case Op::kq:
      Save();
      return;
    case Op::kQ:
      // A Q with no state above floor_ is ignored, so saved_ is never popped below that level
      // here.
      if (saved_.size() > floor_) Restore();
      return;
    case Op::kCS:
    case Op::kcs:
    case Op::kSC:
    case Op::kSCN:
    case Op::ksc:
    case Op::kscn:
    case Op::kG:
    case Op::kg:
    case Op::kRG:
    case Op::krg:
    case Op::kK:
    case Op::kk:
      ColorOp(op, args);
      return;
    case Op::ksh:
      if (auto name = LastName(args); name && hidden_ == 0) ShFill(*name);
      return;
    case Op::kDo:
      if (auto name = LastName(args)) XObject(*name, depth);
      return;
    case Op::kBMC:
      if (OpenMark()) {
        // The mark and its flag are added together, and only when OpenMark agrees.
        marks_ = text::Push(marks_, {});
        hidden_flags_.push_back(false);
      }
      return;
    case Op::kBDC:
      BeginMarked(args);
      return;
    case Op::kEMC:
      EndMarked();
      return;
    default:
      // Depends on the text operators standing together in the enum, from kBT to kDoubleQuote.
      // Anything else unlisted is ignored.
      if (op >= Op::kBT && op <= Op::kDoubleQuote) DoText(op, args);
      return;
  }
}

void Interpreter::Miss(std::string_view text) {
  // Testing the limit before the set is touched also bounds the set's growth. A repeated text is
  // listed once.
  if (out_.missing.size() >= opt_.limits.reports) return;
  if (reported_.emplace(text).second) out_.missing.emplace_back(text);
}

void Interpreter::Warn(std::string_view text) {
  if (out_.warnings.size() >= opt_.limits.reports) return;
  if (warned_.emplace(text).second) out_.warnings.emplace_back(text);
}

bool Interpreter::Room(int64_t items, int64_t entries) {
  const display::List& l = out_.list;
  if (static_cast<int64_t>(l.items.size()) + outside_items_ + items > opt_.limits.items ||
      static_cast<int64_t>(l.points.size() + l.verbs.size()) + pen_entries_ + outside_entries_ +
              entries >
          opt_.limits.points) {
    Miss(kTooComplex);
    too_complex_ = true;
    return false;
  }
  // Refusal is lasting: once a request has gone over a limit, smaller ones that would fit are
  // refused too. Reaching a limit exactly is allowed, so with room for 10 items the tenth passes
  // and the eleventh does not.
  return !too_complex_;
}

bool Interpreter::Emit(display::Item item) {
  using display::Kind;
  // Clip brackets are kept even in hidden content, so that each push counted in clip_depth has its
  // pop in the list.
  bool bracket = item.kind == Kind::kClipPush || item.kind == Kind::kClipPop;
  if (hidden_ > 0 && !bracket) return false;
  // Closing brackets end what the list already holds, so they are never refused.
  bool closing = item.kind == Kind::kClipPop || item.kind == Kind::kGroupEnd;
  if (!closing && !Room(1, 0)) return false;
  if (Painting(item.kind)) {
    if (item.kind == Kind::kFill || item.kind == Kind::kFillStroke ||
        (item.kind == Kind::kGlyph && item.fill_glyph)) {
      TilePaint(item.fill);
    }
    if (item.kind == Kind::kStroke || item.kind == Kind::kFillStroke ||
        (item.kind == Kind::kGlyph && item.stroke_glyph)) {
      TilePaint(item.stroke);
    }
    item.mask = own_mask_ ? 0 : gstate_.smask;
    item.blend = gstate_.blend;
    if (item.blend != display::Blend::kNormal) {
      // From the innermost group out to the first isolated one, whose own backdrop the blend
      // sees in the SVG as on the page.
      for (auto g = groups_.rbegin(); g != groups_.rend(); ++g) {
        g->blended = true;
        if (g->masked_backdrop) {
          Miss("blend mode inside a non-isolated group with opacity or a mask");
          break;
        }
        if (g->isolated) break;
      }
    }
  }
  out_.list.items.push_back(item);
  return true;
}

void Interpreter::PushClip(display::PathRef r, int32_t c, display::Rule rule) {
  // A refused clip changes no count, so PopClips will not emit a pop for it, and clip_box keeps
  // its size.
  if (open_brackets_ >= opt_.limits.open_brackets) {
    Miss(kClipsTooDeep);
    return;
  }
  if (!Emit({.kind = display::Kind::kClipPush, .path = r, .ctm = c, .rule = rule})) return;
  const std::span<const geom::Point> points = out_.list.PathPoints(r);
  if (!points.empty()) {
    const geom::Matrix& m = out_.list.matrices[static_cast<size_t>(c)];
    // Starts inverted so the first point sets all four sides. The result is a rectangle around the
    // clip, not its exact shape.
    geom::Rect box{1e300, 1e300, -1e300, -1e300};
    for (geom::Point p : points) {
      const geom::Point q = geom::Apply(m, p);
      box = {std::min(box.x0, q.x), std::min(box.y0, q.y), std::max(box.x1, q.x),
             std::max(box.y1, q.y)};
    }
    gstate_.clip_box = geom::Intersect(gstate_.clip_box, box);
  }
  gstate_.clip_depth++;
  open_brackets_++;
}

void Interpreter::PopClips() {
  for (; gstate_.clip_depth > 0; gstate_.clip_depth--) {
    Emit({.kind = display::Kind::kClipPop});
    open_brackets_--;
  }
}

void Interpreter::Save() {
  if (saved_.size() >= kMaxSaved) return;
  saved_.push_back(gstate_);
  // Each level counts only its own clips, while clip_box carries over. After two clips, q, one
  // clip and Q, one pop is emitted and the count returns to 2.
  gstate_.clip_depth = 0;
}

void Interpreter::Restore() {
  // Must come before the assignment, which overwrites the clip_depth of the level being left.
  // Callers make sure saved_ is not empty.
  PopClips();
  gstate_ = std::move(saved_.back());
  saved_.pop_back();
}

void Interpreter::Unwind(size_t level) {
  while (saved_.size() > level) Restore();
}

}  // namespace tavry::pdfrender::interp
