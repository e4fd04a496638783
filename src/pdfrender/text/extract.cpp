/*
 * Gathers a page's objects into lines and hands each line on to be turned into characters. Run
 * takes objects in recording order and collects those at about the same display height in
 * pending_, sorted by display x. An object at another height first flushes the group through
 * ProcessPending, so groups keep recording order while objects within one go left to right.
 * prev_obj_ and prev_form_ outlive a group, so the first object of a line is still joined to the
 * last one before it.
 */
#include "pdfrender/text/extract.h"

#include <algorithm>
#include <cmath>

#include "pdfrender/text/text_page.h"

namespace tavry::pdfrender::text {

namespace {

// Objects of one holder compared with each new one to find text drawn twice.
constexpr int kDuplicateLookBack = 5;

geom::Rect Union(const geom::Rect& a, const geom::Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

std::vector<Char> Extract(const Page& page) { return TextPage(page).Run(); }

TextPage::TextPage(const Page& page) : page_(page) {}

std::vector<Char> TextPage::Run() {
  if (page_.objects.empty()) return {};
  flow_ = FindFlow(page_);
  holder_pos_.resize(page_.objects.size());
  // Holders 0, 7, 0 give holder_pos_ 0, 0, 1. Run appends to these lists and moves chars_ out at
  // the end, so a TextPage serves one call.
  for (size_t i = 0; i < page_.objects.size(); i++) {
    std::vector<size_t>& list = by_holder_[page_.objects[i]->holder];
    holder_pos_[i] = list.size();
    list.push_back(i);
  }
  for (size_t i = 0; i < page_.objects.size(); i++) ProcessTextObject(i);
  ProcessPending();
  CloseTempLine();
  return std::move(chars_);
}

geom::Point TextPage::DisplayPos(const Object& o, const geom::Matrix& f) const {
  return geom::Apply(page_.display, geom::Apply(f, o.Pos()));
}

void TextPage::ProcessTextObject(size_t index) {
  const Object& o = *page_.objects[index];
  if (std::abs(o.rect.x1 - o.rect.x0) < 0.01 || o.codes.empty()) return;
  const geom::Point dp = DisplayPos(o, o.form);
  // Without a finite place on the line no order can hold the object.
  if (!std::isfinite(dp.x) || !std::isfinite(dp.y)) return;
  // Only the first object to get this far finds the map empty, as the flush below is followed by
  // an insertion.
  if (pending_.empty()) {
    pending_.emplace(dp.x, Transformed{&o, o.form});
    return;
  }
  if (IsSameAsPreTextObject(index)) return;
  // This is the entry with the greatest display x, not the latest to arrive.
  const Transformed& last = std::prev(pending_.end())->second;
  const Object& p = *last.obj;
  const double w1 = TransformDistance(
      geom::Mul(p.matrix, last.form),
      std::abs(static_cast<double>(CharWidthOf(p.codes.back(), *p.font)) * p.size / 1000));
  const double w2 = TransformDistance(
      geom::Mul(o.matrix, o.form),
      std::abs(static_cast<double>(CharWidthOf(o.codes.front(), *o.font)) * o.size / 1000));
  const double threshold = std::max(w1, w2) / 4;
  // At size 10, with 500-unit glyphs and unscaled matrices, threshold is 5 / 4 = 1.25, so a y step
  // above 2.5 starts a new group.
  if (std::abs(DisplayPos(p, last.form).y - dp.y) > 2 * threshold) {
    ProcessPending();
    // ProcessPending does not empty the map; without this the group would be emitted again.
    pending_.clear();
  }
  pending_.emplace(dp.x, Transformed{&o, o.form});
}

bool TextPage::IsSameAsPreTextObject(size_t index) const {
  const Object& o = *page_.objects[index];
  const std::vector<size_t>& list = by_holder_.at(o.holder);
  const size_t pos = holder_pos_[index];
  for (size_t k = 1; k <= kDuplicateLookBack && k <= pos; k++) {
    if (IsSameTextObject(*page_.objects[list[pos - k]], o)) return true;
  }
  return false;
}

bool TextPage::IsSameTextObject(const Object& q, const Object& o) const {
  geom::Rect inter = o.rect;
  if (o.rect.Empty() && q.rect.Empty()) {
    if (chars_.size() >= 2) {
      const geom::Rect& b = chars_[chars_.size() - 2].box;
      if (!(std::abs(o.rect.x0 - q.rect.x0) <= b.x1 - b.x0)) return false;
    }
  } else {
    inter = geom::Intersect(o.rect, q.rect);
    const double qw = q.rect.x1 - q.rect.x0;
    // The comparisons are negated so that NaN counts as different.
    if (!(inter.Width() > 0 && inter.Height() > 0) || !(std::abs(inter.Width() - qw) <= qw / 2) ||
        o.size != q.size) {
      return false;
    }
  }
  if (o.codes != q.codes) return false;
  const geom::Point op = o.Pos(), qp = q.Pos();
  // At size 10 with a last glyph of 500 units wx is 4.5, so a copy shifted by 1 can still match.
  const double wx = 0.9 * static_cast<double>(CharWidthOf(o.codes.back(), *o.font)) * o.size / 1000;
  const double wy = std::max({inter.Height(), inter.Width(), o.size}) / 8;
  return std::abs(op.x - qp.x) <= wx && std::abs(op.y - qp.y) <= wy;
}

void TextPage::ProcessPending() {
  for (const auto& [x, entry] : pending_) {
    const Object& o = *entry.obj;
    const geom::Matrix& f = entry.form;
    if (std::abs(o.rect.x1 - o.rect.x0) < 0.01) continue;
    const MarkKind s = PreMarkedContent(o);
    // A skipped object still becomes the predecessor for the next join.
    if (s == MarkKind::kSkip) {
      prev_obj_ = &o;
      prev_form_ = f;
      continue;
    }
    if (prev_obj_ != nullptr) {
      const Join k = ProcessInsertObject(o, f);
      line_rect_ = k == Join::kLineBreak ? o.rect : Union(line_rect_, o.rect);
      if (!ProcessGenerateCharacter(k, o, f)) continue;
    } else {
      line_rect_ = o.rect;
    }
    // Taken after ProcessGenerateCharacter, so whatever that call added stays outside the
    // reversal.
    const size_t a = line_chars_.size(), b = line_text_.size();
    // ActualText looks at the object before this one; the characters do not.
    const bool reverse =
        s == MarkKind::kReplace ? ProcessMarkedContent(o, f) : ProcessTextObjectItems(o, f);
    prev_obj_ = &o;
    prev_form_ = f;
    if (reverse) ReverseTemp(a, b);
  }
}

}  // namespace tavry::pdfrender::text
