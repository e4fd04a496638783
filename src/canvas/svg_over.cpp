// Laying a board's new text over the foreign file it replaces.
#include "canvas/svg_over.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/trim_space.h"
#include "canvas/bounds.h"
#include "canvas/internal/number.h"
#include "canvas/internal/svg_write.h"
#include "canvas/svg.h"
#include "canvas/xml_reader.h"

namespace tavry::canvas {
namespace {

// Reads no further than the first start tag. Gives nullopt when that tag is not svg, or when the
// reader fails or ends before it; the tag's prefix is not looked at.
std::optional<std::vector<XmlAttr>> RootAttrs(std::string_view text) {
  XmlReader r(text);
  XmlToken tok;
  while (r.Next(&tok).ok() && tok.kind != XmlToken::kEof) {
    if (tok.kind == XmlToken::kStart) {
      if (tok.name.local != "svg") return std::nullopt;
      return std::move(tok.attrs);
    }
  }
  return std::nullopt;
}

// Searches from the end, so the last of repeated attributes wins. The pointer leads into `attrs`
// and lasts only as long as it does.
const std::string* AttrOf(const std::vector<XmlAttr>& attrs, std::string_view local) {
  for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
    if (it->name.local == local && it->name.prefix.empty()) return &it->value;
  }
  return nullptr;
}

// Takes four numbers parted by spaces or commas: "0,0 100 50" gives {0, 0, 100, 50}. A fifth
// value, or a width or height that is not above zero, gives nullopt.
std::optional<Frame> ReadBox(const std::string* value) {
  if (value == nullptr) return std::nullopt;
  std::string spaced(*value);
  std::replace(spaced.begin(), spaced.end(), ',', ' ');
  double n[4];
  std::string_view rest = spaced;
  for (double& x : n) {
    rest = base::TrimSpace(rest);
    // At the last number find_first_of returns npos, which min brings down to the length left.
    const size_t cut = std::min(rest.find_first_of(" \t\r\n"), rest.size());
    auto number = internal::ParseNumber(rest.substr(0, cut));
    if (!number) return std::nullopt;
    x = *number;
    rest.remove_prefix(cut);
  }
  if (!base::TrimSpace(rest).empty() || !(n[2] > 0) || !(n[3] > 0)) return std::nullopt;
  return Frame{n[0], n[1], n[2], n[3]};
}

bool Holds(const Frame& outer, const Frame& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// The smallest frame around both: {0, 0, 10, 10} and {5, -5, 10, 10} give {0, -5, 15, 15}.
Frame Union(const Frame& a, const Frame& b) {
  const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// The root's start tag as `before` has it, its view box grown to hold `drawn` (the new drawing's
// frame as the writer draws it) when neither it nor the frame of the drawing `before` held
// (`had`) does; nothing when the box to grow cannot be found in the tag.
std::optional<std::string> RootTag(std::string_view tag, const std::vector<XmlAttr>& attrs,
                                   const Frame& had, const Frame& drawn) {
  std::optional<Frame> box = ReadBox(AttrOf(attrs, "viewBox"));
  // A drawing that already ran past its view box does not make the box grow, as long as the new
  // one stays within the union of the two.
  if (!box || Holds(Union(*box, had), drawn)) return std::string(tag);
  // A box of 0 0 100 100 and a drawing at {-10, 0, 50, 50} give -10 0 110 100.
  const Frame grown = Union(*box, drawn);
  for (size_t at = tag.find("viewBox"); at != std::string_view::npos;
       at = tag.find("viewBox", at + 1)) {
    // The name must follow a space, which passes over names that merely end in viewBox, such as
    // data-viewBox.
    if (at == 0 || !base::IsSpace(tag[at - 1])) continue;
    size_t eq = at + 7;
    while (eq < tag.size() && base::IsSpace(tag[eq])) ++eq;
    if (eq >= tag.size() || tag[eq] != '=') continue;
    size_t quote = eq + 1;
    while (quote < tag.size() && base::IsSpace(tag[quote])) ++quote;
    if (quote >= tag.size() || (tag[quote] != '"' && tag[quote] != '\'')) continue;
    const size_t close = tag.find(tag[quote], quote + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // Only the text between the quotes is replaced; the rest of the tag keeps its bytes, quote
    // style included.
    std::string out(tag.substr(0, quote + 1));
    out += Num(grown.x) + " " + Num(grown.y) + " " + Num(grown.w) + " " + Num(grown.h);
    out += tag.substr(close);
    return out;
  }
  return std::nullopt;
}

// The line `e` would have if its z were `z`, so that a difference in z alone does not count as a
// change.
std::string LineAt(const Element& e, const std::string& z) {
  Element placed = e;
  placed.z = z;
  std::string line;
  internal::MarshalElement(line, placed, nullptr);
  return line;
}

std::string_view SpanOf(std::string_view text, const SourceSpan& s) {
  return text.substr(s.begin, s.end - s.begin);
}

bool AllSpace(std::string_view s) { return base::TrimSpace(s).empty(); }

// The indentation of the first element of `before`: what new elements are written with.
std::string_view IndentOf(std::string_view before, const Board& old) {
  if (old.spans.empty()) return "";
  std::string_view head = before.substr(0, old.spans.front().begin);
  const size_t lf = head.rfind('\n');
  std::string_view indent = lf == std::string_view::npos ? "" : head.substr(lf + 1);
  return AllSpace(indent) ? indent : "";
}

// Merges the two texts in one forward pass over `before`. cursor_ and next_ only advance and Lay
// moves the result out, so one object serves one call of Lay. It holds views and references, so
// both texts and both boards must outlive it.
class Layering {
 public:
  Layering(std::string_view before, const Board& old, std::string_view written, const Board& now)
      : before_(before), old_(old), written_(written), now_(now), cursor_(old.root.end) {
    // Indexes go in ascending, which the binary search in Find needs; an id that occurs twice
    // keeps both places.
    for (size_t i = 0; i < old.elements.size(); ++i) at_[old.elements[i].id].push_back(i);
  }

  // With a, b, c before and a, c, d now, a is copied, b is dropped when c is found, c is copied,
  // and d goes on a line of its own ahead of what followed c.
  std::string Lay(std::string root_tag) {
    out_ = std::string(before_.substr(0, old_.root.begin)) + root_tag;
    const std::string_view indent = IndentOf(before_, old_);
    for (size_t j = 0; j < now_.elements.size(); ++j) {
      const Element& e = now_.elements[j];
      const std::string_view text = SpanOf(written_, now_.spans[j]);
      if (std::optional<size_t> i = Find(e.id)) {
        DropUpTo(*i);
        out_ += before_.substr(cursor_, old_.spans[*i].begin - cursor_);
        // The line feed is added because MarshalElement ends its line with one, while the span's
        // text is compared without it otherwise.
        std::string line(text);
        line += '\n';
        const bool same = LineAt(old_.elements[*i], e.z) == line;
        // An unchanged element keeps the bytes it had in `before`, with their own formatting; a
        // changed one takes the new text.
        out_ += same ? SpanOf(before_, old_.spans[*i]) : text;
        cursor_ = old_.spans[*i].end;
        next_ = *i + 1;
        continue;
      }
      if (out_.empty() || out_.back() != '\n') out_ += '\n';
      out_ += indent;
      out_ += text;
    }
    DropUpTo(old_.elements.size());
    out_ += before_.substr(cursor_);
    return std::move(out_);
  }

 private:
  // The first element of `before` of this id not yet passed.
  std::optional<size_t> Find(const std::string& id) const {
    auto it = at_.find(id);
    if (it == at_.end()) return std::nullopt;
    // Places before next_ are already copied or dropped. If a, b becomes b, a, then b matches and
    // drops a, and a finds no place left and is written as new.
    auto i = std::lower_bound(it->second.begin(), it->second.end(), next_);
    if (i == it->second.end()) return std::nullopt;
    return *i;
  }

  // Leaves out the elements of `before` up to `end`; what stood between them stays unless it is
  // only space.
  void DropUpTo(size_t end) {
    for (; next_ < end; ++next_) {
      std::string_view gap = before_.substr(cursor_, old_.spans[next_].begin - cursor_);
      if (!AllSpace(gap)) out_ += gap;
      cursor_ = old_.spans[next_].end;
    }
  }

  std::string_view before_;
  const Board& old_;
  std::string_view written_;
  const Board& now_;
  absl::flat_hash_map<std::string_view, std::vector<size_t>> at_;
  std::string out_;
  // Offset in before_ of the first byte neither copied nor dropped yet; it starts after the root's
  // start tag, which Lay writes itself.
  size_t cursor_;
  size_t next_ = 0;
};

// Order counts, and boards of different length are not the same.
bool SameIds(const Board& a, const Board& b) {
  return std::equal(a.elements.begin(), a.elements.end(), b.elements.begin(), b.elements.end(),
                    [](const Element& x, const Element& y) { return x.id == y.id; });
}

}  // namespace

bool IsForeignBoard(std::string_view text) {
  std::optional<std::vector<XmlAttr>> attrs = RootAttrs(text);
  return attrs && AttrOf(*attrs, "data-v") == nullptr;
}

// Keeps as much of `before` as it can, and falls back to `written` whenever a step cannot be
// carried out.
std::string WrittenOver(std::string_view before, std::string written) {
  std::optional<std::vector<XmlAttr>> attrs = RootAttrs(before);
  if (!attrs || AttrOf(*attrs, "data-v") != nullptr) return written;
  base::Result<Board> old = Parse(before);
  base::Result<Board> now = Parse(written);
  // The documents must be equal because the header of `before` is kept, with no more than its view
  // box altered.
  if (!old.ok() || !now.ok() || old->doc != now->doc || old->root.end == 0) return written;
  std::optional<std::vector<XmlAttr>> written_attrs = RootAttrs(written);
  std::optional<Frame> drawn =
      written_attrs ? ReadBox(AttrOf(*written_attrs, "viewBox")) : std::nullopt;
  std::optional<std::string> root =
      drawn ? RootTag(SpanOf(before, old->root), *attrs, ViewBox(Live(old->elements)), *drawn)
            : std::nullopt;
  if (!root) return written;
  std::string laid = Layering(before, *old, written, *now).Lay(*std::move(root));
  // The merged text is read back before it is returned: it must give the same document and the
  // same ids in the same order as `written`.
  base::Result<Board> again = Parse(laid);
  if (!again.ok() || again->doc != now->doc || !SameIds(*again, *now)) return written;
  return laid;
}

}  // namespace tavry::canvas
