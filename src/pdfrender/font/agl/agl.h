// Unicode for glyph names: the Adobe Glyph List with its rules for uniXXXX, uXXXX[XX],
// ligatures joined by '_' and the ZapfDingbats names a1, a2, ... Tables are constant data; every
// function is pure and safe from any thread.
//
//   ToUnicode("f_f_i")       // "ffi" as three code points
//   ToUnicode("A.sc")        // "A"
//   PSUnicode("uni0041.alt") // 0x41
#ifndef TAVRY_PDFRENDER_FONT_AGL_AGL_H_
#define TAVRY_PDFRENDER_FONT_AGL_AGL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavry::pdfrender::font::agl {

// The UTF-8 text of a glyph name; empty when the name, or any of its '_' components, has none.
// The suffix from the first '.' on is ignored.
std::string ToUnicode(std::string_view name);

// The one code point PostScript-style lookup gives a name, 0 when it gives none. uniXXXX and
// uXXXX[XX] forms are taken without range or surrogate tests; a glyph-list name gives the first
// code point of its text. Never splits at '_'.
uint32_t PSUnicode(std::string_view name);

// The glyph list's code points for `name` exactly as listed (no suffix or component rules);
// empty when the name is not in the list.
std::span<const char32_t> GlyphListEntry(std::string_view name);

inline constexpr size_t kGlyphListSize = 4281;

}  // namespace tavry::pdfrender::font::agl

#endif  // TAVRY_PDFRENDER_FONT_AGL_AGL_H_
