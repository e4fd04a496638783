/*
 * Turns board elements into SVG text: a tag with geometry from SvgShape, paint from PaintAttrs and
 * a transform list from TransformOf. The first two return name and value lists that AppendAttrs
 * writes through Attr, which drops empty values, so a list may carry an attribute with nothing to
 * say. Escaping of text and values ends in AppendWith, whose callers differ by the replacement
 * table they pass. Nothing is shared between calls; the append functions add to the end of the
 * caller's string.
 */
#include "canvas/internal/svg_write.h"

#include <cmath>

#include "base/utf8.h"
#include "canvas/bounds.h"
#include "canvas/highlight.h"
#include "canvas/internal/number.h"

namespace tavry::canvas::internal {
namespace {

// Surrogates, U+FFFE, U+FFFF and the characters below 0x20 other than tab, line feed and carriage
// return fall outside these ranges; XML 1.0 forbids them even as entities.
bool IsXmlChar(char32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

// Appends `text` with the replacements of a table indexed by ASCII byte (null: unchanged), and
// U+FFFD for what XML cannot carry.
template <typename Table>
void AppendWith(std::string& out, std::string_view text, const Table& table) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // The table is asked first, so tab, line feed and carriage return leave as entities before
      // the control character test below would turn them into U+FFFD.
      if (const char* rep = table(c)) {
        out += rep;
      } else if (c < 0x20) {
        base::AppendRune(out, base::kRuneError);
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    base::DecodedRune d = base::DecodeRune(text, i);
    // A width of 1 tells a decoding failure from a U+FFFD really present in the text, which takes
    // three bytes and is copied through. After a failure reading resumes at the next byte.
    bool bad = (d.rune == base::kRuneError && d.width == 1) || !IsXmlChar(d.rune);
    if (bad) {
      base::AppendRune(out, base::kRuneError);
    } else {
      out.append(text.substr(i, d.width));
    }
    i += d.width;
  }
}

// The entity forms of the characters that differ between the attribute form and the form of a
// prose box's typed text.
struct Entities {
  const char* quote;
  const char* tab;
  const char* line_feed;
  const char* carriage_return;
};
constexpr Entities kAttrEntities = {"&#34;", "&#x9;", "&#xA;", "&#xD;"};
constexpr Entities kProseEntities = {"&quot;", "&#9;", "&#10;", "&#13;"};

template <const Entities& kEntities>
const char* Replacement(unsigned char c) {
  switch (c) {
    case '"':
      return kEntities.quote;
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\t':
      return kEntities.tab;
    case '\n':
      return kEntities.line_feed;
    case '\r':
      return kEntities.carriage_return;
    default:
      return nullptr;
  }
}

const char* AttrReplacement(unsigned char c) { return Replacement<kAttrEntities>(c); }
const char* TextReplacement(unsigned char c) { return c == '\'' ? "&#39;" : AttrReplacement(c); }
const char* ProseReplacement(unsigned char c) { return Replacement<kProseEntities>(c); }

// Scales about the fixed point (x, y): the list applies from right to left, moving the point to
// the origin, scaling, and moving it back. With x 10 and sx 2, 12 becomes 2, then 4, then 14,
// while 10 stays 10.
std::string Translate(double x, double y, double sx, double sy) {
  return "translate(" + Num(x) + " " + Num(y) + ") scale(" + Num(sx) + " " + Num(sy) +
         ") translate(" + Num(-x) + " " + Num(-y) + ")";
}

}  // namespace

void AppendAttrValue(std::string& out, std::string_view value) {
  AppendWith(out, value, AttrReplacement);
}

void AppendEscaped(std::string& out, std::string_view text) {
  AppendWith(out, text, TextReplacement);
}

void Attr(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  out.push_back(' ');
  out += name;
  out += "=\"";
  AppendAttrValue(out, value);
  out.push_back('"');
}

void ProseAttr(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  out.push_back(' ');
  out += name;
  out += "=\"";
  AppendWith(out, value, ProseReplacement);
  out.push_back('"');
}

std::string HexColour(const theme::Rgb& c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (uint8_t v : {c.r, c.g, c.b}) {
    out.push_back(kHex[v >> 4]);
    out.push_back(kHex[v & 15]);
  }
  return out;
}

void AppendAttrs(std::string& out, const AttrList& attrs) {
  for (const auto& [name, value] : attrs) Attr(out, name, value);
}

// Kinds not named here, such as "rect" and "page", reach the rectangle at the end. The tag and
// attribute names are views of literals, so the result may outlive the element.
std::pair<std::string_view, AttrList> SvgShape(const Element& e) {
  auto [px, py] = e.Pos();
  auto [w, h] = e.Size();
  const std::string& k = e.kind;
  if (k == "pen") return {"path", {{"d", std::string(e.Get("d"))}}};
  if (k == "line" || k == "arrow") {
    auto [qx, qy] = e.Pos2();
    return {"line", {{"x1", Num(px)}, {"y1", Num(py)}, {"x2", Num(qx)}, {"y2", Num(qy)}}};
  }
  if (k == "text") {
    AttrList a = {{"x", Num(px)}, {"y", Num(py)}};
    if (double fs = e.Num("fs"); fs != 0) a.emplace_back("font-size", Num(fs));
    if (w > 0 && h > 0) a.emplace_back("data-v-box", PackPos(w, h));
    return {"text", std::move(a)};
  }
  if (k == "image") {
    // The "none" stretches the picture to fill the box; SVG's default would keep its proportions
    // and leave bands.
    return {"image",
            {{"x", Num(px)},
             {"y", Num(py)},
             {"width", Num(std::abs(w))},
             {"height", Num(std::abs(h))},
             {"href", std::string(e.Get("src"))},
             {"preserveAspectRatio", "none"}}};
  }
  if (k == "ellipse") {
    // Half of a size in hundredths needs thousandths: rounded to hundredths again, a width of
    // 2.09 would be written as a radius of 1.05 and read back as 2.1, growing at every save.
    auto half = [](double v) { return RoundedNum(v, 3); };
    // The signed half keeps the centre right for a negative size, while the radii take the
    // absolute value: with px 10 and w -4, cx is 8 and rx is 2.
    return {"ellipse",
            {{"cx", half(px + w * 0.5)},
             {"cy", half(py + h * 0.5)},
             {"rx", half(std::abs(w * 0.5))},
             {"ry", half(std::abs(h * 0.5))}}};
  }
  if (k == "highlight") {
    std::string_view mk = e.Get("mk");
    std::string_view style = (mk == "st" || mk == "ul") ? mk : "hl";
    return {"path", {{"d", MarkPath(Quads(e), style)}}};
  }
  AttrList a = {{"x", Num(px)}, {"y", Num(py)}, {"width", Num(w)}, {"height", Num(h)}};
  if (double r = e.Num("r"); r != 0) a.emplace_back("rx", Num(r));
  return {"rect", std::move(a)};
}

AttrList PaintAttrs(const Element& e) {
  AttrList a;
  std::string fill(e.Get("fill"));
  if (fill.empty()) {
    if (e.kind == "image" || e.kind == "page") return a;
    // SVG fills a shape with black when no fill is given, so an unfilled one has to say "none".
    fill = e.kind == "text" ? "#000000" : "none";
  }
  a.emplace_back("fill", std::move(fill));
  if (std::string_view stroke = e.Get("stroke"); !stroke.empty()) {
    a.emplace_back("stroke", std::string(stroke));
    if (double sw = e.Num("sw"); sw != 0) a.emplace_back("stroke-width", Num(sw));
    if (e.kind == "pen" || e.kind == "line" || e.kind == "arrow") {
      a.emplace_back("stroke-linecap", e.kind == "arrow" ? "butt" : "round");
      a.emplace_back("stroke-linejoin", "round");
    }
  }
  // May be empty; Attr then leaves the attribute out when the list is written.
  a.emplace_back("opacity", std::string(e.Get("o")));
  if (std::string_view blend = e.Get("blend"); !blend.empty()) {
    a.emplace_back("style", "mix-blend-mode:" + std::string(blend));
  }
  return a;
}

// SVG applies a transform list from right to left, so the stretch about the element's position
// acts first, then the flip about its centre, then the rotation about that centre. Reordering the
// add calls would change where a stretched and rotated element lands.
std::string TransformOf(const Element& e) {
  std::string out;
  auto add = [&out](const std::string& part) {
    if (!out.empty()) out.push_back(' ');
    out += part;
  };
  auto [cx, cy] = Center(e);
  if (double rot = e.Num("rot"); rot != 0) {
    add("rotate(" + Num(rot) + " " + Num(cx) + " " + Num(cy) + ")");
  }
  if (Factors f = FlipOf(e); f.applies) add(Translate(cx, cy, f.x, f.y));
  if (Factors s = StretchOf(e); s.applies) {
    auto [px, py] = e.Pos();
    add(Translate(px, py, s.x, s.y));
  }
  return out;
}

}  // namespace tavry::canvas::internal
