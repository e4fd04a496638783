// The fixed vocabulary of PDF text fonts: the predefined single-byte encodings (code to glyph
// name) and the standard strings of CFF programs. All tables are constant data, safe to read from
// any thread.
//
//   std::string_view name = kWinAnsiEncoding[0xA0];   // "space"
//   std::string_view sid = kStandardStrings[390];      // "Semibold"
#ifndef TAVRY_PDFRENDER_FONT_ENCODING_ENCODING_H_
#define TAVRY_PDFRENDER_FONT_ENCODING_ENCODING_H_

#include <array>
#include <string_view>

namespace tavry::pdfrender::font::encoding {

// Glyph names indexed by code; an empty name means the code has no glyph (.notdef is never
// stored).
using Encoding = std::array<std::string_view, 256>;

extern const Encoding kStandardEncoding;
// Holds the second codes of its notes too: space at 160, hyphen at 173, and bullet at the codes
// the table itself leaves empty.
extern const Encoding kWinAnsiEncoding;
// Holds the Mac OS Roman characters the PDF table leaves empty (notequal, apple, ...).
extern const Encoding kMacRomanEncoding;
// The small capitals, old-style figures and fractions of expert fonts: 165 codes.
extern const Encoding kMacExpertEncoding;
extern const Encoding kPDFDocEncoding;
// The built-in encodings of the Symbol and ZapfDingbats fonts.
extern const Encoding kSymbolEncoding;
extern const Encoding kZapfDingbatsEncoding;

inline constexpr int kNumStandardStrings = 391;
// SID 0 (".notdef") to 390; higher SIDs name strings of the font's own String INDEX.
extern const std::array<std::string_view, kNumStandardStrings> kStandardStrings;

}  // namespace tavry::pdfrender::font::encoding

#endif  // TAVRY_PDFRENDER_FONT_ENCODING_ENCODING_H_
