/*
 * Converts between a page's tile list and its packed string; the running sum of accepted heights
 * gives each strip its y, so skipped items leave no gap.
 */
#include "canvas/tiles.h"

#include "base/floats.h"
#include "base/trim_space.h"
#include "canvas/internal/number.h"

namespace tavry::canvas {

std::vector<Tile> Tiles(const Element& page) {
  std::vector<Tile> out;
  double y = 0;
  for (std::string_view item : base::Fields(page.Get("tiles"))) {
    // The last "@" splits the item, so a source may hold one itself: "a@b@120" gives "a@b" and
    // 120.
    size_t at = item.rfind('@');
    if (at == std::string_view::npos || at == 0) continue;
    auto h = internal::ParseNumber(item.substr(at + 1));
    if (!h || !(*h > 0)) continue;
    out.push_back(Tile{std::string(item.substr(0, at)), y, *h});
    y += *h;
  }
  return out;
}

std::string PackTiles(const std::vector<Tile>& tiles) {
  std::string out;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const Tile& t = tiles[i];
    if (i > 0) out.push_back(' ');
    out += t.src;
    out.push_back('@');
    out += Num(t.h);
  }
  return out;
}

}  // namespace tavry::canvas
