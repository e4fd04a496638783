// The program of a simple font drawn with a built-in TrueType face: the face's glyphs with the
// synthetic bold and italic its face-mapper result asks for.
//
// Thread safety: immutable once made; the face is loaded once per process and shared.
#ifndef TAVRY_PDFRENDER_FONT_SUBST_PROGRAM_H_
#define TAVRY_PDFRENDER_FONT_SUBST_PROGRAM_H_

#include <optional>
#include <utility>

#include "pdfrender/font/program.h"
#include "pdfrender/font/subst/subst.h"
#include "pdfrender/font/truetype/truetype.h"

namespace tavry::pdfrender::font {

class SubstProgram final : public Program {
 public:
  // REQUIRES: res.face is one of the TrueType faces 0-11 (it is loaded here).
  explicit SubstProgram(subst::Result res);
  int NumGlyphs() const override { return face_->num_glyphs; }
  // Empty for an id outside the face.
  geom::Path Outline(int64_t gid) const override;
  // 4096 per em for a synthesized result, else the face's own units.
  std::pair<int, bool> Units() const override;
  double Advance(int64_t gid) const override;
  std::optional<geom::Rect> ControlBox(int64_t gid) const override;

  const subst::Result& result() const { return res_; }
  const truetype::Font& face() const { return *face_; }

 private:
  subst::Result res_;
  const truetype::Font* face_;
};

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_SUBST_PROGRAM_H_
