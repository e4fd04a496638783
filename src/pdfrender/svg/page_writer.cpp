/*
 * Turns a display list into one SVG string by appending to a single buffer, out_, from the header
 * to the closing tag. Write plans the text fonts, then hands the items in list order to WriteItem,
 * which sends shapes and path glyphs through WritePainted to Shape and lets clips and groups open
 * or close g elements. Clip paths and patterns are defined in the same buffer just before the
 * element that refers to them. The count open_ links clips, groups and the end of Write, so that
 * brackets the list leaves open still get closed.
 */
#include "pdfrender/svg/page_writer.h"

#include <utility>

#include "pdfrender/svg/attrs.h"
#include "pdfrender/svg/number.h"
#include "pdfrender/svg/svg.h"

namespace tavry::pdfrender::svg {

namespace {

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};

}  // namespace

std::string Page(std::string dst, const display::List& l, const geom::Matrix& m, double w, double h,
                 double precision, bool outlines, font::synth::Atlas* atlas) {
  return PageWriter(std::move(dst), l, m, w, h, precision, outlines, atlas).Write();
}

// A precision of zero, below zero or NaN fails the comparison and becomes 0.001. decimals_ is
// computed from the member, not the argument, which relies on the class declaring precision_
// before decimals_.
PageWriter::PageWriter(std::string out, const display::List& l, const geom::Matrix& m, double w,
                       double h, double precision, bool outlines, font::synth::Atlas* atlas)
    : out_(std::move(out)),
      l_(&l),
      m_(m),
      precision_(precision > 0 ? precision : 0.001),
      decimals_(DecimalsFor(precision_)),
      w_(w),
      h_(h),
      outlines_(outlines),
      atlas_(atlas) {
  // An atlas is made here only when text may be set and the caller gave none; own_atlas_ keeps it
  // alive for as long as atlas_ points to it.
  if (!outlines_ && atlas_ == nullptr) {
    own_atlas_ = std::make_unique<font::synth::Atlas>();
    atlas_ = own_atlas_.get();
  }
}

std::string PageWriter::Write() && {
  Header();
  // The isolating group has to open before the first item, so the list is scanned ahead; one
  // blended item is enough.
  bool isolate = false;
  for (const display::Item& it : l_->items) {
    if (it.blend != display::Blend::kNormal) {
      isolate = true;
      break;
    }
  }
  if (isolate) out_ += "<g style=\"isolation:isolate\">";
  PlanText();
  for (const display::Item& it : l_->items) WriteItem(it);
  FlushText();
  // Closes what the list left open. The isolating group is not counted in open_, so it gets its
  // own closing tag after these.
  for (; open_ > 0; open_--) out_ += "</g>";
  if (isolate) out_ += "</g>";
  out_ += "</svg>\n";
  return std::move(out_);
}

void PageWriter::Header() {
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  // The size in points has three decimals whatever the precision, while the viewBox follows it: a
  // width of 595.2756 at precision 0.01 gives 595.276pt and 595.28.
  AppendNum(out_, 3, w_);
  out_ += "pt\" height=\"";
  AppendNum(out_, 3, h_);
  out_ += "pt\" viewBox=\"0 0 ";
  AppendNum(out_, decimals_, w_);
  out_ += ' ';
  AppendNum(out_, decimals_, h_);
  out_ += "\" data-quirnalt=\"1\">";
}

void PageWriter::CloseGroup() {
  // A pop with nothing open writes nothing; an extra closing tag would end the isolating group or
  // the document early.
  if (open_ == 0) return;
  out_ += "</g>";
  open_--;
}

void PageWriter::WriteItem(const display::Item& it) {
  using display::Kind;
  // A glyph taken as text returns before the flush, so its run can go on. Any other item flushes
  // first, which keeps the text beneath what is painted after it.
  if (it.kind == Kind::kGlyph && TextGlyph(it)) return;
  FlushText();
  if (it.kind == Kind::kFill || it.kind == Kind::kStroke || it.kind == Kind::kFillStroke ||
      it.kind == Kind::kGlyph || it.kind == Kind::kImage) {
    const bool wrapped = Composite(it);
    WritePainted(it);
    // This group spans a single item, so it is closed on the spot without lowering open_.
    if (wrapped) out_ += "</g>";
    return;
  }
  switch (it.kind) {
    case Kind::kGroupBegin:
      return BeginGroup(it);
    case Kind::kGroupEnd:
      if (groups_.empty()) return;
      // One begin may have opened more than one element, so its end closes the number recorded for
      // it.
      for (int n = groups_.back(); n > 0; n--) CloseGroup();
      groups_.pop_back();
      return;
    case Kind::kClipPush:
      return Clip(it);
    case Kind::kClipPop:
      return CloseGroup();
    default:
      return;
  }
}

void PageWriter::WritePainted(const display::Item& it) {
  using display::Kind;
  if (it.kind == Kind::kGlyph) return Glyph(it);
  if (it.kind == Kind::kImage) return Image(it);
  const bool stroke = it.kind != Kind::kFill;
  ShapeStyle style{.fill = it.fill, .stroke = it.stroke, .rule = it.rule, .pen = {}};
  // The pen index is read only for strokes, so a plain fill works with a list that has no pens.
  if (stroke) style.pen = l_->pens[it.pen];
  Shape(l_->PathVerbs(it.path), l_->PathPoints(it.path), it.kind != Kind::kStroke, stroke,
        l_->matrices[it.ctm], style);
}

