/*
 * Reads monospaced print by comparing shapes. FromSheet cuts templates from a sheet and keeps the
 * offset of their ink from the character's origin. Detect splits a picture into bands of inked
 * rows; Recognize splits a band into marks, picks the best template for a mark and uses the stored
 * offset to get back to the origin, from which come the character boxes and the spaces between
 * them. Quads passed between the two have exclusive right and bottom edges, while Box is
 * inclusive.
 */
#include "ocr/glyph_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.h"

namespace tavry::ocr {

namespace {

constexpr uint8_t kInk = 128;  // darker than this is ink
constexpr int kSlack = 3;      // pixels a mark's size may differ from its template's
constexpr double kMinMatch = 0.5;

// Inclusive pixel corners, so the width is x1 - x0 + 1. The starting values make the first Add set
// all four sides.
struct Box {
  int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max(), x1 = -1, y1 = -1;
  bool Empty() const { return x1 < x0; }
  void Add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  void Add(const Box& b) {
    // An empty box must be skipped: its corners are the int maximum and -1, which would stretch
    // this box without bound.
    if (!b.Empty()) Add(b.x0, b.y0), Add(b.x1, b.y1);
  }
};

// Does no range check, so callers pass only pixels inside the picture. The cast comes before the
// product to keep it out of int range limits.
bool Ink(const Gray& g, int x, int y) {
  return g.pixels[static_cast<size_t>(y) * g.width + x] < kInk;
}

// The ink's bounding box within x0..x1, y0..y1 (inclusive, clipped to the picture).
Box InkBox(const Gray& g, int x0, int y0, int x1, int y1) {
  Box b;
  // Clipping lets FromSheet ask for an area that runs past the sheet's edge; a range wholly
  // outside yields an empty box.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, g.width - 1), y1 = std::min(y1, g.height - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (Ink(g, x, y)) b.Add(x, y);
    }
  }
  return b;
}

// Row by row over an inclusive box, the order in which Match indexes a template (ty * t.w + tx).
std::vector<uint8_t> Cut(const Gray& g, const Box& b) {
  std::vector<uint8_t> ink;
  for (int y = b.y0; y <= b.y1; ++y) {
    for (int x = b.x0; x <= b.x1; ++x) ink.push_back(Ink(g, x, y) ? 1 : 0);
  }
  return ink;
}

// The marks of one line: columns of ink separated by columns without, each with its box.
// Marks of one character that stand apart across the line (the dot over an i) share columns.
std::vector<Box> Marks(const Gray& g, const Box& line) {
  std::vector<Box> out;
  Box cur;
  // Goes one column past the band, where col is empty by construction, so that a mark touching the
  // right edge is still pushed.
  for (int x = line.x0; x <= line.x1 + 1; ++x) {
    Box col = x <= line.x1 ? InkBox(g, x, line.y0, x, line.y1) : Box{};
    if (col.Empty()) {
      if (!cur.Empty()) out.push_back(cur);
      cur = Box{};
    } else {
      cur.Add(col);
    }
  }
  return out;
}

// How well a mark matches a template: the share of ink the two have in common, best over small
// shifts of the template.
double Match(const Gray& g, const Box& m, const GlyphModel::Glyph& t) {
  double best = 0;
  for (int sy = -1; sy <= 1; ++sy) {
    for (int sx = -1; sx <= 1; ++sx) {
      int both = 0, either = 0;
      // The scan starts at -1 and ends one past the larger size, so a template shifted by one
      // pixel stays wholly inside it. Ink falling outside would go uncounted in `either` and raise
      // the score.
      const int w = std::max(t.w, m.x1 - m.x0 + 1) + 1, h = std::max(t.h, m.y1 - m.y0 + 1) + 1;
      for (int y = -1; y < h; ++y) {
        for (int x = -1; x < w; ++x) {
          const int gx = m.x0 + x, gy = m.y0 + y;
          // The box test comes before Ink, which keeps the read inside the picture and leaves out
          // ink beyond the mark.
          const bool a = gx >= m.x0 && gx <= m.x1 && gy >= m.y0 && gy <= m.y1 && Ink(g, gx, gy);
          const int tx = x - sx, ty = y - sy;
          const bool b = tx >= 0 && tx < t.w && ty >= 0 && ty < t.h && t.ink[ty * t.w + tx];
          both += a && b;
          either += a || b;
        }
      }
      // Shared ink over combined ink: 20 pixels in both and 25 in either give 0.8.
      if (either > 0) best = std::max(best, static_cast<double>(both) / either);
    }
  }
  return best;
}

Quad QuadOf(double x0, double y0, double x1, double y1) {
  return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

}  // namespace

