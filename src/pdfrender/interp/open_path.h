// A path left open while a form or a Type 3 glyph draws into the same tables.
#ifndef TAVRY_PDFRENDER_INTERP_OPEN_PATH_H_
#define TAVRY_PDFRENDER_INTERP_OPEN_PATH_H_

#include <cstdint>
#include <vector>

#include "pdfrender/display/display.h"

namespace tavry::pdfrender::interp {

// A path left open across a form's Do (or a Type 3 glyph) keeps only its own verbs: the form's
// paths, written after it into the same tables, are moved out of its way when the form is done.
class OpenPath {
 public:
  explicit OpenPath(const display::List& l, const display::PathBuilder& pb)
      : builder_(pb), verbs_end_(l.verbs.size()) {
    if (!pb.open()) return;
    display::PathRef r = pb.Peek();
    verbs_.assign(l.verbs.begin() + r.v0, l.verbs.end());
    points_.assign(l.points.begin() + r.p0, l.points.end());
  }

  // Whether Restore copies the path: it is open and other paths followed it.
  bool Moves(const display::List& l) const {
    return builder_.open() && l.verbs.size() != verbs_end_;
  }
  // Verbs and points that a move copies.
  int64_t Size() const { return static_cast<int64_t>(verbs_.size() + points_.size()); }

  // The builder as it was, its verbs and points moved to the tables' end when others followed.
  display::PathBuilder Restore(display::List& l) const {
    if (!Moves(l)) return builder_;
    display::PathBuilder pb;
    pb.Begin(l);
    l.verbs.insert(l.verbs.end(), verbs_.begin(), verbs_.end());
    l.points.insert(l.points.end(), points_.begin(), points_.end());
    return pb;
  }

 private:
  display::PathBuilder builder_;
  size_t verbs_end_;
  std::vector<display::Verb> verbs_;
  std::vector<geom::Point> points_;
};

}  // namespace tavry::pdfrender::interp

#endif  // TAVRY_PDFRENDER_INTERP_OPEN_PATH_H_
