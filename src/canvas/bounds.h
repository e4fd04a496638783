// Geometry of board elements: label layout, text lines, flip and stretch factors, and the boxes
// of single elements and of a whole board, with and without rotation.
//
//   std::optional<Box> b = ElementBounds(e);    // unrotated, stroke and arrow head included
//   if (b) b = RotatedBounds(e, *b);
//   ViewBox(Live(board));                       // the file's view box
//
// Coordinates are board units, x to the right and y downward. Pure functions.
#ifndef TAVRY_CANVAS_BOUNDS_H_
#define TAVRY_CANVAS_BOUNDS_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas/element.h"

namespace tavry::canvas {

// A box by its least and greatest corner.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// A box by its corner and size.
struct Frame {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

struct Factors {
  bool applies = false;  // flipped, or stretched
  double x = 1, y = 1;
};

// The "fs" number, 16 when it is 0.
double FontSize(const Element& e);
// 1.35 times the font size, rounded half away from zero.
double LineHeight(double font_size);

// The box a shape's label is laid out in: the shape's box shrunk by 6 on every side.
Frame LabelBox(const Element& e);
// The y of the label's first baseline, its block of lines centred in the label box.
double LabelBaseline(const Element& e);
// The "wrap" text (or else "tx") split at line feeds; all of them.
std::vector<std::string_view> LabelLines(const Element& e);
// The lines a text element shows: LabelLines cut to the height of "s" when that is above 0.
std::vector<std::string_view> TextLines(const Element& e);

Factors FlipOf(const Element& e);
Factors StretchOf(const Element& e);
std::pair<double, double> Center(const Element& e);

// The points of path data: every number, taken in pairs; an odd last number is dropped.
std::vector<std::pair<double, double>> PathPoints(std::string_view d);

std::optional<Box> GeometryBounds(const Element& e);
// Top and bottom of a labelled rectangle's or ellipse's label.
std::optional<std::pair<double, double>> LabelExtent(const Element& e);
std::optional<Box> ArrowHeadBounds(const Element& e, double stroke_width);
// The element's box before rotation; none for raw elements, pens without points and highlights
// without rectangles.
std::optional<Box> ElementBounds(const Element& e);
// `box` turned with the element by its "rot" about its centre.
Box RotatedBounds(const Element& e, const Box& box);
// The box around the four corners of `box` turned by `angle` radians about (cx, cy), grown by
// `grow` on every side.
Box TurnedBox(const Box& box, double cx, double cy, double angle, double grow);

// The union of the rotated boxes of the live elements.
std::optional<Box> Bounds(const std::vector<Element>& elements);
// The union of the unrotated boxes of the elements given, 24 added on every side; -400, -300,
// 800, 600 when none has a box.
Frame ViewBox(const std::vector<Element>& elements);
// The same for the elements pointed to.
Frame ViewBoxOf(const std::vector<const Element*>& elements);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_BOUNDS_H_