GlyphModel GlyphModel::FromSheet(const Gray& sheet, const SheetLayout& layout) {
  GlyphModel m;
  for (const SheetLine& line : layout.lines) m.charset_ += line.chars;
  m.advances_ = layout.advances;
  m.ems_ = layout.ems;
  m.ascent_ = layout.ascent;
  m.descent_ = layout.descent;
  for (const SheetLine& line : layout.lines) {
    const size_t s = line.size;
    const double a = layout.advances[s], em = layout.ems[s], base = line.baseline;
    for (size_t k = 0; k < line.chars.size(); ++k) {
      // With x0 10 and an advance of 12, character 3 has its origin at 82 and is searched from 76
      // to 100; the next origin is 106.
      const double origin = layout.x0 + 2 * static_cast<double>(k) * a;
      // The cell and half a cell either side, which only this character's ink reaches.
      Box b = InkBox(sheet, static_cast<int>(origin - a / 2), static_cast<int>(base - em),
                     static_cast<int>(origin + 1.5 * a), static_cast<int>(base + em / 2));
      // A character without ink, such as a space, stays in the charset but gets no template;
      // Recognize infers spaces from gaps.
      if (b.Empty()) continue;
      Glyph gl{line.chars[k], s,          b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, Cut(sheet, b),
               b.x0 - origin, b.y0 - base};
      m.glyphs_.push_back(std::move(gl));
    }
  }
  return m;
}

base::Result<std::vector<Quad>> GlyphModel::Detect(const Gray& g, const Params&) const {
  std::vector<Quad> out;
  Box band;
  // The extra pass at y == height counts as an empty row and closes a band that reaches the bottom
  // edge.
  for (int y = 0; y <= g.height; ++y) {
    Box row = y < g.height ? InkBox(g, 0, y, g.width - 1, y) : Box{};
    if (row.Empty()) {
      if (!band.Empty()) out.push_back(QuadOf(band.x0, band.y0, band.x1 + 1, band.y1 + 1));
      band = Box{};
    } else {
      band.Add(row);
    }
  }
  return out;
}

base::Result<std::vector<Line>> GlyphModel::Recognize(const Gray& g, const std::vector<Quad>& lines,
                                                      const Params&) const {
  std::vector<Line> out;
  for (const Quad& q : lines) {
    // Takes back the 1 that Detect added to the right and bottom edges.
    const Box band{static_cast<int>(q[0].x), static_cast<int>(q[0].y), static_cast<int>(q[2].x) - 1,
                   static_cast<int>(q[2].y) - 1};
    struct Read {
      const Glyph* glyph;
      Box mark;
      double score;
    };
    std::vector<Read> reads;
    for (const Box& mark : Marks(g, band)) {
      const Box tight = InkBox(g, mark.x0, mark.y0, mark.x1, mark.y1);
      Read cand{nullptr, tight, 0};
      for (const Glyph& t : glyphs_) {
        // A template 10 wide is compared with marks 7 to 13 wide. This spares the costly Match for
        // shapes that are far off.
        if (std::abs(t.w - (tight.x1 - tight.x0 + 1)) > kSlack ||
            std::abs(t.h - (tight.y1 - tight.y0 + 1)) > kSlack) {
          continue;
        }
        const double score = Match(g, tight, t);
        // Strictly greater, so on equal scores the template cut first from the sheet wins.
        if (score > cand.score) cand = {&t, tight, score};
      }
      if (cand.glyph && cand.score >= kMinMatch) reads.push_back(cand);
    }
    // Leaves out a line with no accepted mark, and keeps the division for the score below from
    // dividing by zero.
    if (reads.empty()) continue;
    Line line;
    double total = 0, last_origin = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
      const Read& r = reads[i];
      const double pitch = advances_[r.glyph->size], em = ems_[r.glyph->size];
      // Undoes the offsets stored by FromSheet: ink starting at 103 with dx 2 puts the origin at
      // 101.
      const double origin = r.mark.x0 - r.glyph->dx, base = r.mark.y0 - r.glyph->dy;
      if (i > 0) {
        // Rounding absorbs small shifts in the scan. At pitch 10, origins 100 and 131 are 3 cells
        // apart, so two spaces go in, at 110 and 120.
        const long cells = std::lround((origin - last_origin) / pitch);
        for (long k = 1; k < cells; ++k) {
          const double x = last_origin + static_cast<double>(k) * pitch;
          line.chars.push_back(
              {' ', QuadOf(x, base - ascent_ * em, x + pitch, base + descent_ * em)});
          line.text.push_back(' ');
        }
      }
      line.chars.push_back(
          {static_cast<int32_t>(r.glyph->rune),
           QuadOf(origin, base - ascent_ * em, origin + pitch, base + descent_ * em)});
      base::AppendRune(line.text, r.glyph->rune);
      total += r.score;
      last_origin = origin;
    }
    // The mean covers matched marks; inserted spaces carry no score.
    line.score = total / static_cast<double>(reads.size());
    line.box = q;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace tavry::ocr
