// Small PDF files holding one font dictionary, for the font loader's tests.
#ifndef TAVRY_PDFRENDER_FONT_FONT_TEST_UTIL_H_
#define TAVRY_PDFRENDER_FONT_FONT_TEST_UTIL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdfrender/font/font.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::font::testing {

// An opened file whose object 3 is `font_dict` and whose further objects are `extra` (number to
// body); the file keeps its bytes.
struct FontFile {
  std::string bytes;
  std::unique_ptr<xref::File> file;
  obj::Object FontRef() const { return obj::Object::MakeRef(3, 0); }
};
FontFile MakeFontFile(const std::string& font_dict,
                      const std::map<uint32_t, std::string>& extra = {});

// A stream object's body holding `data` with `keys` in its dictionary.
std::string Stream(const std::string& keys, const std::string& data);

// A format 4 'cmap' table of one subtable for (platform, encoding) mapping each code to its glyph.
std::vector<uint8_t> CmapTable(int platform, int encoding,
                               std::vector<std::pair<uint16_t, uint16_t>> map);

// A TrueType program of `glyphs` glyphs with the given 'cmap' table; glyph 1 is `glyph1` (empty
// when not given), every advance is `advance`.
std::string TrueTypeBytes(int glyphs, const std::vector<uint8_t>& cmap, int units_per_em = 1000,
                          int advance = 500, std::vector<uint8_t> glyph1 = {});

// Loads object 3 of `f`, failing the test on an error.
std::shared_ptr<const Font> LoadOrDie(const FontFile& f);

}  // namespace tavry::pdfrender::font::testing

#endif  // TAVRY_PDFRENDER_FONT_FONT_TEST_UTIL_H_