std::string PageWriter::PaintRef(const display::Paint& p, const geom::Matrix& element) {
  // A shade above 0 wins over a tile. "-" makes Shape leave the fill or stroke out, while "" lets
  // it use the plain colour.
  if (p.shade < 0) return "-";
  if (p.shade == 0 && p.tile <= 0) return "";
  const bool gradient = p.shade > 0;
  const int n = gradient ? Gradient(p.shade, element) : Pattern(p.tile, element);
  if (n < 0) return "-";
  std::string ref = gradient ? "g" : "p";
  AppendNum(ref, 0, n);
  return ref;
}

void PageWriter::Shape(std::span<const display::Verb> verbs, std::span<const geom::Point> pts,
                       bool fill, bool stroke, const geom::Matrix& ctm, const ShapeStyle& style) {
  const geom::Matrix mm = geom::Mul(ctm, m_);
  auto [conformal, s] = ConformalScale(mm);
  // A stroke under a skewed or unevenly scaled matrix keeps user space, so that the pen is the
  // one the PDF meant. The thinnest line looks the same under any matrix, and rasterisers that
  // ignore non-scaling strokes would widen it under the transform, so a hairline is baked.
  const bool baked = !stroke || conformal || style.pen.width == 0;
  const geom::Matrix element = baked ? kIdentity : mm;
  // Both references are settled before the path tag is begun, because PaintRef may append a whole
  // definition to out_, which would otherwise land inside the tag.
  std::string fill_ref, stroke_ref;
  if (fill) fill_ref = PaintRef(style.fill, element);
  if (stroke) stroke_ref = PaintRef(style.stroke, element);
  const bool has_fill = fill && fill_ref != "-";
  const bool has_stroke = stroke && stroke_ref != "-";
  if (!has_fill && !has_stroke) return;

  out_ += "<path d=\"";
  if (baked) {
    PathData(out_, verbs, pts, decimals_, mm);
  } else {
    PathData(out_, verbs, pts, UserDecimals(precision_, mm), kIdentity);
  }
  out_ += '"';
  if (!baked) MatrixAttr(out_, "transform", pts, mm, precision_);
  if (has_fill) {
    PaintAttr(out_, "fill", fill_ref, style.fill);
    if (style.rule == display::Rule::kEvenOdd) out_ += " fill-rule=\"evenodd\"";
  } else {
    out_ += " fill=\"none\"";
  }
  if (has_stroke) {
    PaintAttr(out_, "stroke", stroke_ref, style.stroke);
    // A baked path has lost its matrix, so the pen is scaled by s instead; otherwise the transform
    // attribute scales it and the factor is 1.
    PenAttrs(out_, style.pen, baked ? decimals_ : UserDecimals(precision_, mm), baked ? s : 1);
  }
  out_ += "/>";
}

void PageWriter::Clip(const display::Item& it) {
  const geom::Matrix mm = geom::Mul(l_->matrices[it.ctm], m_);
  // The path data is the key; it is formatted once, at the end of the output, and moved out.
  const size_t at = out_.size();
  PathData(out_, l_->PathVerbs(it.path), l_->PathPoints(it.path), decimals_, mm);
  clip_key_.assign(out_, at);
  out_.resize(at);
  const bool even_odd = it.rule == display::Rule::kEvenOdd;
  // The same outline under the two rules needs two definitions, so even-odd keys end in a star,
  // which path data does not contain. It is cut off again when the path is written.
  if (even_odd) clip_key_ += '*';
  auto [entry, added] = clips_.try_emplace(clip_key_, next_clip_);
  if (added) {
    next_clip_++;
    out_ += "<clipPath id=\"c";
    AppendNum(out_, 0, entry->second);
    out_ += "\"><path d=\"";
    out_.append(clip_key_, 0, clip_key_.size() - (even_odd ? 1 : 0));
    out_ += '"';
    if (even_odd) out_ += " clip-rule=\"evenodd\"";
    out_ += "/></clipPath>";
  }
  out_ += "<g clip-path=\"url(#c";
  AppendNum(out_, 0, entry->second);
  out_ += ")\">";
  open_++;
}

void PageWriter::Glyph(const display::Item& it) {
  geom::Path outline = l_->fonts[it.font]->Outline(it.gid);
  // A glyph without an outline, such as a space, draws nothing even when stroked.
  if (outline.verbs.empty()) return;
  const geom::Matrix& tm = l_->matrices[it.text];
  // Taken out while the shape is written: a pattern's cell written on the way may hold glyphs.
  std::vector<geom::Point> pts = std::move(pts_);
  std::vector<display::Verb> verbs = std::move(verbs_);
  pts.clear();
  for (geom::Point p : outline.pts) pts.push_back(geom::Apply(tm, p));
  verbs.assign(outline.verbs.begin(), outline.verbs.end());
  ShapeStyle style{
      .fill = it.fill, .stroke = it.stroke, .rule = display::Rule::kNonZero, .pen = {}};
  if (it.stroke_glyph) style.pen = l_->pens[it.pen];
  // The points already carry the text matrix, so Shape gets only the item's own matrix, and the
  // pen is not scaled by the font size.
  Shape(verbs, pts, it.fill_glyph, it.stroke_glyph, l_->matrices[it.ctm], style);
  // Handing the buffers back lets the next glyph reuse their storage.
  pts_ = std::move(pts);
  verbs_ = std::move(verbs);
}

}  // namespace tavry::pdfrender::svg
