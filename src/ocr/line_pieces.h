// One line of type the detector found in pieces. Large print often comes back as a box a word,
// the boxes' tops apart by more than a few pixels, and each strip cut with a margin that takes in
// a character of its neighbour: the pieces are told to share a row by their middles, and joined
// back into one line with the character read twice at a join dropped.
//
//   std::vector<Line> lines = JoinPieces(Kept(reading, params));
#ifndef TAVRY_OCR_LINE_PIECES_H_
#define TAVRY_OCR_LINE_PIECES_H_

#include <vector>

#include "ocr/types.h"

namespace tavry::ocr {

// Whether two boxes lie on one row: their tops less than 10 pixels apart, or their vertical
// middles less than half the shorter box's height apart.
bool SameRow(const Quad& a, const Quad& b);

// The lines in reading order with each run of upright pieces on one row joined: a piece that
// starts right of the one before and less than its height after it. At a join, a first character
// whose middle lies within half the row's median pitch of the last one's is the same glyph read
// twice and is dropped; otherwise a space goes between, unless one is there. The joined line's
// score is the pieces' mean per code point, its box from the first piece's left side to the
// last's right side. Lines read from turned strips are left as they are.
std::vector<Line> JoinPieces(std::vector<Line> lines);

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_LINE_PIECES_H_
