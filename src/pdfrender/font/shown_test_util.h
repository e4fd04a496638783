// The glyphs a page shows, by a walk of its text operators, and the glyphs `mutool trace` shows,
// for comparing the fonts against MuPDF and poppler.
#ifndef TAVRY_PDFRENDER_FONT_SHOWN_TEST_UTIL_H_
#define TAVRY_PDFRENDER_FONT_SHOWN_TEST_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdfrender/font/font.h"
#include "pdfrender/pdf/doc/doc.h"

namespace tavry::pdfrender::font::testing {

// One code of a shown string and the font it was shown in.
struct Shown {
  std::shared_ptr<const Font> font;
  uint32_t code = 0;
};

// Every code the page's Tj, TJ, ' and " show, in content order, through Form XObjects (nested at
// most a few deep) but not through Type 3 glyph procedures. Strings shown without a loadable font
// are skipped.
std::vector<Shown> ShownCodes(const doc::Doc& doc, const doc::Page& page, Cache& cache);

// A shown string, its escapes decoded, and its font.
struct ShownString {
  std::shared_ptr<const Font> font;
  std::string bytes;
};

// The strings of the same walk, each whole, in the order they are reached.
std::vector<ShownString> ShownStrings(const doc::Doc& doc, const doc::Page& page, Cache& cache);

// One <g> element of `mutool trace`.
struct TraceGlyph {
  std::string font;  // the span's font name
  std::string unicode, glyph;
  double adv = 0;
};

// The glyphs `mutool trace` shows on page `page` (from 1) of `path`; nullopt when mutool fails.
std::optional<std::vector<TraceGlyph>> TraceGlyphs(const std::filesystem::path& path, int page);

// The UTF-8 form of a font's Unicode text, UTF-16 surrogate pairs joined.
std::string Utf8(const std::u32string& text);

}  // namespace tavry::pdfrender::font::testing

#endif  // TAVRY_PDFRENDER_FONT_SHOWN_TEST_UTIL_H_
