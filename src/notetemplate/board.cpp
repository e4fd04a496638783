/*
 * Makes a new board's text from a template's: Board parses it, refuses imported documents, has
 * Elements copy the live elements with their tokens filled, and marshals the copies under the
 * retitled header. CopyElements does the copying for both uses, with or without an Expander, and
 * relies on Remap for references and on Respell, through RelPath, for picture sources. The input
 * elements are never changed.
 */
#include "notetemplate/board.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "canvas/svg.h"

namespace tavry::notetemplate {
namespace {

using canvas::Element;

// The parts are views into `p`, which must outlive them. The vault's top gives no parts, so
// RelPath counts no folder for it.
std::vector<std::string_view> PathParts(std::string_view p) {
  std::vector<std::string_view> parts;
  if (p.empty() || p == ".") return parts;
  size_t start = 0;
  while (true) {
    const size_t slash = p.find('/', start);
    // Without a further slash the count is npos minus start, which substr clamps to the end of
    // `p`.
    parts.push_back(p.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// A reference to another element: its id, then optionally ":" and a suffix (an arrow's end
// names the side it is attached to). A colon in first place is part of the id.
void Remap(Element& copy, std::string_view key, const std::map<std::string, std::string>& ids) {
  const std::string value(copy.Get(key));
  if (value.empty()) return;
  const size_t colon = value.rfind(':');
  // Only the last colon separates the suffix: "a::x" is looked up as "a:", not as "a". For ":a"
  // the cut is the full length, so the whole value is looked up.
  const size_t cut = colon == std::string::npos || colon == 0 ? value.size() : colon;
  const auto it = ids.find(value.substr(0, cut));
  if (it != ids.end()) copy.props[std::string(key)] = it->second + value.substr(cut);
}

}  // namespace

std::string RelPath(std::string_view folder, std::string_view file) {
  const std::vector<std::string_view> from = PathParts(folder);
  const std::vector<std::string_view> to = PathParts(file);
  // The last part of `to` is the file itself and never counts as a shared folder: RelPath("a",
  // "a") keeps common at 0 and gives "../a".
  size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string out;
  for (size_t i = common; i < from.size(); ++i) out += out.empty() ? ".." : "/..";
  for (size_t i = common; i < to.size(); ++i) {
    if (!out.empty()) out += '/';
    out += to[i];
  }
  return out;
}

std::string Respell(std::string_view src, std::string_view from, std::string_view to) {
  if (from.empty() || to.empty() || src.starts_with('/') ||
      src.find(':') != std::string_view::npos) {
    return std::string(src);
  }
  // Resolved against the old folder first: "../x/a.png" in "A/B/t.svg" becomes "A/x/a.png", which
  // for a copy at "A/c.svg" is "x/a.png".
  const std::string resolved = base::JoinPath(base::DirPath(from), src);
  // A lone ".." leaves the vault as surely as one with more after it.
  if (resolved == ".." || resolved.starts_with("../")) return std::string(src);
  return RelPath(base::DirPath(to), resolved);
}

std::vector<Element> CopyElements(const std::vector<Element>& elements, const Expander& expand,
                                  std::string_view from, std::string_view to) {
  // Filled completely before any reference is rewritten, since an element may refer to one that
  // comes later in the list. If two live elements share an id, references go to the later copy.
  std::map<std::string, std::string> ids;
  std::vector<Element> copies;
  for (const Element& e : elements) {
    if (!e.Live()) continue;
    copies.push_back(e.Clone());
    copies.back().id = canvas::NewID();
    ids[e.id] = copies.back().id;
  }
  for (Element& copy : copies) {
    for (std::string_view key : {"from", "to", "anc"}) Remap(copy, key, ids);
    // An Expander made from nullptr is empty and calling it would throw, hence the test. Skipping
    // empty texts avoids adding a "tx" property to elements without one.
    if (expand && !copy.Get("tx").empty()) copy.props["tx"] = expand(copy.Get("tx"));
    if (!copy.Get("src").empty()) copy.props["src"] = Respell(copy.Get("src"), from, to);
  }
  return copies;
}

std::vector<Element> Elements(const std::vector<Element>& elements, const Context& context,
                              std::string_view from, std::string_view to) {
  // Capturing the context by reference is enough because the function is only called before
  // CopyElements returns.
  return CopyElements(
      elements, [&context](std::string_view text) { return Expand(text, context).text; }, from, to);
}

base::Result<std::string> Board(std::string_view tmpl, std::string_view title,
                                std::string_view from, std::string_view to,
                                const Context& context) {
  base::Result<canvas::Board> board = canvas::Parse(tmpl);
  if (!board.ok()) return board.error();
  if (board->doc.kind == "document") return ErrDocumentTemplate;
  // The caller's context is const, so the title is set in a copy.
  Context filled = context;
  filled.title = std::string(title);
  const std::vector<Element> copies = Elements(board->elements, filled, from, to);
  canvas::Doc doc = board->doc;
  doc.title = std::string(title);
  return canvas::Marshal(copies, doc);
}

}  // namespace tavry::notetemplate
