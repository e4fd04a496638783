/*
 * Nested content runs in an interpreter of its own that starts from the parent's remaining budgets
 * and running totals. After the run, Adopt brings the counts back, so operators, raster pixels and
 * list entries add up as if there had been one run.
 */
#include "pdfrender/interp/interpreter.h"

namespace tavry::pdfrender::interp {

namespace {

int64_t Entries(const display::List& l, int64_t pen_entries) {
  return static_cast<int64_t>(l.points.size() + l.verbs.size()) + pen_entries;
}

}  // namespace

std::unique_ptr<Interpreter> Interpreter::Nested(const geom::Rect& area) {
  Options sub_opt = opt_;
  sub_opt.defer_images = false;
  Services sub_svc = svc_;
  sub_svc.images = &Images();
  auto sub = std::make_unique<Interpreter>(ctx_, sub_svc, area, sub_opt);
  sub->nest_ = nest_ + 1;
  sub->resources_ = resources_;
  sub->pixels_left_ = pixels_left_;
  sub->operators_left_ = operators_left_;
  sub->raster_pixels_left_ = raster_pixels_left_;
  // For the child, the parent's own list is outside too, so it is added to what the parent already
  // had outside.
  sub->outside_items_ = outside_items_ + static_cast<int64_t>(out_.list.items.size());
  sub->outside_entries_ = outside_entries_ + Entries(out_.list, pen_entries_);
  sub->too_complex_ = too_complex_;
  sub->tiles_made_ = tiles_made_;
  sub->masks_made_ = masks_made_;
  sub->oc_ = oc_;
  return sub;
}

// The counters are overwritten, not reduced: whatever the parent spent between Nested and Adopt
// would drop out of them.
void Interpreter::Adopt(const Interpreter& sub) {
  operators_left_ = sub.operators_left_;
  raster_pixels_left_ = sub.raster_pixels_left_;
  // The parent's own items are taken off because they are counted from its list: 10 outside, 5 own
  // and 3 from the child give 15 + 3 - 5 = 13.
  outside_items_ = sub.outside_items_ + static_cast<int64_t>(sub.out_.list.items.size()) -
                   static_cast<int64_t>(out_.list.items.size());
  outside_entries_ = sub.outside_entries_ + Entries(sub.out_.list, sub.pen_entries_) -
                     Entries(out_.list, pen_entries_);
  too_complex_ = too_complex_ || sub.too_complex_;
  tiles_made_ = sub.tiles_made_;
  masks_made_ = sub.masks_made_;
  if (oc_ == nullptr) oc_ = sub.oc_;
  for (const std::string& m : sub.out_.missing) Miss(m);
}

}  // namespace tavry::pdfrender::interp
