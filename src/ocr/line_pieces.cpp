/*
 * Joins neighbouring pieces of a row in one pass. JoinPieces compares a piece with the last joined
 * line, Follows decides whether it continues that line, and Join merges it in place, so a third
 * piece is measured against the grown box. The input must already be in reading order.
 */
#include "ocr/line_pieces.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/utf8.h"

namespace tavry::ocr {
namespace {

double Middle(const Quad& q) { return (q[0].y + q[1].y + q[2].y + q[3].y) / 4; }
double Height(const Quad& q) { return (q[3].y - q[0].y + q[2].y - q[1].y) / 2; }
double MiddleX(const Quad& q) { return (q[0].x + q[1].x + q[2].x + q[3].x) / 4; }

// The median distance between neighbouring character middles of both pieces; 0 when neither
// has two characters.
double MedianPitch(const Line& a, const Line& b) {
  std::vector<double> pitches;
  for (const Line* l : {&a, &b}) {
    for (size_t i = 1; i < l->chars.size(); ++i) {
      pitches.push_back(MiddleX(l->chars[i].box) - MiddleX(l->chars[i - 1].box));
    }
  }
  if (pitches.empty()) return 0;
  // With an even count this is the upper of the two middle values: 28, 30, 34, 60 gives 34.
  const auto mid = pitches.begin() + static_cast<std::ptrdiff_t>(pitches.size() / 2);
  std::nth_element(pitches.begin(), mid, pitches.end());
  return *mid;
}

bool Follows(const Line& a, const Line& b) {
  // Join calls front and back on both character lists, so pieces without characters must be turned
  // away here.
  if (a.chars.empty() || b.chars.empty() || !SameRow(a.box, b.box)) return false;
  // Measured between the closest edges; overlapping pieces give a negative gap, which passes.
  const double gap = std::min(b.box[0].x, b.box[3].x) - std::max(a.box[1].x, a.box[2].x);
  return b.box[0].x > a.box[0].x && gap < Height(a.box);
}

// The text without its first code point.
std::string Rest(const std::string& text) {
  if (text.empty()) return text;
  return text.substr(std::max<size_t>(1, base::DecodeRune(text, 0).width));
}

void Join(Line& a, Line b) {
  // Counted before a character is dropped or a space added, so the score weighs the pieces as they
  // were read.
  const double na = static_cast<double>(a.chars.size());
  const double nb = static_cast<double>(b.chars.size());
  const double pitch = MedianPitch(a, b);
  // At pitch 30 the middles must be less than 15 apart. Without a pitch, a height of 60 gives a
  // limit of 7.5.
  const bool twice = std::abs(MiddleX(b.chars.front().box) - MiddleX(a.chars.back().box)) <
                     (pitch > 0 ? pitch / 2 : Height(a.box) / 8);
  if (twice) {
    b.text = Rest(b.text);
    b.chars.erase(b.chars.begin());
  } else if (a.chars.back().rune != ' ' && b.chars.front().rune != ' ') {
    // l refers into a.chars, so it must not be used after the push_back, which may move the
    // elements.
    const Quad& l = a.chars.back().box;
    const Quad& r = b.chars.front().box;
    a.text += ' ';
    a.chars.push_back({' ', {l[1], r[0], r[3], l[2]}});
  }
  a.score = (a.score * na + b.score * nb) / (na + nb);
  a.text += b.text;
  a.chars.insert(a.chars.end(), b.chars.begin(), b.chars.end());
  a.box = {a.box[0], b.box[1], b.box[2], a.box[3]};
}

}  // namespace

bool SameRow(const Quad& a, const Quad& b) {
  return std::abs(b[0].y - a[0].y) < 10 ||
         std::abs(Middle(b) - Middle(a)) < std::min(Height(a), Height(b)) / 2;
}

std::vector<Line> JoinPieces(std::vector<Line> lines) {
  std::vector<Line> joined;
  for (Line& l : lines) {
    if (!joined.empty() && Follows(joined.back(), l)) {
      Join(joined.back(), std::move(l));
    } else {
      joined.push_back(std::move(l));
    }
  }
  return joined;
}

}  // namespace tavry::ocr
