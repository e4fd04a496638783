// The text reader's shared records: picture-space geometry, recognised lines and characters, and
// the reading parameters.
//
//   for (const Line& l : lines) show(l.text, l.box);   // boxes in the picture's pixels
//
// Coordinates are pixels of the picture as given, origin at its top-left corner, x to the right
// and y downward.
#ifndef TAVRY_OCR_TYPES_H_
#define TAVRY_OCR_TYPES_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavry::ocr {

struct Point {
  double x = 0, y = 0;
};
// Starts at the top-left corner of the text as it reads and goes on clockwise on screen:
// top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<Point, 4>;

struct Char {
  int32_t rune = 0;  // one Unicode code point
  Quad box;
};

struct Line {
  std::string text;  // UTF-8
  double score = 0;  // mean probability of the decoded characters, 0 when none
  Quad box;          // the outline of the text region
  // One per code point of `text`, in order; empty when the region was read from a turned strip.
  std::vector<Char> chars;
};

struct Params {
  int max_side = 960;               // the detector's input is reduced until its longer side fits
  double thresh = 0.3;              // a map value above it is text
  double box_thresh = 0.6;          // a box whose mean map value is below it is dropped
  double unclip_ratio = 1.5;        // how far a box grows outward
  double text_score = 0.5;          // lines scoring below it are left out
  int rec_height = 48;              // the recogniser's input height
  int rec_batch = 6;                // strips per recogniser run
  bool crop_from_original = false;  // strips cut from the full picture, not the reduced one
};

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_TYPES_H_
