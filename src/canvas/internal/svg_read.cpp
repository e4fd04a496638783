/*
 * Turns SVG nodes into element properties, and nodes back into XML. ChildNodes cuts inner XML into
 * RawNodes, whose attributes ReadGeometry and ReadPaint then store in an Element. Their numbers
 * pass through NumAttr, where a missing or unreadable value becomes 0, so several branches treat 0
 * as absent. ChildNodes and DirectText hand XML errors to the caller, while TextContent ends early
 * with the text it has.
 */
#include "canvas/internal/svg_read.h"

#include <charconv>
#include <cmath>

#include "base/floats.h"
#include "base/trim_space.h"
#include "canvas/internal/number.h"
#include "canvas/internal/svg_write.h"
#include "canvas/tiles.h"

namespace tavry::canvas::internal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the float syntax at the start of `s`: sign, digits, point, digits, exponent.
size_t LeadingFloatLength(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  // A sign or a point alone is not a number.
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // The exponent counts only if a digit follows, so j looks ahead while i stays put: "2em" has
    // length 1, "2e3" has length 3.
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Numbers and pairs in their canonical text are what Set would store: they go in directly.
void SetNum(Element& e, std::string_view key, double v) {
  e.props.insert_or_assign(std::string(key), Num(v));
}

void SetPair(Element& e, std::string_view key, double x, double y) {
  e.props.insert_or_assign(std::string(key), PackPos(x, y));
}

}  // namespace

std::string_view RawNode::Attr(std::string_view local) const {
  for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
    if (it->name.local == local) return it->value;
  }
  return {};
}

base::Result<std::vector<RawNode>> ChildNodes(std::string_view inner) {
  std::vector<RawNode> out;
  XmlReader r(inner);
  XmlToken tok;
  while (true) {
    TAVRY_RETURN_IF_ERROR(r.Next(&tok));
    if (tok.kind == XmlToken::kEof) return out;
    if (tok.kind != XmlToken::kStart) continue;
    RawNode node{tok.name, std::move(tok.attrs), {}};
    // Taking the content whole here keeps nested elements out of the list, since the loop next
    // sees what follows the end tag.
    TAVRY_ASSIGN_OR_RETURN(node.inner, r.SkipElement());
    out.push_back(std::move(node));
  }
}

base::Result<std::string> DirectText(XmlReader& r) {
  // The start tag is already read, so this is the depth of the element's own text. Text deeper
  // down is left out, and the first end tag that drops below this depth is the element's own.
  size_t depth = r.depth();
  std::string text;
  XmlToken tok;
  while (true) {
    TAVRY_RETURN_IF_ERROR(r.Next(&tok));
    if (tok.kind == XmlToken::kText && r.depth() == depth) text += tok.text;
    if (tok.kind == XmlToken::kEnd && r.depth() < depth) return text;
  }
}

std::string TextContent(std::string_view inner) {
  std::string text;
  XmlReader r(inner);
  XmlToken tok;
  bool seen_tspan = false;
  while (r.Next(&tok).ok() && tok.kind != XmlToken::kEof) {
    if (tok.kind == XmlToken::kText) {
      text += tok.text;
    } else if (tok.kind == XmlToken::kStart && tok.name.local == "tspan") {
      // A "tspan" without "y" continues the line, yet it still counts as the first one, so a later
      // one with "y" starts a new line.
      if (seen_tspan && tok.Attr("y") != nullptr) text.push_back('\n');
      seen_tspan = true;
    }
  }
  return text;
}

double NumAttr(std::string_view value) {
  std::string_view t = base::TrimSpace(value);
  size_t n = LeadingFloatLength(t);
  if (n == 0) return 0;
  // Trailing units are ignored: "12px" gives 12.
  return ParseNumber(t.substr(0, n)).value_or(0);
}

std::optional<double> RotationOf(std::string_view transform) {
  size_t open = transform.find("rotate(");
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view rest = transform.substr(open + 7);
  size_t close = rest.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view t = base::TrimSpace(rest.substr(0, close));
  // Only the angle is taken; in "rotate(45 10 20)" the centre is dropped.
  size_t n = LeadingFloatLength(t);
  if (n == 0) return std::nullopt;
  return ParseNumber(t.substr(0, n));
}

