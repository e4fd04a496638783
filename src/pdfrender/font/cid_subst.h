// Composite fonts whose descendant embeds no program, drawn with an installed CJK face (or a
// built-in one): codes go code -> CID -> Unicode -> the face's glyph, with vertical forms from the
// face's GSUB table in vertical writing.
//
// Thread safety: a CIDSubst and its program are immutable once the font is loaded; the installed
// file's bytes are shared with the installed-font set, which keeps them for the process.
#ifndef TAVRY_PDFRENDER_FONT_CID_SUBST_H_
#define TAVRY_PDFRENDER_FONT_CID_SUBST_H_

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pdfrender/font/cff/cff.h"
#include "pdfrender/font/gsub.h"
#include "pdfrender/font/program.h"
#include "pdfrender/font/subst/subst.h"
#include "pdfrender/font/subst/synth.h"
#include "pdfrender/font/truetype/truetype.h"

namespace tavry::pdfrender::font {

// The substitution state of one composite font. Not movable: face may point into owned_face.
struct CIDSubst {
  CIDSubst() = default;
  CIDSubst(const CIDSubst&) = delete;
  CIDSubst& operator=(const CIDSubst&) = delete;

  subst::Result res;
  std::shared_ptr<const std::string> bytes;  // the installed file; null for a built-in face
  std::optional<truetype::Font> owned_face;
  const truetype::Font* face = nullptr;
  std::optional<cff::Font> cff;         // the face's 'CFF ' outlines when it has no 'glyf'
  const truetype::Cmap* uni = nullptr;  // the Unicode cmap, or null: Unicode values are glyph ids
  std::optional<GsubVertical> gsub;     // vertical fonts only
  bool japan1 = false;
  std::string ordering;
  bool spacing = false;  // horizontal fonts: glyphs are fitted to the PDF widths
};

class CIDSubstProgram final : public Program {
 public:
  CIDSubstProgram(std::shared_ptr<const CIDSubst> cs, subst::Synth synth)
      : cs_(std::move(cs)), synth_(synth) {}
  int NumGlyphs() const override { return cs_->face->num_glyphs; }
  geom::Path Outline(int64_t gid) const override;
  // 4096 per em with a synthetic style, else the face's own units.
  std::pair<int, bool> Units() const override;
  double Advance(int64_t gid) const override;
  std::optional<geom::Rect> ControlBox(int64_t gid) const override;

 private:
  std::shared_ptr<const CIDSubst> cs_;
  subst::Synth synth_;
};

// The Japan1 transform of vertical punctuation the face has no vertical form for: the six
// stored bytes a-f of the CID's entry, or nothing.
std::optional<std::array<uint8_t, 6>> Japan1Transform(int64_t cid);
// A stored byte as a matrix value: (v - 255 when v > 127, else v) / 127.
float Japan1Value(uint8_t v);

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_CID_SUBST_H_
