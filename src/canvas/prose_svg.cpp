// The one SVG form of a prose box: a group holding its frame, its decorations and its text.
#include "canvas/internal/prose_svg.h"

#include <absl/strings/ascii.h>

#include <algorithm>
#include <cctype>

#include "canvas/internal/svg_write.h"
#include "canvas/prose.h"
#include "theme/colour.h"

namespace tavry::canvas::internal {
namespace {

bool IsPaper(std::string_view fill) {
  if (fill.empty()) return true;
  constexpr std::string_view kWhite = "#ffffff";
  // The lengths must be compared first, as std::equal takes its length from `fill` and would read
  // past the end of kWhite for a longer one.
  return fill.size() == kWhite.size() &&
         std::equal(fill.begin(), fill.end(), kWhite.begin(),
                    [](char a, char b) { return absl::ascii_tolower(a) == b; });
}

// Draws the frame as an ordinary "rect" made from a copy of the box's properties. Text, link and
// decoration keys are taken out, and so is "rot", which the group's transform already applies.
void MarshalFrame(std::string& out, const Element& e) {
  Element frame;
  frame.kind = "rect";
  frame.props = e.props;
  for (std::string_view key :
       {"fs", "tf", "sw", "wd", "tx", "wf", "rot", "link", "wrap", "stroke"}) {
    if (auto it = frame.props.find(key); it != frame.props.end()) frame.props.erase(it);
  }
  bool paper = IsPaper(frame.Get("fill"));
  if (paper) frame.props.insert_or_assign("fill", "#ffffff");
  auto [tag, geometry] = SvgShape(frame);
  out.push_back('<');
  out += tag;
  AppendAttrs(out, geometry);
  AppendAttrs(out, PaintAttrs(frame));
  // Marks the white as a default, so that ParseProse drops the fill again instead of keeping
  // "#ffffff" as a chosen colour. An explicit "#FFFFFF" therefore also comes back as no fill.
  if (paper) Attr(out, "data-v-paper", "1");
  out += "/>";
}

void MarshalRun(std::string& out, const DrawnProseRun& r) {
  out += "<tspan";
  // A run without its own x continues where the run before it ended, and one that does not start a
  // line stays on the current baseline.
  if (r.has_x) Attr(out, "x", Num(r.x));
  if (r.starts_line) Attr(out, "y", Num(r.y));
  if (r.size != 0) Attr(out, "font-size", Num(r.size));
  if (r.bold) Attr(out, "font-weight", "bold");
  if (r.italic) Attr(out, "font-style", "italic");
  if (r.mono) Attr(out, "font-family", "monospace");
  // Both decorations must share one attribute, since XML forbids repeating an attribute in a tag.
  if (r.underline && r.strike) {
    Attr(out, "text-decoration", "underline line-through");
  } else if (r.underline || r.strike) {
    Attr(out, "text-decoration", r.underline ? "underline" : "line-through");
  }
  if (r.track != 0) Attr(out, "letter-spacing", Num(r.track));
  // An explicit colour wins over the ink. For an ink the name is written beside the resolved
  // colour; an ink without a document colour writes no fill, and the run inherits that of the text
  // element.
  if (!r.color.empty()) {
    Attr(out, "fill", r.color);
  } else if (auto c = theme::DocColor(r.ink)) {
    Attr(out, "fill", HexColour(c->rgb));
    Attr(out, "data-v-ink", r.ink);
  }
  out.push_back('>');
  AppendEscaped(out, r.text);
  out += "</tspan>";
}

void MarshalProseText(std::string& out, const Element& e) {
  std::vector<double> baselines = ProseBaselines(e);
  // Without lines there is no text element, and front() below needs at least one baseline.
  if (baselines.empty()) return;
  std::string_view tf = e.Get("tf");
  out += "<text";
  Attr(out, "x", Num(ProseBox(e).x));
  Attr(out, "y", Num(baselines.front()));
  Attr(out, "font-size", Num(ProseFontSize(e)));
  Attr(out, "fill", tf.empty() ? "#000000" : tf);
  out.push_back('>');
  for (const DrawnProseRun& r : DrawnProseRuns(e)) MarshalRun(out, r);
  out += "</text>";
}

// A signed decimal integer at the start of `s`; 0 when it does not begin with one.
int64_t LeadingInt(std::string_view s) {
  // The sign stays in the piece handed on: "-7x" passes "-7".
  size_t n = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  return ParseDel(s.substr(0, n));
}

}  // namespace

std::string MarshalProse(const Element& e) {
  std::string out = "<g";
  Attr(out, "data-v-id", e.id);
  Attr(out, "data-v-kind", e.kind);
  Attr(out, "data-v-z", e.z);
  Attr(out, "data-v-link", e.Get("link"));
  Attr(out, "data-v-anchor", e.Get("anc"));
  // The typed text may hold line feeds and tabs, which an XML reader turns into blanks in
  // attribute values unless they are written as character references.
  ProseAttr(out, "data-v-tx", e.Get("tx"));
  if (e.del != 0) Attr(out, "data-v-del", std::to_string(e.del));
  Attr(out, "transform", TransformOf(e));
  out.push_back('>');
  // Later SVG elements paint over earlier ones, so the frame has to come first, then the
  // decorations, then the text.
  MarshalFrame(out, e);
  out += MarshalProseDecos(e);
  MarshalProseText(out, e);
  out += "</g>";
  return out;
}

std::optional<Element> ParseProse(const RawNode& group) {
  if (group.Attr("data-v-kind") != "prose") return std::nullopt;
  auto children = ChildNodes(group.inner);
  if (!children.ok()) return std::nullopt;
  // These pointers point into `children`, which must stay alive and unchanged until the end of the
  // function.
  const RawNode* text = nullptr;
  const RawNode* shape = nullptr;
  std::vector<const RawNode*> decos;
  for (const RawNode& c : *children) {
    // The order of the tests matters: a marked decoration must not be taken for the frame, which
    // is the first child that is neither text nor decoration. Further text elements and shapes are
    // ignored.
    if (c.name.local == "text") {
      if (text == nullptr) text = &c;
    } else if (!c.Attr("data-v-deco").empty()) {
      decos.push_back(&c);
    } else if (shape == nullptr) {
      shape = &c;
    }
  }
  if (shape == nullptr) return std::nullopt;

  Element e;
  e.id = std::string(group.Attr("data-v-id"));
  if (e.id.empty()) e.id = NewID();
  e.kind = "prose";
  e.z = std::string(group.Attr("data-v-z"));
  e.del = LeadingInt(group.Attr("data-v-del"));
  e.Set("link", group.Attr("data-v-link"));
  e.Set("tx", group.Attr("data-v-tx"));
  e.Set("anc", group.Attr("data-v-anchor"));
  ReadGeometry(*shape, "rect", e);
  ReadPaint(*shape, e);
  // Only the group's rotation comes back; stretch and flip are drawn into its transform.
  for (std::string_view key : {"stroke", "sw", "rot", "st", "fl"}) e.props.erase(std::string(key));
  if (!shape->Attr("data-v-paper").empty()) e.props.erase("fill");
  // Taken while "p" is still set: the offsets below are measured from where the box was drawn, and
  // the next line removes that place from an anchored box.
  Frame origin = ProseBox(e);
  if (!e.Get("anc").empty()) e.props.erase("p");
  if (auto rot = RotationOf(group.Attr("transform"))) e.Set("rot", Num(*rot));
  if (text != nullptr) {
    // "wrap" and "fs" have to be set before the runs are read, because ProseFontSize and
    // ProseFmtSaysNothing look at them.
    e.Set("wrap", TextContent(text->inner));
    if (double fs = NumAttr(text->Attr("font-size")); fs != 0) e.Set("fs", Num(fs));
    e.Set("tf", text->Attr("fill"));
    if (auto fmt = ReadProseFmt(text->inner, origin.x, origin.y, ProseFontSize(e))) {
      // Set first and then tested, since the test compares the box with and without its "wf".
      // Plain text thus comes back without formatting.
      e.Set("wf", PackProseFmt(*fmt));
      if (ProseFmtSaysNothing(e)) e.props.erase("wf");
    }
  }
  if (!decos.empty()) e.Set("wd", PackProseDecos(ReadProseDecos(decos, origin.x, origin.y)));
  return e;
}

}  // namespace tavry::canvas::internal
