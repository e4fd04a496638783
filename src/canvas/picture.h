// The picture of a board: a self-contained SVG of the whole board, or of one element with a margin
// around it, for notes that embed a board. Images and page tiles in view get their data through a
// callback; every one left without data is drawn as a grey checker pattern.
//
//   std::optional<std::string> svg = Picture(board.elements, "", ResolveAsset, board.doc);
//   std::optional<std::string> one = Picture(board.elements, "k3x9a2pq", ResolveAsset, board.doc);
//
// Only sources inside the vault are handed to the callback: an attachment reference, or a relative
// path that stays inside the vault. Absolute paths, URLs and paths that climb out with ".." are
// drawn as missing without asking.
//
// Thread safety: pure functions; `resolve` is called on the calling thread.
#ifndef TAVRY_CANVAS_PICTURE_H_
#define TAVRY_CANVAS_PICTURE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/bounds.h"
#include "canvas/element.h"

namespace tavry::canvas {

// What stands in a source's place in the picture, normally a data URI; "" when nothing is there.
using Resolver = std::function<std::string(std::string_view source)>;

// The board's picture over its whole view box when `focus` is empty, else over the live element
// `focus` names, widened by max(16, 0.08 × its larger side). nullopt when `focus` names no live
// element or one without extent.
std::optional<std::string> Picture(const std::vector<Element>& elements, std::string_view focus,
                                   const Resolver& resolve, const Doc& doc);

// True when the element's rotated box overlaps the view (touching edges do not count); false for
// an element without extent.
bool BoxMeets(const Element& e, const Box& view);

// `svg` with every image whose href is "data:," turned into a rectangle filled with a checker
// pattern of cell max(4, round(size / 48)), whose definition goes right after the root start tag.
// The text unchanged when there is no such image.
std::string CheckerMissing(std::string_view svg, double size);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_PICTURE_H_
