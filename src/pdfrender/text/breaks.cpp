/*
 * Decides what belongs between two neighbouring text objects: nothing, a space, a line break or a
 * joined hyphen. ProcessInsertObject compares the new object with the previous one, first by their
 * boxes, then by position in the previous object's text space, then by the gap.
 * ProcessGenerateCharacter carries out the verdict on the open line or on the finished text, so
 * objects have to arrive in order.
 */
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "pdfrender/text/text_page.h"

namespace tavry::pdfrender::text {

namespace {

bool IsHyphenCode(int32_t u) { return u == 0x2D || u == 0xAD; }

bool IsLetter(int32_t u) { return (U_GET_GC_MASK(u) & U_GC_L_MASK) != 0; }
bool IsDigit(int32_t u) { return u_charType(u) == U_DECIMAL_DIGIT_NUMBER; }

bool InBand(geom::Point p, double y0, double y1) {
  return p.x >= 0 && p.x <= 1000 && p.y >= y0 && p.y <= y1;
}

}  // namespace

// An unmapped code stands for itself here but gives 0 in LastUnicode, so an unmapped code 32 reads
// as a space only at the start of an object.
int32_t FirstUnicode(const font::Font& f, uint32_t code) {
  std::u32string u = f.Unicode(code);
  return u.empty() ? static_cast<int32_t>(code) : static_cast<int32_t>(u.front());
}

int32_t LastUnicode(const font::Font& f, uint32_t code) {
  std::u32string u = f.Unicode(code);
  return u.empty() ? 0 : static_cast<int32_t>(u.back());
}

// Input and result are in thousandths of the font size. Wider glyphs get a smaller share: 300
// gives 150, 500 gives 125, 900 gives 150.
double NormalizeThreshold(double t) {
  if (t < 400) return t / 2;
  if (t < 700) return t / 4;
  if (t < 800) return t / 5;
  return t / 6;
}

bool GenerateSpace(geom::Point pos, double last_pos, double this_width, double last_width,
                   double threshold) {
  // With last_pos 0, last_width 5 and threshold 1.25, a start at 6 is close enough to the last
  // glyph's end and gives no space. A start at 7 exceeds 6.25 and gives one; 3, back inside the
  // last glyph, does not.
  if (std::abs(last_pos + last_width - pos.x) <= threshold) return false;
  if (std::abs(pos.x - last_pos) > threshold + last_width) return true;
  if (pos.x < 0 && pos.x - last_pos < -(threshold + last_width)) return true;
  return pos.x - last_pos > last_width + this_width;
}

std::optional<Char> TextPage::PrevChar() const {
  if (!line_chars_.empty()) return line_chars_.back();
  if (!chars_.empty()) return chars_.back();
  return std::nullopt;
}

Join TextPage::ProcessInsertObject(const Object& o, const geom::Matrix& f) {
  // When the last character has no object, prev_obj_ keeps its earlier value, so it must have been
  // set before. Both objects need at least one code.
  if (std::optional<Char> last = PrevChar(); last && last->object != nullptr) {
    prev_obj_ = last->object;
  }
  const Object& p = *prev_obj_;
  Flow mode = WritingMode(&o);
  if (mode == Flow::kUnknown) mode = WritingMode(&p);
  const uint32_t cp = p.codes.back(), c0 = o.codes.front();
  const int32_t u0 = FirstUnicode(*o.font, c0);
  // IsHyphen looks at the text already gathered, so this asks whether o continues a word that was
  // split there.
  const Join break_or_hyphen = IsHyphen(u0) ? Join::kHyphen : Join::kLineBreak;

  if (mode == Flow::kHorizontal) {
    // Bands 700 to 710 and 686 to 696 do not overlap, as 700 >= 696, so they are two lines.
    // Flatter boxes are left to the position test.
    if (o.rect.Height() > 4.5 && p.rect.Height() > 4.5 &&
        std::max(o.rect.y0, p.rect.y0) >= std::min(o.rect.y1, p.rect.y1)) {
      return break_or_hyphen;
    }
  } else if (mode == Flow::kVertical) {
    if (o.rect.Width() > 0.1 * o.size && p.rect.Width() > 0.1 * p.size &&
        std::max(o.rect.x0, line_rect_.x0) >= std::min(o.rect.x1, line_rect_.x1)) {
      return break_or_hyphen;
    }
  }

  const double last_pos = p.ItemOrigin(p.codes.size() - 1).x;
  const auto wp = static_cast<double>(CharWidthOf(cp, *p.font));
  const auto wo = static_cast<double>(CharWidthOf(c0, *o.font));
  const double last_width = std::abs(wp * p.size / 1000);
  const double this_width = std::abs(wo * o.size / 1000);
  double threshold = std::max(last_width, this_width) / 4;

  // Takes o's origin into the text space of p, where last_pos lies, so the two can be subtracted
  // even on turned text.
  const geom::Matrix rinv = geom::Invert(geom::Mul(p.matrix, prev_form_)).first;
  const geom::Point pos = geom::Apply(rinv, geom::Apply(f, o.Pos()));
  if (this_width > last_width) threshold = TransformDistance(rinv, threshold);

  if (mode == Flow::kHorizontal && NewLineByPosition(p, o, pos, threshold)) {
    return break_or_hyphen;
  }
  if (o.codes.size() == 1 && IsHyphenCode(u0) && IsHyphen(u0)) return Join::kHyphen;
  // One space at the join is enough, whether o brings it or p ended with it.
  if (u0 == 32) return Join::kNone;
  if (LastUnicode(*p.font, cp) == 32) return Join::kNone;

  // For widths of 500 and 400 at size 10, t is 500 / 4 = 125, which becomes a tolerance of 1.25.
  double t = NormalizeThreshold(std::max(wp, wo));
  if (wp < wo) {
    t = TransformDistance(rinv, TransformDistance(geom::Mul(o.matrix, f), std::abs(o.size) * t));
  } else {
    t = std::abs(p.size) * t;
  }
  t /= 1000;
  if ((t > 1.4879 && t < 1.4881) || (t > 1.38999 && t < 1.39001)) t *= 1.5;
  return GenerateSpace(pos, last_pos, this_width, last_width, t) ? Join::kSpace : Join::kNone;
}

bool TextPage::NewLineByPosition(const Object& p, const Object& o, geom::Point pos,
                                 double threshold) const {
  const bool empty_tall = (p.rect.x0 >= p.rect.x1 || p.rect.y0 >= p.rect.y1) && p.rect.Height() > 5;
  // Rising counts sooner than falling: with a threshold of 1.25, y above 2.5 or below -3.75 is off
  // the line. A shift under 1 must also exceed the move along the line.
  const bool off_line = (pos.y > 2 * threshold || pos.y < -3 * threshold) &&
                        (std::abs(pos.y) >= 1 || std::abs(pos.y) > std::abs(pos.x));
  if (!empty_tall && !off_line) return false;
  // An upright page whose next object starts inside the previous one's band is one line
  // written out of order, not two.
  const geom::Matrix& d = page_.display;
  const bool cancelled =
      p.codes.size() > 1 && p.ItemOrigin(0).x < p.ItemOrigin(p.codes.size() - 1).x && d.a > 0.9 &&
      d.b < 0.1 && d.c < 0.1 && d.d < -0.9 && p.matrix.b < 0.1 && p.matrix.c < 0.1 &&
      (InBand(o.Pos(), p.rect.y0, p.rect.y1) || InBand(p.Pos(), o.rect.y0, o.rect.y1));
  return !cancelled;
}

// Returns false only when k is kHyphen and o is a lone hyphen, and then leaves the text as it was.
bool TextPage::ProcessGenerateCharacter(Join k, const Object& o, const geom::Matrix& f) {
  switch (k) {
    case Join::kNone:
      return true;
    case Join::kSpace:
      AppendGenerated(32, true, f);
      return true;
    case Join::kLineBreak:
      // This must come first, because the line end goes straight into text_, behind the line it
      // ends. If text_ is still empty afterwards, no line end is written.
      CloseTempLine();
      if (!text_.empty()) {
        AppendGenerated(13, false, f);
        AppendGenerated(10, false, f);
      }
      return true;
    case Join::kHyphen:
      if (o.codes.size() == 1 && IsHyphenCode(FirstUnicode(*o.font, o.codes[0]))) return false;
      // The mark below replaces the last entry, which has to be the hyphen and not a space after
      // it.
      while (!line_text_.empty() && line_text_.back() == 32) {
        line_text_.pop_back();
        line_chars_.pop_back();
      }
      if (!line_text_.empty()) {
        // The line stays open, so the next letters follow directly: "exam-" and "ple" become
        // "exam", U+FFFE, "ple". The type kHyphen lets AddCharInfo keep the mark in text_ despite
        // its code of 2.
        line_text_.back() = 0xFFFE;
        line_chars_.back().type = CharType::kHyphen;
        line_chars_.back().unicode = 2;
      }
      return true;
  }
  return true;
}

bool TextPage::IsHyphen(int32_t u) const {
  const std::vector<int32_t>& t = line_text_.empty() ? text_ : line_text_;
  if (t.empty()) return false;
  size_t i = t.size() - 1;
  while (i > 0 && t[i] == 32) i--;
  if (!IsHyphenCode(t[i])) return false;
  // It takes a letter before the hyphen and a letter or digit after it: "co-" then "op" joins,
  // "3-" then "4" does not.
  if (i > 0 && IsLetter(t[i - 1]) && (IsLetter(u) || IsDigit(u))) return true;
  std::optional<Char> last = PrevChar();
  return last && (last->type == CharType::kLigaturePart || last->type == CharType::kActualText) &&
         IsHyphenCode(last->unicode);
}

void TextPage::AppendGenerated(int32_t u, bool to_line, const geom::Matrix& f) {
  std::optional<Char> last = PrevChar();
  // The new character is placed by the one before it, so with none before it nothing is added.
  if (!last) return;
  const double w = last->object != nullptr
                       ? static_cast<double>(CharWidthOf(last->code, *last->object->font))
                       : 0;
  double s = last->object != nullptr ? last->object->size : last->box.Height();
  if (s == 0) s = 1;
  // This is the end of the last glyph: an origin at 100, a width of 500 and a size of 12 give 106.
  const geom::Point at{last->origin.x + w * s / 1000, last->origin.y};
  Char c{.type = CharType::kGenerated,
         .unicode = u,
         .origin = at,
         .box = {at.x, at.y, at.x, at.y},
         .matrix = f};
  if (to_line) {
    AddToLine(c, u);
  } else {
    text_.push_back(u);
    chars_.push_back(c);
  }
}

}  // namespace tavry::pdfrender::text
