// The vertical forms of an OpenType face: the single substitutions of its GSUB "vert" and "vrt2"
// features, which turn punctuation, brackets and long-vowel marks for vertical writing.
//
//   std::optional<GsubVertical> v = ParseGSUB(face.Table("GSUB"));
//   uint16_t form = v ? v->Vertical(glyph) : 0;  // 0: keep the glyph
//
// Parsing reads each script, language system, lookup, subtable and coverage table once however
// many records share it, and stops (giving nothing) past a fixed number of reads; a truncated or
// inconsistent table, or a version other than 1.0, gives nothing. Immutable once parsed: any
// thread may call Vertical.
#ifndef TAVRY_PDFRENDER_FONT_GSUB_H_
#define TAVRY_PDFRENDER_FONT_GSUB_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavry::pdfrender::font {

// One single-substitution subtable.
struct GsubSingle {
  bool valid = false;                           // substitution format 1 or 2
  bool cover_ok = false;                        // coverage format 1 or 2
  bool format2 = false;                         // coverage format 2
  std::vector<uint16_t> glyphs;                 // coverage format 1
  std::vector<std::array<uint16_t, 3>> ranges;  // coverage format 2: start, end, index
  bool is_delta = false;                        // substitution format 1
  int16_t delta = 0;
  std::vector<uint16_t> substs;  // substitution format 2

  // The coverage index of the glyph, or -1.
  int64_t Coverage(uint16_t glyph) const;
};

struct GsubLookup {
  bool single = false;  // lookup type 1
  std::vector<std::shared_ptr<const GsubSingle>> subs;
};

class GsubVertical {
 public:
  // The vertical form of the glyph, or 0 for none.
  uint16_t Vertical(uint16_t glyph) const;

  // The lookup indices of each chosen feature, in ascending feature-index order.
  std::vector<std::vector<uint16_t>> features;
  std::vector<std::shared_ptr<const GsubLookup>> lookups;  // shared where offsets repeat
};

// Nothing for a bad table; `data` is the face's whole "GSUB" table.
std::optional<GsubVertical> ParseGSUB(std::span<const uint8_t> data);

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_GSUB_H_
