// Writing a board file. One line per part: root, title, definitions, paper, each element, end.
#include <absl/strings/ascii.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "canvas/bounds.h"
#include "canvas/internal/data_attrs.h"
#include "canvas/internal/namespaces.h"
#include "canvas/internal/prose_svg.h"
#include "canvas/internal/svg_write.h"
#include "canvas/live_order.h"
#include "canvas/pages.h"
#include "canvas/svg.h"
#include "canvas/svg_lines.h"
#include "canvas/tiles.h"
#include "canvas/xml_reader.h"

namespace tavry::canvas {
namespace {

using internal::Attr;
using internal::MarshalElement;

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

using internal::kDataAttrs;

void DataAttr(std::string& out, const Element& e, std::string_view name) {
  for (const auto& [attr, key] : kDataAttrs) {
    if (attr == name) Attr(out, attr, e.Get(key));
  }
}

void Identity(std::string& out, const Element& e) {
  Attr(out, "data-v-id", e.id);
  Attr(out, "data-v-kind", e.kind);
  Attr(out, "data-v-z", e.z);
}

void Deleted(std::string& out, const Element& e) {
  if (e.del != 0) Attr(out, "data-v-del", std::to_string(e.del));
}

// Every "x:" property as an attribute under its own name; names XML cannot carry are left out.
// The prefixes of the names written go into `used`, when given.
void KeptAttrs(std::string& out, const Element& e, XmlPrefixes* used) {
  for (auto it = e.props.lower_bound("x:"); it != e.props.end() && it->first.starts_with("x:");
       ++it) {
    std::string_view name = std::string_view(it->first).substr(2);
    if (!IsXmlName(name) || it->second.empty()) continue;
    Attr(out, name, it->second);
    if (used != nullptr) used->AddPrefixOf(name);
  }
}

std::string ArrowMarkerID(std::string_view colour) {
  std::string id = "v-arrow-";
  for (char c : colour) {
    c = absl::ascii_tolower(c);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) id.push_back(c);
  }
  return id;
}

void ShapeTag(std::string& out, const Element& e) {
  auto [tag, geometry] = internal::SvgShape(e);
  out.push_back('<');
  out += tag;
  internal::AppendAttrs(out, geometry);
  internal::AppendAttrs(out, internal::PaintAttrs(e));
  out += "/>";
}

void MarshalLabel(std::string& out, const Element& e) {
  Frame box = LabelBox(e);
  double b = LabelBaseline(e);
  double f = FontSize(e);
  double lh = LineHeight(f);
  std::string cx = Num(box.x + box.w * 0.5);
  std::string_view tf = e.Get("tf");
  out += "<text";
  Attr(out, "x", cx);
  Attr(out, "y", Num(b));
  Attr(out, "font-size", Num(f));
  Attr(out, "fill", tf.empty() ? "#000000" : tf);
  Attr(out, "text-anchor", "middle");
  out.push_back('>');
  std::vector<std::string_view> lines = LabelLines(e);
  for (size_t i = 0; i < lines.size(); ++i) {
    out += "<tspan";
    Attr(out, "x", cx);
    Attr(out, "y", Num(b + static_cast<double>(i) * lh));
    out.push_back('>');
    internal::AppendEscaped(out, lines[i]);
    out += "</tspan>";
  }
  out += "</text>";
}

void MarshalLabeled(std::string& out, const Element& e) {
  out += "<g";
  Identity(out, e);
  for (std::string_view name : {"data-v-link", "data-v-from", "data-v-to", "data-v-locked"}) {
    DataAttr(out, e, name);
  }
  Deleted(out, e);
  if (Factors s = StretchOf(e); s.applies) Attr(out, "data-v-stretch", PackPos(s.x, s.y));
  if (Factors f = FlipOf(e); f.applies) Attr(out, "data-v-flip", PackPos(f.x, f.y));
  Attr(out, "transform", internal::TransformOf(e));
  out.push_back('>');
  ShapeTag(out, e);
  MarshalLabel(out, e);
  out += "</g>";
}

void MarshalPage(std::string& out, const Element& e, XmlPrefixes* used) {
  out += "<g";
  Identity(out, e);
  for (std::string_view name : {"data-v-link", "data-v-page", "data-v-index", "data-v-rung",
                                "data-v-ocr", "data-v-locked"}) {
    DataAttr(out, e, name);
  }
  Deleted(out, e);
  Attr(out, "transform", internal::TransformOf(e));
  KeptAttrs(out, e, used);
  std::vector<Tile> tiles = Tiles(e);
  out.push_back('>');
  auto [px, py] = e.Pos();
  std::string width = Num(std::abs(e.Size().first));
  for (const Tile& t : tiles) {
    out += "<image";
    Attr(out, "x", Num(px));
    Attr(out, "y", Num(py + t.y));
    Attr(out, "width", width);
    Attr(out, "height", Num(t.h));
    Attr(out, "href", t.src);
    Attr(out, "preserveAspectRatio", "none");
    out += "/>";
  }
  out += "</g>";
}

void MarshalText(std::string& out, const Element& e) {
  std::vector<std::string_view> lines = TextLines(e);
  if (lines.size() == 1) {
    internal::AppendEscaped(out, lines[0]);
    return;
  }
  auto [px, py] = e.Pos();
  double lh = LineHeight(FontSize(e));
  for (size_t i = 0; i < lines.size(); ++i) {
    out += "<tspan";
    Attr(out, "x", Num(px));
    Attr(out, "y", Num(py + static_cast<double>(i) * lh));
    out.push_back('>');
    internal::AppendEscaped(out, lines[i]);
    out += "</tspan>";
  }
}

void MarshalPlain(std::string& out, const Element& e, XmlPrefixes* used) {
  auto [tag, geometry] = internal::SvgShape(e);
  out.push_back('<');
  out += tag;
  Identity(out, e);
  for (const auto& [attr, key] : kDataAttrs) Attr(out, attr, e.Get(key));
  internal::AppendAttrs(out, geometry);
  internal::AppendAttrs(out, internal::PaintAttrs(e));
  if (Factors s = StretchOf(e); s.applies) Attr(out, "data-v-stretch", PackPos(s.x, s.y));
  if (Factors f = FlipOf(e); f.applies) Attr(out, "data-v-flip", PackPos(f.x, f.y));
  Attr(out, "transform", internal::TransformOf(e));
  if (std::string_view stroke = e.Get("stroke"); e.kind == "arrow" && !stroke.empty()) {
    Attr(out, "marker-end", "url(#" + ArrowMarkerID(stroke) + ")");
  }
  KeptAttrs(out, e, used);
  if (e.kind != "text") {
    out += "/>";
    return;
  }
  out.push_back('>');
  MarshalText(out, e);
  out += "</text>";
}

// Whether `name` can stand as an extra root attribute: an XML name that reads back as itself (no
// prefix, which the reader strips) and that the writer does not spell out already, since a
// repeated attribute makes the file malformed. The reader never keeps other names, but a header
// can also come from a stored document.
bool IsExtraName(std::string_view name) {
  return IsXmlName(name) && SplitXmlName(name).prefix.empty() && !internal::IsOwnRootAttr(name);
}

void MarshalDefs(std::string& out, const std::vector<const Element*>& elements, const Doc& doc,
                 XmlPrefixes* used) {
  std::set<std::string_view> colours;
  for (const Element* e : elements) {
    if (e->kind == "arrow" && !e->Get("stroke").empty()) colours.insert(e->Get("stroke"));
  }
  std::string_view defs = IsWellFormedContent(doc.defs, used) ? std::string_view(doc.defs) : "";
  if (colours.empty() && defs.empty()) return;
  out += "<defs>";
  // Colours that differ only in case or punctuation share a marker id, so they share the marker
  // of the first of them: one id never names two elements.
  std::set<std::string> ids;
  for (std::string_view c : colours) {
    std::string id = ArrowMarkerID(c);
    if (!ids.insert(id).second) continue;
    out += "<marker";
    for (auto [name, value] : {std::pair<std::string_view, std::string_view>{"id", id},
                               {"viewBox", "0 0 10 10"},
                               {"refX", "8"},
                               {"refY", "5"},
                               {"markerWidth", "6"},
                               {"markerHeight", "6"},
                               {"orient", "auto-start-reverse"}}) {
      Attr(out, name, value);
    }
    out += "><path d=\"M0,0 L10,5 L0,10 z\"";
    Attr(out, "fill", c);
    out += "/></marker>";
  }
  out += defs;
  out += "</defs>\n";
}

void AppendElement(std::string& out, const Element& e, XmlPrefixes* used, SvgLines* kept) {
  if (kept != nullptr && used == nullptr) {
    out += kept->LineOf(e);
  } else {
    MarshalElement(out, e, used);
  }
}

// The file for the elements pointed to (live, ordered and docked already); their lines from
// `kept` when given.
std::string MarshalDrawn(const std::vector<const Element*>& elements, double x, double y, double w,
                         double h, const Doc& doc, SvgLines* kept) {
  std::string out = "<svg";
  Attr(out, "xmlns", kSvgNamespace);
  // The declarations the file needs are known once it is written; they go here, beside the
  // default namespace. Boards without any pass over nothing for them.
  const size_t declarations_at = out.size();
  XmlPrefixes prefixes;
  XmlPrefixes* used = internal::HasDeclarations(doc.extra) ? &prefixes : nullptr;
  Attr(out, "viewBox", Num(x) + " " + Num(y) + " " + Num(w) + " " + Num(h));
  Attr(out, "width", Num(w));
  Attr(out, "height", Num(h));
  Attr(out, "data-v", "1");
  Attr(out, "data-v-doc", doc.kind);
  Attr(out, "data-v-source", doc.source);
  for (const auto& [name, value] : doc.extra) {
    if (IsExtraName(name)) Attr(out, name, value);
  }
  out += ">\n";
  if (!doc.title.empty()) {
    out += "<title>";
    internal::AppendEscaped(out, doc.title);
    out += "</title>\n";
  }
  MarshalDefs(out, elements, doc, used);
  out += "<rect";
  Attr(out, "data-v-paper", "1");
  Attr(out, "x", Num(x));
  Attr(out, "y", Num(y));
  Attr(out, "width", Num(w));
  Attr(out, "height", Num(h));
  Attr(out, "fill", "#ffffff");
  out += "/>\n";
  for (const Element* e : elements) {
    if (e->kind != "prose") AppendElement(out, *e, used, kept);
  }
  for (const Element* e : elements) {
    if (e->kind == "prose") AppendElement(out, *e, used, kept);
  }
  out += "</svg>\n";
  if (used != nullptr) {
    std::string declarations;
    internal::AppendUsedDeclarations(declarations, doc.extra, *used);
    out.insert(declarations_at, declarations);
  }
  return out;
}

std::vector<const Element*> Pointers(const std::vector<Element>& elements) {
  std::vector<const Element*> out;
  out.reserve(elements.size());
  for (const Element& e : elements) out.push_back(&e);
  return out;
}

// The file of the board: without a box to dock, its live elements are drawn where they stand,
// without a copy of each.
std::string MarshalBoard(const std::vector<Element>& elements, const Doc& doc, SvgLines* kept) {
  if (AnyDocked(elements)) {
    std::vector<Element> drawn = Live(elements);
    PlaceDockedInPlace(drawn);
    Frame box = ViewBox(drawn);
    return MarshalDrawn(Pointers(drawn), box.x, box.y, box.w, box.h, doc, nullptr);
  }
  std::vector<const Element*> drawn = LiveOrder(elements);
  Frame box = ViewBoxOf(drawn);
  return MarshalDrawn(drawn, box.x, box.y, box.w, box.h, doc, kept);
}

}  // namespace

