/*
 * Serves a face's glyphs in one of two unit systems, picked by subst::Synthesized(res_): the
 * face's own units, or 4096 per em once a slant or emboldening is asked for. Units, Advance and
 * ControlBox must take the same branch, or widths and boxes would no longer match the units
 * reported. Outline stays in em units either way.
 */
#include "pdfrender/font/subst_program.h"

#include "pdfrender/font/subst/synth.h"

namespace tavry::pdfrender::font {

namespace {

constexpr int kSynthUnits = 4096;

}  // namespace

SubstProgram::SubstProgram(subst::Result res)
    : res_(std::move(res)), face_(subst::TrueTypeFace(res_.face)) {}

geom::Path SubstProgram::Outline(int64_t gid) const {
  if (gid < 0 || gid >= face_->num_glyphs) return {};
  return subst::Glyph(res_, static_cast<int>(gid));
}

std::pair<int, bool> SubstProgram::Units() const {
  return {subst::Synthesized(res_) ? kSynthUnits : face_->units_per_em, true};
}

double SubstProgram::Advance(int64_t gid) const {
  if (gid < 0 || gid >= face_->num_glyphs) return 0;
  double advance = face_->Advance(static_cast<int>(gid));
  if (!subst::Synthesized(res_)) return advance;
  // The advance is rescaled but not widened for the emboldening: 1139 in a 2048-unit face becomes
  // 2278.
  return advance * kSynthUnits / face_->units_per_em;
}

std::optional<geom::Rect> SubstProgram::ControlBox(int64_t gid) const {
  if (gid < 0 || gid >= face_->num_glyphs) return std::nullopt;
  if (!subst::Synthesized(res_)) return face_->ControlBox(static_cast<int>(gid));
  geom::Path p = Outline(gid);
  if (p.pts.empty()) return std::nullopt;
  geom::Rect b = p.Bounds();
  return geom::Rect{b.x0 * kSynthUnits, b.y0 * kSynthUnits, b.x1 * kSynthUnits, b.y1 * kSynthUnits};
}

}  // namespace tavry::pdfrender::font
