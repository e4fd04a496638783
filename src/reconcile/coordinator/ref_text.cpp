/*
 * Flattens a note into one searchable string: a text body passes through unchanged, while a board
 * is walked element by element, in its own order.
 */
#include "reconcile/coordinator/ref_text.h"

#include "canvas/tiles.h"

namespace tavry::reconcile {
namespace {

void AppendHref(std::string& out, std::string_view src) {
  out.append("href=\"").append(src).append("\"\n");
}

}  // namespace

std::string RefText(std::string_view body, const notedoc::Board* board) {
  if (board == nullptr) return std::string(body);
  std::string out = board->header.source + "\n";
  for (const canvas::Element& el : board->elements) {
    if (el.kind == "page") {
      for (const canvas::Tile& tile : canvas::Tiles(el)) {
        // A tile without a source adds no line.
        if (!tile.src.empty()) AppendHref(out, tile.src);
      }
    } else if (el.kind == "image") {
      if (std::string_view src = el.Get("src"); !src.empty()) AppendHref(out, src);
    }
    // Runs for every kind, so pages and images add their property values after their href lines.
    for (const auto& [key, value] : el.props) out.append(value).append("\n");
  }
  return out;
}

}  // namespace tavry::reconcile
