// The compact binary form of a board: the whole model (header, every element, deleted ones
// included, with all properties) in a deterministic byte string. Every map is written sorted, so
// the same board with its elements in the same order always gives the same bytes.
//
//   std::string bytes;
//   AppendBinary(bytes, board.elements, board.doc);
//   TAVRY_ASSIGN_OR_RETURN(Board again, ParseBinary(bytes));   // again == board
//
// Layout (version 1). uvarint: LEB128, at most 10 bytes; varint: zigzag then uvarint;
// str: uvarint byte length, then the bytes.
//   version        1 byte, 1
//   title          str
//   kind           str
//   source         str
//   n              uvarint, then n × (name str, value str), names ascending byte-wise
//   defs           str
//   m              uvarint, then m × str: the string table, ascending, distinct; exactly the
//                  element kinds and property keys of the elements written
//   e              uvarint, then e elements in the writer's order:
//     id           str
//     kind         uvarint, position in the string table
//     z            str
//     del          varint
//     k            uvarint, then k × (key: uvarint table position, value: str), keys ascending
//
// Thread safety: pure functions.
#ifndef TAVRY_CANVAS_BINARY_H_
#define TAVRY_CANVAS_BINARY_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "canvas/element.h"
#include "canvas/svg.h"

namespace tavry::canvas {

// Every reading error of ParseBinary wraps this one.
inline const base::Error ErrUnknownEncoding = base::Error::New("canvas: unknown encoding");
// A value cut short, an over-long number, a count or length beyond the bytes left, a string table
// position out of range, or no input at all.
inline const base::Error ErrBinaryTruncated =
    base::Error::WrapText("canvas: unknown encoding: truncated", ErrUnknownEncoding);

// Appends the binary form of the board to `out`; the bytes already in `out` stay in front.
void AppendBinary(std::string& out, const std::vector<Element>& elements, const Doc& doc);

// The board held in `bytes`. Errors, each wrapping ErrUnknownEncoding:
// "canvas: unknown encoding: truncated" (ErrBinaryTruncated), "canvas: unknown encoding:
// version N" for a first byte N other than 1, and "canvas: unknown encoding: N trailing bytes".
// Nothing is allocated for a count before the bytes it claims are known to be there.
base::Result<Board> ParseBinary(std::string_view bytes);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_BINARY_H_
