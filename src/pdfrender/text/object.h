// Text shown on a page as the interpreter records it: one Object per shown string (or TJ
// array), with its codes, spacing and placement, before any Unicode is worked out. Extraction
// turns a page of them into characters (see extract.h).
//
//   Object o{.font = f, .size = 12, .matrix = tm};
//   o.codes = {65, 66}; o.code_lens = {1, 1}; o.kernings = {0, 0};
//   o.Layout(0);                     // fills positions and rect
//
// Spaces: glyph units are thousandths of text space; `matrix` maps text space to form space,
// `form` form space to the page's default user space.
//
// Thread safety: an Object is written by one task and read-only once recorded; the fonts it
// refers to allow concurrent use.
#ifndef TAVRY_PDFRENDER_TEXT_OBJECT_H_
#define TAVRY_PDFRENDER_TEXT_OBJECT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdfrender/font/font.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::text {

// One open marked-content section.
struct Mark {
  uint32_t id = 0;  // 0 without a property dictionary; else its number on the page, from 1
  std::u32string actual_text;
  bool has_actual = false;
};

// The open sections as an immutable linked stack, innermost first: a recorded object shares
// the nodes open when it was shown instead of copying them.
struct MarkNode {
  Mark mark;
  std::shared_ptr<const MarkNode> outer;
  size_t depth = 1;  // sections open, this one included
};
using Marks = std::shared_ptr<const MarkNode>;  // null: none open

inline size_t Depth(const Marks& m) { return m ? m->depth : 0; }
// `m` with `mark` opened inside it.
Marks Push(const Marks& m, Mark mark);

struct Object {
  std::shared_ptr<const font::Font> font;  // never null once recorded
  double size = 0;
  geom::Matrix matrix;  // text space to form space; horizontal scaling and rise included
  std::vector<uint32_t> codes;
  std::vector<uint8_t> code_lens;
  std::vector<double> kernings;   // the TJ number after each code, thousandths; usually 0
  std::vector<double> positions;  // pen offset of each code along the writing direction
  double char_space = 0, word_space = 0;
  geom::Rect rect;  // form space: every glyph box, grown by Layout's expand
  Marks marks;
  geom::Matrix form{1, 0, 0, 1, 0, 0};
  int holder = 0;  // 0 on the page, else the number of the form run
  int seq = 0;     // index among the page's objects

  geom::Point Pos() const { return {matrix.e, matrix.f}; }
  double FontSizeH() const;
  // The origin of code i in text space. REQUIRES: i < positions.size().
  geom::Point ItemOrigin(size_t i) const;
  // Advance of `code` in text space along the writing direction.
  double CharWidth(uint32_t code) const;
  // Fills positions and rect (grown by expand when above 0); returns the total advance,
  // spacing after the last code included. REQUIRES: codes, code_lens and kernings match.
  double Layout(double expand);
};

// The box holding the four corners of r mapped by m.
geom::Rect TransformRect(const geom::Matrix& m, const geom::Rect& r);
// d scaled by the mean of m's axis lengths.
double TransformDistance(const geom::Matrix& m, double d);
double TransformXDistance(const geom::Matrix& m, double d);
// Width of a code in glyph units for spacing decisions: the font's width, else its glyph box's;
// 0 for kNoCode.
int64_t CharWidthOf(uint32_t code, const font::Font& font);

inline constexpr uint32_t kNoCode = 0xFFFFFFFF;

}  // namespace tavry::pdfrender::text

#endif  // TAVRY_PDFRENDER_TEXT_OBJECT_H_
