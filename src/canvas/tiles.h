// The image tiles of a page element: its picture as strips from top to bottom, stored in the
// "tiles" property as "src@height" items separated by single blanks.
//
//   Tiles(page);                               // {{"a", 0, 120}, {"b", 120, 80.5}}
//   PackTiles({{"a", 0, 120}, {"b", 0, 80.5}});  // "a@120 b@80.5"
#ifndef TAVRY_CANVAS_TILES_H_
#define TAVRY_CANVAS_TILES_H_

#include <string>
#include <vector>

#include "canvas/element.h"

namespace tavry::canvas {

struct Tile {
  std::string src;
  double y = 0;  // top of the strip below the page's top edge: the heights of the strips above
  double h = 0;

  friend bool operator==(const Tile&, const Tile&) = default;
};

// The tiles of the "tiles" property. An item without "@" (or with "@" only first), or whose height
// does not read or is not above 0, is skipped and moves no later tile.
std::vector<Tile> Tiles(const Element& page);

// Each tile as its source, "@" and Num of its height, joined by single blanks; `y` is not written.
std::string PackTiles(const std::vector<Tile>& tiles);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_TILES_H_
