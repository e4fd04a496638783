// The name tables of the face mapper, shared by its steps and its tests.
#ifndef TAVRY_PDFRENDER_FONT_SUBST_NAMES_H_
#define TAVRY_PDFRENDER_FONT_SUBST_NAMES_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "pdfrender/font/subst/face.h"

namespace tavry::pdfrender::font::subst {

// The standard base index: 0-11 in groups of four (regular, bold, bold italic, italic), 12
// Symbol, 13 ZapfDingbats; kNotStandard for any other font.
inline constexpr int kNotStandard = 14;
extern const std::array<std::string_view, 14> kStandardNames;

// The base index of a known spelling (lower-cased before the lookup), or nothing.
std::optional<int> AliasIndex(std::string_view name);
// The face of one of the twelve standard names 0-11 (exact), or kNoFace.
Face StandardFace(std::string_view standard_name);
// Without spaces, hyphens and commas, cut at a '+' after the first byte, in lower case.
std::string Normalize(std::string_view name);

}  // namespace tavry::pdfrender::font::subst

#endif  // TAVRY_PDFRENDER_FONT_SUBST_NAMES_H_