namespace internal {

// A page without tiles takes the plain form, a shape carrying the page's data, since an empty page
// group would read back as kept XML and the page (with the boxes docked beside it) would be lost.
void MarshalElement(std::string& out, const Element& e, XmlPrefixes* used) {
  if (e.kind == "raw") {
    std::string_view raw = e.Get("raw");
    if (!IsWellFormedContent(raw, used)) return;
    out += raw;
  } else if (e.kind == "page" && !Tiles(e).empty()) {
    MarshalPage(out, e, used);
  } else if (e.kind == "prose") {
    out += internal::MarshalProse(e);
  } else if ((e.kind == "rect" || e.kind == "ellipse") &&
             (!e.Get("tx").empty() || !e.Get("wrap").empty())) {
    MarshalLabeled(out, e);
  } else {
    MarshalPlain(out, e, used);
  }
  out.push_back('\n');
}

}  // namespace internal

std::string MarshalLive(const std::vector<Element>& elements, double x, double y, double w,
                        double h, const Doc& doc) {
  return MarshalDrawn(Pointers(elements), x, y, w, h, doc, nullptr);
}

const std::string& SvgLines::LineOf(const Element& e) {
  auto [it, fresh] = by_id_.try_emplace(e.id);
  Kept& kept = it->second;
  if (fresh || kept.element != e) {
    kept.element = e;
    kept.line.clear();
    MarshalElement(kept.line, e, nullptr);
  }
  kept.used = true;
  return kept.line;
}

void SvgLines::DropUnused() {
  for (auto it = by_id_.begin(); it != by_id_.end();) {
    if (!it->second.used) {
      by_id_.erase(it++);
      continue;
    }
    it->second.used = false;
    ++it;
  }
}

std::string MarshalKept(const std::vector<Element>& elements, const Doc& doc, SvgLines& kept) {
  std::string out = MarshalBoard(elements, doc, &kept);
  kept.DropUnused();
  return out;
}

std::string Marshal(const std::vector<Element>& elements, const Doc& doc) {
  return MarshalBoard(elements, doc, nullptr);
}

}  // namespace tavry::canvas
