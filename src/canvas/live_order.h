// The live elements of a board in canonical order (z, then id), without copying them: for readers
// of a large board that only walk it.
//
//   for (const Element* e : LiveOrder(board.elements)) Index(*e);
//
// Thread safety: pure functions.
#ifndef TAVRY_CANVAS_LIVE_ORDER_H_
#define TAVRY_CANVAS_LIVE_ORDER_H_

#include <vector>

#include "canvas/element.h"

namespace tavry::canvas {

// The live elements in canonical order, as pointers into `elements` (which must outlive them).
std::vector<const Element*> LiveOrder(const std::vector<Element>& elements);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_LIVE_ORDER_H_
