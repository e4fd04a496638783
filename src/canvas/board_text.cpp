/*
 * Turns a board into plain search text, and can pick out its title or recognise its opening tag
 * without reading the whole board. IndexText parses the file and passes the result to IndexTextOf,
 * which also serves a board already in memory. ExtractTitle walks the XML only as far as it must,
 * and IsWhiteboard compares characters without an XML reader.
 */
#include "canvas/board_text.h"

#include "base/trim_space.h"
#include "canvas/internal/svg_read.h"
#include "canvas/links.h"
#include "canvas/live_order.h"
#include "canvas/svg.h"
#include "canvas/xml_reader.h"

namespace tavry::canvas {
namespace {

bool HasIndexedText(std::string_view kind) {
  return kind == "text" || kind == "prose" || kind == "rect" || kind == "ellipse";
}

// `s` without leading blanks, tabs, line ends and byte-order marks.
std::string_view SkipBlankAndMarks(std::string_view s) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (!s.empty()) {
    if (s[0] == ' ' || s[0] == '\t' || s[0] == '\r' || s[0] == '\n') {
      s.remove_prefix(1);
    } else if (s.starts_with(kBom)) {
      s.remove_prefix(kBom.size());
    } else {
      break;
    }
  }
  return s;
}

}  // namespace

std::string IndexTextOf(const std::vector<Element>& elements, const Doc& doc) {
  std::string out;
  if (!doc.title.empty()) {
    out += doc.title;
    out.push_back('\n');
  }
  for (const Element* live : LiveOrder(elements)) {
    const Element& e = *live;
    if (std::string_view tx = e.Get("tx"); !tx.empty() && HasIndexedText(e.kind)) {
      out += tx;
      out.push_back('\n');
    }
    if (std::string_view link = e.Get("link"); !link.empty() && !IsExternal(link)) {
      out += "[[";
      out += link;
      out += "]]\n";
    }
  }
  return out;
}

std::string IndexText(std::string_view text) {
  auto board = Parse(text);
  if (!board.ok()) return "";
  return IndexTextOf(board->elements, board->doc);
}

std::string ExtractTitle(std::string_view text) {
  XmlReader r(text);
  XmlToken tok;
  do {
    if (!r.Next(&tok).ok() || tok.kind == XmlToken::kEof) return "";
  } while (tok.kind != XmlToken::kStart);
  if (tok.name.local != "svg") return "";
  size_t child_depth = r.depth() + 1;
  while (r.Next(&tok).ok() && tok.kind != XmlToken::kEof) {
    // The root's end tag brings the depth below the root's own, so a title that follows it does
    // not count.
    if (tok.kind == XmlToken::kEnd && r.depth() < child_depth - 1) return "";
    if (tok.kind != XmlToken::kStart) continue;
    if (tok.name.local == "title") {
      auto title = internal::DirectText(r);
      return title.ok() ? std::string(base::TrimSpace(*title)) : "";
    }
    // Skipping the child with all its content keeps nested titles out: a start tag this loop sees
    // belongs to a direct child of the root.
    if (!r.SkipElement().ok()) return "";
  }
  return "";
}

bool IsWhiteboard(std::string_view text) {
  while (true) {
    text = SkipBlankAndMarks(text);
    std::string_view close;
    // The comment test must come before the plain "<!" test, or a ">" inside a comment would end
    // it early.
    if (text.starts_with("<?")) {
      close = "?>";
    } else if (text.starts_with("<!--")) {
      close = "-->";
    } else if (text.starts_with("<!")) {
      close = ">";
    } else {
      break;
    }
    // The search begins at the opening mark itself, so "<!-->" is a closed comment: "-->" is found
    // at 2 and 5 characters are removed.
    size_t end = text.find(close);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + close.size());
  }
  if (!text.starts_with("<svg")) return false;
  // Text that ends right after "<svg" has no fifth character to look at.
  if (text.size() == 4) return true;
  char c = text[4];
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

}  // namespace tavry::canvas
