/*
 * Turns the codes of text objects into characters on an open line, then moves each line in reading
 * order to the page text. ProcessTextObjectItems adds glyphs and the spaces it infers from gaps;
 * for marked content, PreMarkedContent chooses the treatment and ProcessMarkedContent adds
 * replacement text. CloseTempLine squeezes spaces, orders the direction runs and hands the
 * characters to AddCharInfo. line_chars_ and line_text_ stay parallel, whereas chars_ can hold
 * entries that text_ lacks.
 */
#include <algorithm>
#include <cmath>

#include "pdfrender/text/bidi.h"
#include "pdfrender/text/text_page.h"

namespace tavry::pdfrender::text {

namespace {

// Characters before this one on the line that may be the same glyph drawn again.
constexpr size_t kRepeatLookBack = 7;

// The letters of the ligatures U+FB00 to U+FB06.
constexpr int32_t kLigatureParts[7][4] = {
    {0x66, 0x66},       {0x66, 0x69},  {0x66, 0x6C}, {0x66, 0x66, 0x69},
    {0x66, 0x66, 0x6C}, {0x17F, 0x74}, {0x73, 0x74},
};

bool Printable(int32_t r) { return (r >= 32 && r <= 126) || (r >= 129 && r <= 0xFFFC); }

// Finds the tightest extra gap between glyphs, character spacing and kerning together. With a font
// size of 10, d = 2 and kernings 100 and -300, the candidates are 2, 1 and 5, so the result is 1.
double BaseSpace(const Object& o, const geom::Matrix& m) {
  if (o.char_space == 0 || o.codes.size() < 2) return 0;
  const double d = TransformDistance(m, o.char_space);
  double out = d;
  bool kerned = false;
  for (double k : o.kernings) {
    if (k == 0) continue;
    kerned = true;
    out = std::min(out, -o.FontSizeH() * k / 1000 + d);
  }
  if (out < 0 || (o.codes.size() == 2 && kerned)) return 0;
  return out;
}

// For positive spacing this takes the spacing back out of base, leaving how far the tightest pair
// departs from it: 1 - 2 = -1 for the values above.
double BaseSpaceAdjustment(const Object& o, const geom::Matrix& m) {
  if (o.char_space > 0.001) return -TransformDistance(m, o.char_space);
  if (o.char_space < -0.001) return TransformDistance(m, std::abs(o.char_space));
  return 0;
}

geom::Rect Point(geom::Point p) { return {p.x, p.y, p.x, p.y}; }

}  // namespace

void TextPage::AddToLine(const Char& c, int32_t u) {
  // Both vectors grow and shrink together, as CloseTempLine pairs them by index.
  line_chars_.push_back(c);
  line_text_.push_back(u);
}

bool TextPage::ProcessTextObjectItems(const Object& o, const geom::Matrix& f) {
  const geom::Matrix m = geom::Mul(o.matrix, f);
  const double base = BaseSpace(o, m), adj = BaseSpaceAdjustment(o, m);
  const double h = o.FontSizeH();
  const font::Font& font = *o.font;
  for (size_t i = 0; i < o.codes.size(); i++) {
    const uint32_t c = o.codes[i];
    double gap = 0;
    if (i > 0 && o.kernings[i - 1] != 0) {
      const std::vector<int32_t>& t = line_text_.empty() ? text_ : line_text_;
      // Kerning is in thousandths and is subtracted, so -250 at size 10 opens a gap of 2.5. After
      // a space it is ignored, or a second space could follow.
      if (!t.empty() && t.back() != 32) gap = -h * o.kernings[i - 1] / 1000;
    }
    // Measures the gap over the tightest pair: with base + adj = -1, kerning 100 gives -1 + 1 = 0
    // and kerning -300 gives 3 + 1 = 4.
    const double spacing = gap - (base + adj);
    if (spacing != 0 && i > 0) {
      const double t = CalcSpaceThreshold(font, c, h);
      if (t != 0 && spacing >= t) {
        const geom::Point at = geom::Apply(m, o.ItemOrigin(i));
        AddToLine({.type = CharType::kGenerated,
                   .unicode = 32,
                   .origin = at,
                   .box = Point(at),
                   .matrix = f,
                   .object = &o},
                  32);
      }
    }
    std::u32string uni = font.Unicode(c);
    CharType type = CharType::kGlyph;
    // A code without a mapping passes as its own character; code 0 stays empty and takes the
    // uni.empty() branch below.
    if (uni.empty() && c != 0) {
      uni.push_back(static_cast<char32_t>(c));
      type = CharType::kUnmapped;
    }
    const double v = o.size / 1000;
    const font::Box gb = font.CharBBox(c);
    const geom::Point xy = o.ItemOrigin(i);
    double left = static_cast<double>(gb.left) * v + xy.x;
    double right = static_cast<double>(gb.right) * v + xy.x;
    double top = static_cast<double>(gb.top) * v + xy.y;
    const double bottom = static_cast<double>(gb.bottom) * v + xy.y;
    // A flat box gets a thousandth of the size as height, or the advance as width, so that it
    // still covers an area.
    if (std::abs(top - bottom) < 0.01) top = bottom + v;
    if (std::abs(right - left) < 0.01) right = left + o.CharWidth(c);
    Char ch{.type = type,
            .code = c,
            .origin = geom::Apply(m, xy),
            .box = TransformRect(m, {left, bottom, right, top}),
            .matrix = m,
            .object = &o};
    if (uni.empty()) {
      AddToLine(ch, 0xFFFE);
      continue;
    }
    // The same code in the same font, this near to an earlier origin, counts as a second strike,
    // as in bold made by drawing text twice. At size 10 under an unscaled matrix the limit is 0.7
    // in x and in y.
    const double r = TransformXDistance(m, 0.07 * o.size);
    bool repeated = false;
    for (size_t k = 0; k < std::min(kRepeatLookBack, line_chars_.size()); k++) {
      const Char& prev = line_chars_[line_chars_.size() - 1 - k];
      if (prev.code == c && prev.object != nullptr && prev.object->font == o.font &&
          std::abs(prev.origin.x - ch.origin.x) < r && std::abs(prev.origin.y - ch.origin.y) < r) {
        repeated = true;
        break;
      }
    }
    if (!repeated) {
      // A code that maps to several characters gives one entry for each, all with the same box and
      // origin.
      for (char32_t u : uni) {
        ch.unicode = static_cast<int32_t>(u);
        AddToLine(ch, u == 0 ? 0xFFFE : static_cast<int32_t>(u));
      }
    } else if (i == 0 && !line_text_.empty() && line_text_.back() == 32) {
      // With the first glyph dropped, the space in front of it would separate nothing.
      line_text_.pop_back();
      line_chars_.pop_back();
    }
  }
  return geom::Det(m) < 0 && IsRightToLeft(o);
}

double TextPage::CalcSpaceThreshold(const font::Font& f, uint32_t code, double h) {
  // The lookup runs once per font, and a missing space is remembered as kNoCode. The key is the
  // font's address, so a font has to live as long as this cache is used.
  auto [it, added] = space_codes_.try_emplace(&f, 0);
  if (added) it->second = f.CharCodeFromUnicode(32);
  const uint32_t space = it->second;
  const double w = space == kNoCode ? 0 : static_cast<double>(f.CharWidth(space)) * h / 1000;
  // Half a space's width, unless the font has none or it is wider than a third of h. At h = 10 a
  // space of 250 gives 1.25; one of 600 is passed over, and a glyph of 500 then gives 500 / 5 =
  // 100, which is 1.
  if (!(w > h / 3) && w * 0.5 != 0) return w * 0.5;
  const auto x = static_cast<double>(CharWidthOf(code, f));
  double t = x < 300 ? x / 2 : x < 500 ? x / 4 : x < 700 ? x / 5 : x / 6;
  return h * t / 1000;
}

TextPage::MarkKind TextPage::PreMarkedContent(const Object& o) const {
  if (o.marks == nullptr) return MarkKind::kPass;
  const Mark* kept = nullptr;
  // The search goes from the innermost mark outwards and stops at the first with an id and actual
  // text.
  for (const MarkNode* n = o.marks.get(); n != nullptr; n = n->outer.get()) {
    if (n->mark.id != 0 && n->mark.has_actual) {
      kept = &n->mark;
      break;
    }
  }
  if (kept == nullptr) return MarkKind::kPass;
  // A mark can span several objects, and its text must appear once, so an object that follows
  // another at the same depth and id is skipped.
  if (prev_obj_ != nullptr && Depth(prev_obj_->marks) == Depth(o.marks) &&
      prev_obj_->marks->mark.id == o.marks->mark.id) {
    return MarkKind::kSkip;
  }
  if (kept->actual_text.empty()) return MarkKind::kPass;
  // One printable character is enough to use the text; with none, the object is skipped.
  for (char32_t r : kept->actual_text) {
    if (Printable(static_cast<int32_t>(r))) return MarkKind::kReplace;
  }
  return MarkKind::kSkip;
}

bool TextPage::ProcessMarkedContent(const Object& o, const geom::Matrix& f) {
  const Mark* inner = nullptr;
  for (const MarkNode* n = o.marks.get(); n != nullptr; n = n->outer.get()) {
    if (n->mark.id != 0) {
      inner = &n->mark;
      break;
    }
  }
  if (inner == nullptr || inner->actual_text.empty()) return false;
  const std::vector<int32_t> rep(inner->actual_text.begin(), inner->actual_text.end());
  const bool rtl = IsRightToLeft(o) || (prev_obj_ != nullptr && IsRightToLeft(*prev_obj_) &&
                                        NewBidiString(rep).overall == Direction::kRight);
  const geom::Matrix m = geom::Mul(o.matrix, f);
  const geom::Rect& rc = o.rect;
  // Replacement text has no glyph positions, so the object's box is split evenly: 3 characters
  // over a width of 30 take 10 each, counted from the right edge when rtl is set. rep is not empty
  // here, which keeps the divisor above zero.
  const double step = (rc.x1 - rc.x0) / static_cast<double>(rep.size());
  for (size_t j = 0; j < rep.size(); j++) {
    int32_t r = rep[j];
    if (r <= 128 && !(r >= 32 && r <= 126)) r = 32;
    // The slot of a dropped character stays blank, because j still advances.
    if (r >= 0xFFFD) continue;
    const auto jd = static_cast<double>(j);
    const double x0 = rtl ? rc.x1 - (jd + 1) * step : rc.x0 + jd * step;
    AddToLine({.type = CharType::kActualText,
               .unicode = r,
               .origin = o.Pos(),
               .box = {x0, rc.y0, x0 + step, rc.y1},
               .matrix = m,
               .object = &o},
              r);
  }
  return rtl;
}

void TextPage::CloseTempLine() {
  if (line_chars_.empty()) return;
  // A run of spaces keeps its first.
  size_t w = 1;
  // Compacts in place: w is the next slot to fill and never passes i, so no unread entry is
  // overwritten.
  int32_t before = line_text_[0];
  for (size_t i = 1; i < line_text_.size(); i++) {
    const int32_t u = line_text_[i];
    const bool drop = u == 32 && before == 32;
    before = u;
    if (drop) continue;
    line_text_[w] = u;
    line_chars_[w] = line_chars_[i];
    w++;
  }
  line_text_.resize(w);
  line_chars_.resize(w);

  const BidiString bs = NewBidiString(line_text_);
  // Neutral runs follow the last left or right run, or the overall direction before there is one.
  // Weak runs are read left to right without changing it.
  Direction cur = bs.overall;
  for (const Segment& run : bs.runs) {
    if (run.dir == Direction::kRight ||
        (run.dir == Direction::kNeutral && cur == Direction::kRight)) {
      cur = Direction::kRight;
      // Glyphs of a right-to-left run are added backwards: one at indexes 3 to 5 goes in as 5, 4,
      // 3. Replacement text is already in reading order and keeps it. The count is tested because
      // an empty neutral run can get here.
      const bool stored = run.count > 0 && line_chars_[run.start].type == CharType::kActualText;
      for (size_t k = 0; k < run.count; k++) {
        const size_t i = stored ? run.start + k : run.start + run.count - 1 - k;
        AddCharInfo(line_chars_[i], line_text_[i], true);
      }
    } else {
      if (run.dir != Direction::kWeak) cur = Direction::kLeft;
      for (size_t i = run.start; i < run.start + run.count; i++) {
        AddCharInfo(line_chars_[i], line_text_[i], false);
      }
    }
  }
  line_chars_.clear();
  line_text_.clear();
}

void TextPage::AddCharInfo(Char c, int32_t u, bool rtl) {
  const bool special = c.unicode == 0x02 || c.unicode == 0x03 || c.unicode == 0x93 ||
                       c.unicode == 0x94 || c.unicode == 0x96 || c.unicode == 0x97 ||
                       c.unicode == 0x98 || c.unicode == 0xFFFE;
  // These go into chars_ alone, so an index into chars_ is not an index into text_. A joined
  // hyphen also has code 2 but goes into both.
  if ((c.unicode == 0 && c.code == 0) || (special && c.type != CharType::kHyphen)) {
    chars_.push_back(c);
    return;
  }
  if (u >= 0xFB00 && u <= 0xFB06) {
    for (int32_t part : kLigatureParts[u - 0xFB00]) {
      // Rows are padded with zeros. U+FB03 is row 3 and gives f, f, i, each with the box of the
      // whole ligature.
      if (part == 0) break;
      text_.push_back(part);
      Char piece = c;
      piece.type = CharType::kLigaturePart;
      piece.unicode = part;
      chars_.push_back(piece);
    }
    return;
  }
  text_.push_back(u);
  // A joined hyphen thus holds 0xFFFE in a right-to-left run but keeps 2 in a left-to-right one.
  if (rtl) c.unicode = u;
  chars_.push_back(c);
}

}  // namespace tavry::pdfrender::text
