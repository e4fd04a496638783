// Reading a board file.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>

#include "base/trim_space.h"
#include "canvas/internal/data_attrs.h"
#include "canvas/internal/namespaces.h"
#include "canvas/internal/prose_svg.h"
#include "canvas/internal/svg_read.h"
#include "canvas/order_key.h"
#include "canvas/svg.h"
#include "canvas/tiles.h"

namespace tavry::canvas {
namespace {

using internal::NumAttr;
using internal::RawNode;

bool ConsumedByAll(std::string_view name) {
  static constexpr std::string_view kPaint[] = {"fill",         "stroke",         "opacity",
                                                "stroke-width", "stroke-linecap", "stroke-linejoin",
                                                "transform",    "marker-end"};
  static constexpr std::string_view kData[] = {
      "id",  "kind",   "z",      "del",  "link", "from",  "to",  "page",    "index", "rung",
      "ocr", "locked", "anchor", "span", "mark", "quads", "box", "stretch", "flip"};
  constexpr std::string_view kDataPrefix = "data-v-";
  if (name.starts_with(kDataPrefix)) {
    name.remove_prefix(kDataPrefix.size());
    return std::find(std::begin(kData), std::end(kData), name) != std::end(kData);
  }
  return std::find(std::begin(kPaint), std::end(kPaint), name) != std::end(kPaint);
}

bool Consumed(std::string_view kind, std::string_view name) {
  if (ConsumedByAll(name)) return true;
  auto in = [name](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (kind == "pen" || kind == "highlight") return name == "d";
  if (kind == "line" || kind == "arrow") return in({"x1", "y1", "x2", "y2"});
  if (kind == "page" || kind == "image") {
    return in({"x", "y", "width", "height", "href", "preserveAspectRatio"});
  }
  if (kind == "text") return in({"x", "y", "font-size"});
  if (kind == "ellipse") return in({"cx", "cy", "rx", "ry", "r"});
  return in({"x", "y", "width", "height", "rx"});
}

std::string_view KindOfTag(std::string_view tag, const RawNode& node) {
  if (tag == "rect") return "rect";
  if (tag == "text") return "text";
  if (tag == "line") return node.Attr("marker-end").empty() ? "line" : "arrow";
  if (tag == "path") return "pen";
  if (tag == "image") return "image";
  if (tag == "circle" || tag == "ellipse") return "ellipse";
  return "raw";
}

Element RawElement(const RawNode& node) {
  Element e;
  e.props.emplace("raw", internal::Reserialize(node));
  e.id = RawID(e.props["raw"]);
  e.kind = "raw";
  return e;
}

// id, z and deletion time of a shape or group.
Element Started(const RawNode& node, std::string_view kind) {
  Element e;
  e.id = std::string(node.Attr("data-v-id"));
  if (e.id.empty()) e.id = NewID();
  e.kind = std::string(kind);
  e.z = std::string(node.Attr("data-v-z"));
  if (std::string_view del = node.Attr("data-v-del"); !del.empty()) e.del = internal::ParseDel(del);
  return e;
}

void SetDataProps(const RawNode& node, size_t count, Element& e) {
  for (size_t i = 0; i < count; ++i)
    e.Set(internal::kDataAttrs[i].second, node.Attr(internal::kDataAttrs[i].first));
}

// Every attribute the kind does not consume, as an "x:" property, in document order.
// Each attribute is set in turn, so a later one of the same name wins, as in a lookup by name,
// without a lookup per attribute.
void KeepUnknown(const RawNode& node, std::string_view kind, bool blend_read, Element& e) {
  for (const XmlAttr& a : node.attrs) {
    std::string_view name = a.name.local;
    if (Consumed(kind, name) || (blend_read && name == "style")) continue;
    std::string key = "x:";
    key += name;
    e.Set(key, a.value);
  }
}

std::optional<Element> ParsePage(const RawNode& group) {
  if (group.Attr("data-v-kind") != "page") return std::nullopt;
  auto children = internal::ChildNodes(group.inner);
  if (!children.ok() || children->empty()) return std::nullopt;
  std::vector<Tile> tiles;
  double height = 0;
  for (const RawNode& c : *children) {
    double h = NumAttr(c.Attr("height"));
    if (c.name.local != "image" || !(h > 0)) return std::nullopt;
    tiles.push_back(Tile{std::string(c.Attr("href")), height, h});
    height += h;
  }
  Element e = Started(group, "page");
  const RawNode& first = children->front();
  e.Set("p", PackPos(NumAttr(first.Attr("x")), NumAttr(first.Attr("y"))));
  e.Set("s", PackPos(NumAttr(first.Attr("width")), height));
  e.Set("tiles", PackTiles(tiles));
  for (std::string_view name : {"data-v-link", "data-v-page", "data-v-index", "data-v-rung",
                                "data-v-ocr", "data-v-locked"}) {
    auto it = std::find_if(std::begin(internal::kDataAttrs), std::end(internal::kDataAttrs),
                           [name](const auto& p) { return p.first == name; });
    e.Set(it->second, group.Attr(name));
  }
  if (auto rot = internal::RotationOf(group.Attr("transform"))) e.Set("rot", Num(*rot));
  KeepUnknown(group, "page", false, e);
  return e;
}

base::Result<Element> ParseLabeled(const RawNode& group) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<RawNode> children, internal::ChildNodes(group.inner));
  const RawNode* label = nullptr;
  const RawNode* shape = nullptr;
  for (const RawNode& c : children) {
    if (label == nullptr && c.name.local == "text") {
      label = &c;
    } else if (c.Attr("data-v-deco").empty() && shape == nullptr) {
      shape = &c;
    }
  }
  if (shape == nullptr) return RawElement(group);
  std::string_view kind = group.Attr("data-v-kind");
  if (kind.empty()) kind = KindOfTag(shape->name.local, *shape);
  if (kind == "raw") return RawElement(group);
  Element e = Started(group, kind);
  SetDataProps(group, internal::kGroupDataAttrs, e);
  internal::ReadGeometry(*shape, kind, e);
  internal::ReadPaint(*shape, e);
  e.props.erase("rot");
  e.props.erase("st");
  e.props.erase("fl");
  if (auto rot = internal::RotationOf(group.Attr("transform"))) e.Set("rot", Num(*rot));
  if (kind != "page" && kind != "prose") {
    e.Set("st", group.Attr("data-v-stretch"));
    e.Set("fl", group.Attr("data-v-flip"));
  }
  if (label != nullptr) {
    std::string tx = internal::TextContent(label->inner);
    e.Set("tx", tx);
    if (tx.find('\n') != std::string::npos) e.Set("wrap", tx);
    if (double fs = NumAttr(label->Attr("font-size")); fs != 0) e.Set("fs", Num(fs));
    e.Set("tf", label->Attr("fill"));
  }
  return e;
}

base::Result<Element> ParseElement(const RawNode& node) {
  std::string_view tag = node.name.local;
  if (tag == "g" && (!node.Attr("data-v-id").empty() || !node.Attr("data-v-kind").empty())) {
    if (auto page = ParsePage(node)) return *std::move(page);
    if (auto prose = internal::ParseProse(node)) return *std::move(prose);
    return ParseLabeled(node);
  }
  std::string_view kind = node.Attr("data-v-kind");
  if (kind.empty()) kind = KindOfTag(tag, node);
  if (kind == "raw") return RawElement(node);
  Element e = Started(node, kind);
  SetDataProps(node, std::size(internal::kDataAttrs), e);
  internal::ReadGeometry(node, kind, e);
  bool blend = internal::ReadPaint(node, e);
  KeepUnknown(node, kind, blend, e);
  return e;
}

// The header's fields from the root's attributes; the namespace declarations into `declared`.
void ReadRoot(const XmlToken& root, Doc& doc, std::vector<XmlAttr>& declared) {
  bool have_kind = false, have_source = false;
  for (const XmlAttr& a : root.attrs) {
    std::string_view name = a.name.local;
    if (name == "data-v-doc") {
      if (!have_kind) doc.kind = a.value;
      have_kind = true;
    } else if (name == "data-v-source") {
      if (!have_source) doc.source = a.value;
      have_source = true;
    } else if (a.name.prefix == "xmlns") {
      declared.push_back(a);
    } else if (!internal::IsOwnRootAttr(name)) {
      doc.extra.insert_or_assign(std::string(name), a.value);
    }
  }
}

// The definitions without the arrow markers the writer makes, trimmed: every stretch from the
// writer's spelling of a marker start up to the next "</marker>". The text is built as it is
// scanned, so a marker start that only forms once a stretch is cut out is cut too, and reading the
// result again cuts nothing more.
std::string WithoutMarkers(std::string_view defs) {
  constexpr std::string_view kOpen = "<marker id=\"v-arrow-";
  constexpr std::string_view kClose = "</marker>";
  std::string out;
  out.reserve(defs.size());
  for (size_t i = 0; i < defs.size();) {
    out.push_back(defs[i++]);
    if (!std::string_view(out).ends_with(kOpen)) continue;
    size_t close = defs.find(kClose, i);
    if (close == std::string_view::npos) {
      out.append(defs.substr(i));
      break;
    }
    out.resize(out.size() - kOpen.size());
    i = close + kClose.size();
  }
  return std::string(base::TrimSpace(out));
}

// Runs of elements without keys up to this length get their keys one after another, each from
// the key before it; longer runs are split in halves instead. One after another, keys grow by a
// character every few elements, which over a long run (an imported drawing of many thousand
// shapes) would take memory quadratic in its length; halving keeps every key a few characters long.
constexpr size_t kMaxSequentialRun = 256;

// A key made between two others is at most one character longer than the longer of them, and
// copies the one below. Each element after an absurdly long key would get a copy of it, so a small
// file could claim far more memory than it holds: the keys made for one file may take at most
// this many bytes per byte of the file (and a fixed allowance).
constexpr size_t kKeyBytesPerFileByte = 16;
constexpr size_t kKeyBytesAllowance = size_t{1} << 20;

// Makes the keys within the budget, or fails without making them.
class KeyMaker {
 public:
  explicit KeyMaker(size_t text_size)
      : budget_(text_size * kKeyBytesPerFileByte + kKeyBytesAllowance) {}

