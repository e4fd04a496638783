// TrueType character maps: the subtables of formats 0, 4, 6 and 12 kept from a face's 'cmap'
// table. A Cmap is a view into the face's bytes and is immutable: any thread may use it while the
// bytes live. Nothing here reports an error; damaged data maps fewer codes and no read leaves the
// subtable's bytes.
#ifndef TAVRY_PDFRENDER_FONT_TRUETYPE_CMAP_H_
#define TAVRY_PDFRENDER_FONT_TRUETYPE_CMAP_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "pdfrender/font/truetype/reader.h"

namespace tavry::pdfrender::font::truetype {

struct Cmap {
  int platform = 0;  // 0 Unicode, 1 Macintosh, 3 Windows, ...
  int encoding = 0;  // for platform 3: 0 symbol, 1 Unicode BMP, 10 Unicode full, ...
  Bytes data;        // from the subtable's first byte to the end of the 'cmap' table
  int format = 0;    // 0, 4, 6 or 12

  // The glyph id of `code`; 0 for an unmapped code (not told apart from .notdef). Format 12
  // answers are not reduced modulo anything, so they may exceed the face's glyph count.
  int64_t Lookup(int32_t code) const;

  // Calls `fn(code, glyph)` for every mapped code in table order. Format 4 skips glyph 0 and the
  // code 0xFFFF and reports a code twice when two segments hold it; format 12 reports glyph 0 too
  // and stops at the code 0x10FFFF and after 2^20 reports.
  void Mappings(const std::function<void(int32_t code, int64_t glyph)>& fn) const;
};

// The kept subtables of the 'cmap' table, in the order of its first 64 encoding records.
std::vector<Cmap> ParseCmaps(Bytes table);

}  // namespace tavry::pdfrender::font::truetype

#endif  // TAVRY_PDFRENDER_FONT_TRUETYPE_CMAP_H_
