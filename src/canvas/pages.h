// Boards made from imported documents: page elements, their order and z keys, and the docking of
// prose boxes beside the highlights they annotate.
//
//   Element p = NewPage("p1", 3, "src", "ixref", 0, 0, 100, 612, 792);
//   std::vector<std::string> keys = PagesBelow(board, pages.size());
//   std::vector<Element> drawn = PlaceDocked(Live(board));
#ifndef TAVRY_CANVAS_PAGES_H_
#define TAVRY_CANVAS_PAGES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/bounds.h"
#include "canvas/element.h"
#include "canvas/highlight.h"

namespace tavry::canvas {

// A live, locked page element with one tile of the page's full height and no z key.
Element NewPage(std::string id, int64_t page_number, std::string_view tile_source,
                std::string_view index_ref, int64_t rung, double x, double y, double width,
                double height);

// A rectangle in page units (origin bottom-left, y up) as x, y, width, height on the board.
Frame PageBox(const Element& page, const Rect& r);

// The "pg" property as a decimal integer, untrimmed; 0 when absent, unreadable or negative.
int64_t Ordinal(const Element& e);

// The live pages in canonical order, then stably by Ordinal.
std::vector<Element> SortPages(const std::vector<Element>& elements);

// n ascending z keys below every z key of the elements (deleted ones included); none for n <= 0.
std::vector<std::string> PagesBelow(const std::vector<Element>& elements, int64_t n);

// The elements with every prose box that has an anchor placed in the margin right of its page,
// level with its highlight and stacked without overlap; a copy of the input when none is docked.
std::vector<Element> PlaceDocked(const std::vector<Element>& elements);
// PlaceDocked on the list itself.
void PlaceDockedInPlace(std::vector<Element>& elements);
// Whether any element is a prose box with an anchor, which PlaceDocked moves.
bool AnyDocked(const std::vector<Element>& elements);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_PAGES_H_