  base::Result<std::string> Between(std::string_view low, std::string_view high) {
    // Kept elements sit between two of one key only where their own key was that key: they keep
    // it, and their ids order them as before.
    if (!low.empty() && low == high) return std::string(low);
    size_t most = std::max(low.size(), high.size()) + 1;
    if (most > budget_) return base::Error::New("canvas: parse svg: order keys too long");
    std::string key = canvas::Between(low, high);
    budget_ -= key.size();
    return key;
  }

 private:
  size_t budget_;
};

base::Result<void> AssignRunByHalves(std::vector<Element>& elements, size_t begin, size_t end,
                                     std::string low, std::string high, KeyMaker& keys) {
  struct Span {
    size_t begin, end;
    std::string low, high;
  };
  std::vector<Span> todo = {{begin, end, std::move(low), std::move(high)}};
  while (!todo.empty()) {
    Span s = std::move(todo.back());
    todo.pop_back();
    if (s.begin >= s.end) continue;
    size_t mid = s.begin + (s.end - s.begin) / 2;
    TAVRY_ASSIGN_OR_RETURN(elements[mid].z, keys.Between(s.low, s.high));
    todo.push_back({s.begin, mid, s.low, elements[mid].z});
    todo.push_back({mid + 1, s.end, elements[mid].z, std::move(s.high)});
  }
  return base::Ok();
}

// A key as Between makes them: digits and lower-case letters, not ending in "0". Between gives
// keys that sort between two such keys; a key read from a file that is not one (a stray
// character, a trailing "0") would place the elements given keys beside it out of order.
bool IsOrderKey(std::string_view z) {
  if (z.empty() || z.back() == '0') return false;
  return std::all_of(z.begin(), z.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Each element without a key gets one between the key before it (as assigned) and the next key
// after it. Prose boxes are written after every other element whatever their keys, so the key
// after a run is the next one that is not a prose box's.
base::Result<void> AssignMissingZ(std::vector<Element>& elements, KeyMaker& keys) {
  for (Element& e : elements) {
    if (!IsOrderKey(e.z)) e.z.clear();
  }
  for (size_t i = 0; i < elements.size();) {
    if (!elements[i].z.empty()) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < elements.size() && elements[end].z.empty()) ++end;
    size_t next = end;
    while (next < elements.size() && (elements[next].z.empty() || elements[next].kind == "prose")) {
      ++next;
    }
    std::string low = i > 0 ? elements[i - 1].z : "";
    std::string high = next < elements.size() ? elements[next].z : "";
    if (end - i > kMaxSequentialRun) {
      TAVRY_RETURN_IF_ERROR(
          AssignRunByHalves(elements, i, end, std::move(low), std::move(high), keys));
    } else {
      for (size_t k = i; k < end; ++k) {
        std::string_view below =
            k > 0 ? std::string_view(elements[k - 1].z) : std::string_view(low);
        TAVRY_ASSIGN_OR_RETURN(elements[k].z, keys.Between(below, high));
      }
    }
    i = end;
  }
  return base::Ok();
}

// Reads the rest of the element `r` just started, adding the prefixes of the names inside it to
// `used` when given.
base::Result<std::string_view> SkipGathering(XmlReader& r, XmlPrefixes* used) {
  r.GatherPrefixes(used);
  base::Result<std::string_view> inner = r.SkipElement();
  r.GatherPrefixes(nullptr);
  return inner;
}

}  // namespace

base::Result<Board> Parse(std::string_view text) {
  Board board;
  XmlReader r(text);
  XmlToken tok;
  // The root's namespace declarations, and the prefixes that the kept XML and the definitions
  // use, gathered as they are read (only once the root declares any): those nothing uses are
  // dropped.
  std::vector<XmlAttr> declared;
  XmlPrefixes kept_uses, defs_uses, element_uses;
  auto gathering = [&declared](XmlPrefixes& p) { return declared.empty() ? nullptr : &p; };
  bool in_root = false;
  // How many shapes without an id of each source text came before, for their ids.
  absl::flat_hash_map<std::string_view, size_t> ranks;
  board.root_end = text.size();
  while (true) {
    if (auto st = r.Next(&tok); !st.ok())
      return base::Error::Wrap("canvas: parse svg: ", st.error());
    if (tok.kind == XmlToken::kEof) break;
    if (tok.kind == XmlToken::kEnd && in_root && r.depth() == 0 && tok.name.local == "svg" &&
        board.root_end == text.size()) {
      board.root_end = tok.begin;
    }
    if (tok.kind != XmlToken::kStart) continue;
    std::string_view tag = tok.name.local;
    if (!in_root) {
      if (tag == "svg") {
        in_root = true;
        board.root = {tok.begin, tok.end};
        ReadRoot(tok, board.doc, declared);
      }
      continue;
    }
    if (tag == "defs") {
      // Only the last definitions block is kept, so only its prefixes count.
      defs_uses.Clear();
      TAVRY_ASSIGN_OR_RETURN(std::string_view inner, SkipGathering(r, gathering(defs_uses)));
      board.doc.defs = WithoutMarkers(inner);
    } else if (tag == "title") {
      TAVRY_ASSIGN_OR_RETURN(std::string title, internal::DirectText(r));
      if (board.doc.title.empty()) board.doc.title = std::string(base::TrimSpace(title));
    } else if (tag == "rect" && tok.Attr("data-v-paper") != nullptr &&
               !tok.Attr("data-v-paper")->empty()) {
      TAVRY_RETURN_IF_ERROR(r.SkipElement());
    } else {
      const size_t begin = tok.begin;
      RawNode node{tok.name, std::move(tok.attrs), {}};
      element_uses.Clear();
      TAVRY_ASSIGN_OR_RETURN(node.inner, SkipGathering(r, gathering(element_uses)));
      TAVRY_ASSIGN_OR_RETURN(Element e, ParseElement(node));
      const std::string_view source = text.substr(begin, r.offset() - begin);
      if (e.kind != "raw" && node.Attr("data-v-id").empty()) {
        e.id = ContentID(source, ranks[source]++);
      }
      board.spans.push_back({begin, r.offset()});
      // A kept element is written under its local name, with its attributes as they came.
      if (e.kind == "raw" && !declared.empty()) {
        for (const XmlAttr& a : node.attrs) kept_uses.Add(a.name.prefix);
        kept_uses.Add(element_uses);
      }
      board.elements.push_back(std::move(e));
    }
  }
  KeyMaker keys(text.size());
  TAVRY_RETURN_IF_ERROR(AssignMissingZ(board.elements, keys));
  kept_uses.Add(defs_uses);
  internal::KeepUsedDeclarations(declared, kept_uses, board.doc.extra);
  return board;
}

}  // namespace tavry::canvas
