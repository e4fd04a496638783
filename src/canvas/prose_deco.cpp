/*
 * Moves a prose box's decorations between three forms: the packed text in "wd", placed shapes
 * ready to draw, and SVG elements marked "data-v-deco". Writing runs from ParseProseDecos through
 * DrawnProseDecos to MarshalProseDecos; reading runs from ReadProseDecos to PackProseDecos. Both
 * directions look kinds up in the one table kKinds, which fixes how many numbers a kind has and
 * how it is painted. Positions are relative to the content box in the packed form and absolute in
 * the other two, so both directions must use the same origin.
 */
#include "canvas/prose_deco.h"

#include <algorithm>

#include "base/floats.h"
#include "canvas/internal/fields.h"
#include "canvas/internal/number.h"
#include "canvas/internal/prose_svg.h"
#include "canvas/internal/svg_write.h"
#include "canvas/prose.h"
#include "theme/colour.h"

namespace tavry::canvas {
namespace {

// `nums` counts the numbers that must follow the kind in packed text. The paints are names,
// resolved when the SVG is written; an empty one means that side is not painted.
struct DecoKind {
  std::string_view name;
  size_t nums;
  std::string_view fill;
  std::string_view stroke;
};

// Six numbers are x, y, width, height, corner radius and stroke width; the seven of "tick" are
// three x, y pairs and the stroke width. DrawnProseDecos and ReadProseDecos index by this layout,
// so a changed count must be changed there too.
constexpr DecoKind kKinds[] = {
    {"code", 6, "elev2", "border"},
    {"pre", 6, "codebg", "border"},
    {"quote", 6, "line", ""},
    {"rule", 6, "border", ""},
    {"check", 6, "paper", "borderStrong"},
    {"done", 6, "accent", "accent"},
    {"tick", 7, "", "onAccent"},
};

// A name that has no document colour counts as opaque.
double AlphaOf(std::string_view name) {
  auto c = theme::DocColor(name);
  return c ? c->alpha : 1;
}

const DecoKind* FindDecoKind(std::string_view name) {
  for (const DecoKind& k : kKinds) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// The writer leaves out "rx" and "stroke-width" when they are 0, so a missing attribute has to
// read as 0.
double ReadOrZero(std::string_view s) { return internal::ParseNumber(s).value_or(0); }

// The numbers of a check mark's path data: the text split at "M", "L", blanks and commas; none
// when a piece does not read.
std::vector<double> PointsOfPath(std::string_view d) {
  std::vector<double> out;
  size_t start = 0;
  // The loop goes one step past the end so that the last number, which no separator follows, is
  // closed as well: "M108 62L111 65" gives 108, 62, 111, 65.
  for (size_t i = 0; i <= d.size(); ++i) {
    if (i < d.size() && d[i] != 'M' && d[i] != 'L' && d[i] != ' ' && d[i] != ',') continue;
    if (i > start) {
      auto v = internal::ParseNumber(d.substr(start, i - start));
      if (!v) return {};
      out.push_back(*v);
    }
    start = i + 1;
  }
  return out;
}

// Appends a paint attribute: the box's own background for "paper", a document colour with its
// opacity, or "none".
void DecoPaint(std::string& out, std::string_view attr, std::string_view colour,
               const Element& box) {
  // "paper" is the box's own fill, so it has to be resolved before the document colours; a box
  // without a fill gets the same white that its frame is drawn with.
  if (colour == "paper") {
    std::string_view fill = box.Get("fill");
    internal::Attr(out, attr, fill.empty() ? "#ffffff" : fill);
    return;
  }
  auto c = theme::DocColor(colour);
  if (!c) {
    internal::Attr(out, attr, "none");
    return;
  }
  internal::Attr(out, attr, internal::HexColour(c->rgb));
  if (c->alpha != 1) internal::Attr(out, std::string(attr) + "-opacity", Num(c->alpha));
}

}  // namespace

std::string DrawnProseDeco::Path() const {
  // Three points are needed for a check mark; the loop below also ignores a last coordinate that
  // has no partner.
  if (pts.size() < 6) return "";
  std::string out;
  for (size_t i = 0; i + 1 < pts.size(); i += 2) {
    out += i == 0 ? "M" : "L";
    out += Num(pts[i]);
    out.push_back(' ');
    out += Num(pts[i + 1]);
  }
  return out;
}

std::string PackProseDecos(const std::vector<ProseDeco>& decos) {
  std::string out;
  for (size_t i = 0; i < decos.size(); ++i) {
    // Line feeds go between entries and not after the last, because ParseProseDecos takes a
    // trailing one for an empty, malformed line.
    if (i > 0) out.push_back('\n');
    out += decos[i].kind;
    for (double n : decos[i].nums) {
      out.push_back(',');
      out += Num(n);
    }
  }
  return out;
}

std::optional<std::vector<ProseDeco>> ParseProseDecos(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<ProseDeco> out;
  for (std::string_view line : internal::SplitAll(text, '\n')) {
    std::vector<std::string_view> fields = internal::SplitAll(line, ',');
    const DecoKind* kind = FindDecoKind(fields[0]);
    // The extra field is the kind itself: "code" needs 7 fields and "tick" 8. This check is what
    // lets DrawnProseDecos index the numbers without looking at their count.
    if (kind == nullptr || fields.size() != kind->nums + 1) return std::nullopt;
    ProseDeco d{std::string(kind->name), {}};
    for (size_t i = 1; i < fields.size(); ++i) {
      auto v = internal::ParseNumber(fields[i]);
      if (!v) return std::nullopt;
      d.nums.push_back(*v);
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<DrawnProseDeco> DrawnProseDecos(const Element& e) {
  auto decos = ParseProseDecos(e.Get("wd"));
  if (!decos) return {};
  Frame origin = ProseBox(e);
  std::vector<DrawnProseDeco> out;
  for (const ProseDeco& d : *decos) {
    // The lookup cannot fail here, since ParseProseDecos accepts just the kinds of the table.
    const DecoKind* kind = FindDecoKind(d.kind);
    DrawnProseDeco drawn;
    drawn.kind = d.kind;
    drawn.fill = std::string(kind->fill);
    drawn.stroke = std::string(kind->stroke);
    drawn.fill_alpha = AlphaOf(kind->fill);
    drawn.stroke_alpha = AlphaOf(kind->stroke);
    const std::vector<double>& n = d.nums;
    if (d.kind == "tick") {
      // Even places are x and odd ones y: with the content box at 106, 56 the pair 2, 6 becomes
      // 108, 62.
      for (size_t i = 0; i < 6; ++i) drawn.pts.push_back(n[i] + (i % 2 == 0 ? origin.x : origin.y));
      drawn.sw = n[6];
    } else {
      drawn.x = n[0] + origin.x;
      drawn.y = n[1] + origin.y;
      drawn.w = n[2];
      drawn.h = n[3];
      drawn.r = n[4];
      drawn.sw = n[5];
    }
    out.push_back(std::move(drawn));
  }
  return out;
}

namespace internal {

std::string MarshalProseDecos(const Element& e) {
  std::string out;
  for (const DrawnProseDeco& d : DrawnProseDecos(e)) {
    if (d.kind == "tick") {
      out += "<path";
      Attr(out, "data-v-deco", "tick");
      Attr(out, "d", d.Path());
      // SVG fills a path with black unless told otherwise, which would turn the mark into a solid
      // triangle.
      Attr(out, "fill", "none");
      DecoPaint(out, "stroke", d.stroke, e);
      Attr(out, "stroke-width", Num(d.sw));
      Attr(out, "stroke-linecap", "butt");
    } else {
      out += "<rect";
      Attr(out, "data-v-deco", d.kind);
      Attr(out, "x", Num(d.x));
      Attr(out, "y", Num(d.y));
      Attr(out, "width", Num(d.w));
      Attr(out, "height", Num(d.h));
      if (d.r != 0) Attr(out, "rx", Num(d.r));
      DecoPaint(out, "fill", d.fill, e);
      // A stroke needs both a colour and a width. "quote" and "rule" have no stroke colour, so
      // their width is not written and reads back as 0.
      if (!d.stroke.empty() && d.sw != 0) {
        DecoPaint(out, "stroke", d.stroke, e);
        Attr(out, "stroke-width", Num(d.sw));
      }
    }
    out += "/>";
  }
  return out;
}

std::vector<ProseDeco> ReadProseDecos(const std::vector<const RawNode*>& nodes, double left,
                                      double top) {
  std::vector<ProseDeco> out;
  for (const RawNode* node : nodes) {
    const DecoKind* kind = FindDecoKind(node->Attr("data-v-deco"));
    // An unknown kind or a path without exactly three points costs that one decoration, unlike in
    // ParseProseDecos, where it rejects the whole text.
    if (kind == nullptr) continue;
    auto num = [node](std::string_view name) { return ReadOrZero(node->Attr(name)); };
    ProseDeco d{std::string(kind->name), {}};
    if (d.kind == "tick") {
      std::vector<double> pts = PointsOfPath(node->Attr("d"));
      if (pts.size() != 6) continue;
      for (size_t i = 0; i < 6; ++i) d.nums.push_back(pts[i] - (i % 2 == 0 ? left : top));
    } else {
      d.nums = {num("x") - left, num("y") - top, num("width"), num("height"), num("rx")};
    }
    // The stroke width comes last for both shapes and completes the count the table asks for.
    d.nums.push_back(num("stroke-width"));
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace internal
}  // namespace tavry::canvas
