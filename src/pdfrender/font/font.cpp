/*
 * Answers the questions drawing asks of a loaded font: the next code, its width, its glyph and
 * that glyph's outline. Composite fonts go from code to CID through the CMap and then to a width
 * or glyph; simple fonts index 256-entry tables by code. Only the outline cache changes after
 * loading, under mu_.
 */
#include "pdfrender/font/font.h"

#include "base/mutex.h"
#include "pdfrender/font/subst/synth.h"
#include "pdfrender/font/subst_program.h"

namespace tavry::pdfrender::font {

// The range check comes before the allocation, so a /W with only CIDs outside the range leaves the
// tables empty.
void CIDWidths::Set(int64_t cid, double w) {
  if (cid < 0 || cid >= kNumCIDs) return;
  if (has_.empty()) {
    w_.assign(kNumCIDs, 0);
    has_.assign(kNumCIDs, false);
  }
  w_[cid] = w;
  has_[cid] = true;
}

const double* CIDWidths::Find(int64_t cid) const {
  if (has_.empty() || cid < 0 || cid >= kNumCIDs || !has_[cid]) return nullptr;
  return &w_[cid];
}

std::pair<uint32_t, int> Font::Next(std::string_view s) const {
  if (s.empty()) return {0, 0};
  if (composite) return cmap->Next(s);
  return {static_cast<uint8_t>(s[0]), 1};
}

double Font::Width(uint32_t code) const {
  if (composite) {
    const double* w = cid_w.Find(cmap->CID(code));
    return (w ? *w : dw) / 1000;
  }
  if (code < 256 && has_width[code]) return widths[code] / 1000;
  // A font without /Widths (the standard fourteen may omit it) advances by its program's
  // metrics, as every reader does; a zero advance would pile its glyphs on one spot.
  if (code < 256 && ti.use_font_w && t3 == nullptr && prog != nullptr && gids[code] >= 0) {
    return prog->Advance(gids[code]) / prog->Units().first;
  }
  return missing_w / 1000;
}

int64_t Font::GID(uint32_t code) const {
  if (!composite) return code < 256 ? gids[code] : 0;
  // A substitute face has its own glyph ids, so this comes before the file's map and charset.
  if (cid_sub) return CidSubstGlyph(code).first;
  int64_t cid = cmap->CID(code);
  if (has_cid_to_gid) {
    return cid >= 0 && cid < static_cast<int64_t>(cid_to_gid.size()) ? cid_to_gid[cid] : 0;
  }
  if (const auto* c = dynamic_cast<const CffProgram*>(prog.get()); c && c->font().cid) {
    // A CID the font lacks draws glyph 0.
    if (cid < 0 || cid >= kNumCIDs) return 0;
    return c->font().GlyphByCID(static_cast<int>(cid)).value_or(0);
  }
  return cid;
}

std::pair<int64_t, bool> Font::Glyph(uint32_t code) const {
  int64_t gid = GID(code);
  // Glyph 0 normally counts as drawable. For a substituted TrueType font without /ToUnicode it
  // means the face lacks the character, so the fallback face is tried.
  if (subst_result && (gid < 0 || (gid == 0 && subst_true_type && !subst_has_to_uni))) {
    return FallbackGlyph(code);
  }
  if (gid < 0) return {0, false};
  return {gid, true};
}

std::string_view Font::GlyphName(uint32_t code) const {
  if (composite || code > 255) return {};
  return names[code];
}

geom::Path Font::Outline(int64_t gid) const {
  if (!prog) return {};
  {
    base::MutexLock lock(mu_);
    if (auto it = outlines_.find(gid); it != outlines_.end()) return it->second;
  }
  const int64_t n = prog->NumGlyphs();
  // Ids from n on belong to the fallback face: with n = 200, id 205 is its glyph 5.
  geom::Path path = fallback && gid >= n ? fallback->Outline(gid - n) : prog->Outline(gid);
  // The lock is not held while a path is built, so two threads may build the same one;
  // insert_or_assign accepts the second.
  base::MutexLock lock(mu_);
  outlines_.insert_or_assign(gid, path);
  return path;
}

std::pair<int, bool> Font::Units() const {
  if (!prog) return {1000, false};
  if (fallback && dynamic_cast<const SubstProgram*>(prog.get()) &&
      subst::Synthesized(fallback->result())) {
    return {4096, true};
  }
  return prog->Units();
}

}  // namespace tavry::pdfrender::font