void ReadGeometry(const RawNode& node, std::string_view kind, Element& e) {
  auto num = [&](std::string_view name) { return NumAttr(node.Attr(name)); };
  if (kind == "pen") {
    e.Set("d", node.Attr("d"));
  } else if (kind == "text") {
    SetPair(e, "p", num("x"), num("y"));
    // A missing or zero size leaves "fs" unset instead of storing "0".
    if (double fs = num("font-size"); fs != 0) SetNum(e, "fs", fs);
    std::string tx = TextContent(node.inner);
    e.Set("tx", tx);
    // The box is written only when it has an area; one without would not come back.
    if (std::string_view box = node.Attr("data-v-box"); !box.empty()) {
      auto [w, h] = ParsePair(box);
      if (w > 0 && h > 0) {
        e.Set("s", box);
        // Text that already has line breaks inside a box is also kept as the wrapped form.
        if (tx.find('\n') != std::string::npos) e.Set("wrap", tx);
      }
    }
  } else if (kind == "line" || kind == "arrow") {
    SetPair(e, "p", num("x1"), num("y1"));
    SetPair(e, "p2", num("x2"), num("y2"));
  } else if (kind == "image" || kind == "page") {
    // Pictures are drawn with the size's magnitude, and written so.
    SetPair(e, "p", num("x"), num("y"));
    SetPair(e, "s", std::abs(num("width")), std::abs(num("height")));
    if (kind == "image") {
      e.Set("src", node.Attr("href"));
    } else {
      // A page's single picture becomes a list of one tile, named by its reference and as tall as
      // the page.
      e.Set("tiles", PackTiles({Tile{std::string(node.Attr("href")), 0, std::abs(num("height"))}}));
    }
  } else if (kind == "ellipse") {
    double cx = num("cx"), cy = num("cy"), rx = std::abs(num("rx")), ry = std::abs(num("ry"));
    double r = std::abs(num("r"));
    // A circle has only "r", which serves as both radii; it is ignored once either "rx" or "ry" is
    // set.
    if (r != 0 && rx == 0 && ry == 0) rx = ry = r;
    // The centre becomes a corner and the radii a full size: cx 50 with rx 20 gives x 30 and width
    // 40.
    SetPair(e, "p", cx - rx, cy - ry);
    SetPair(e, "s", 2 * rx, 2 * ry);
  } else if (kind == "highlight") {
    // A highlight's file form is its path over its rectangles: it carries no box of its own.
    e.Set("p", "0,0");
    e.Set("s", "0,0");
  } else {
    SetPair(e, "p", num("x"), num("y"));
    SetPair(e, "s", num("width"), num("height"));
    if (double r = num("rx"); r != 0) SetNum(e, "r", r);
  }
  if (auto rot = RotationOf(node.Attr("transform"))) SetNum(e, "rot", *rot);
  // Pages and prose boxes draw a stretch or flip into their transform but never read one back.
  if (kind == "page" || kind == "prose") return;
  if (std::string_view st = node.Attr("data-v-stretch"); !st.empty()) e.Set("st", st);
  if (std::string_view fl = node.Attr("data-v-flip"); !fl.empty()) e.Set("fl", fl);
}

bool ReadPaint(const RawNode& node, Element& e) {
  // A node without "fill" passes "" to Set, which removes the property, while "none" leaves the
  // property untouched.
  if (std::string_view fill = node.Attr("fill"); fill != "none") e.Set("fill", fill);
  // This has to come before the width is read, because the check below asks the element for its
  // stroke.
  e.Set("stroke", node.Attr("stroke"));
  // A width without a stroke colour draws nothing and is never written back; kept, it would still
  // size an arrow's head, and the board would frame differently once written and read again.
  double sw = NumAttr(node.Attr("stroke-width"));
  if (sw != 0 && !e.Get("stroke").empty()) e.Set("sw", Num(sw));
  e.Set("o", node.Attr("opacity"));
  std::string_view style = base::TrimSpace(node.Attr("style"));
  if (style.ends_with(';')) style.remove_suffix(1);
  constexpr std::string_view kBlend = "mix-blend-mode:";
  if (!style.starts_with(kBlend)) return false;
  std::string_view blend = base::TrimSpace(style.substr(kBlend.size()));
  // Only a lone blend declaration is accepted: "mix-blend-mode: multiply;" gives "multiply", but a
  // second declaration after it makes the result false and sets no blend.
  if (blend.find_first_of(";:") != std::string_view::npos) return false;
  e.Set("blend", blend);
  return true;
}

int64_t ParseDel(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Trailing characters and values outside 64 bits both end up as 0.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

std::string Reserialize(const RawNode& node) {
  std::string out = "<";
  out += node.name.local;
  for (const XmlAttr& a : node.attrs) {
    out.push_back(' ');
    out += a.name.full;
    out += "=\"";
    AppendAttrValue(out, a.value);
    out.push_back('"');
  }
  // Content of white space alone is dropped, so "<g> </g>" comes back as "<g/>".
  if (base::TrimSpace(node.inner).empty()) {
    out += "/>";
    return out;
  }
  out.push_back('>');
  // The inner text is still XML as it was read, so escaping it again would change it.
  out += node.inner;
  out += "</";
  out += node.name.local;
  out.push_back('>');
  return out;
}

}  // namespace tavry::canvas::internal
