// A board file another program wrote, written again after an edit: what the edit left as it was
// keeps the bytes it had, as a note's untouched lines do.
//
//   std::string file = WrittenOver(file_on_disk, Marshal(board.elements, board.doc));
//
// The writer's own files are written whole (their text is Marshal's already, line for line).
#ifndef TAVRY_CANVAS_SVG_OVER_H_
#define TAVRY_CANVAS_SVG_OVER_H_

#include <string>
#include <string_view>

namespace tavry::canvas {

// Whether the text's root is another program's: it reads up to its root's start tag, which lacks
// the writer's "data-v" mark. False for text with no root in it.
bool IsForeignBoard(std::string_view text);

// `written` (Marshal's text for the board) laid over `before`, the foreign file it replaces: the
// root tag, everything between elements and every element that reads as `written` has it keep
// its bytes; changed elements take their text from `written` in place, new ones go after the
// element before them. The view box grows to hold the drawing when it no longer fits. The result
// reads back as `written` does; `written` itself when `before` is not foreign, either does not
// read, their headers differ, or the laid-over text would not read back the same.
std::string WrittenOver(std::string_view before, std::string written);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_SVG_OVER_H_
