// The loaders behind LoadGuarded, one per kind of font; they run once per font before it is
// shared.
#ifndef TAVRY_PDFRENDER_FONT_LOADERS_H_
#define TAVRY_PDFRENDER_FONT_LOADERS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdfrender/font/font.h"

namespace tavry::pdfrender::font {

inline constexpr int64_t kSymbolic = 4;  // the /Flags bit of a font outside the standard set

// Values resolved through the file: an integer (reals truncated), a number; 0 for anything else.
int64_t IntOf(const xref::File& file, const obj::Object& o);
double NumberOf(const xref::File& file, const obj::Object& o);

// Type1, MMType1 and TrueType. Never fails: a missing or unreadable program is substituted.
void LoadSimple(Font& font, const xref::File& file, const obj::Dict& dict);
void LoadWidths(Font& font, const xref::File& file, const obj::Dict& dict);
// Fills font.names from /Encoding, /Differences, the program's built-in encoding (`prog` may
// be null) and, for a font that is not symbolic, StandardEncoding.
void EncodingNames(Font& font, const xref::File& file, const obj::Dict& dict, const Program* prog,
                   int64_t flags);
// 0 for an empty name, no program or a name the program lacks.
int64_t GlyphByName(const Program* prog, std::string_view name);
void MapTrueType(Font& font, const xref::File& file, const obj::Dict& dict,
                 const TrueTypeProgram& prog, int64_t flags);
// Type0: the CMap, the descendant's widths and program. Never fails: problems go to font.err.
void LoadComposite(Font& font, const xref::File& file, const obj::Dict& dict, const SysFonts& sys);
// A descendant without a program: an installed CJK face or a built-in one; font.err is
// ErrNotEmbedded when there is none or it cannot be read.
void LoadCIDSubstitute(Font& font, const xref::File& file, const obj::Dict& descendant,
                       const obj::Dict* descriptor, const SysFonts& sys);
// The text widths, the ToUnicode map, the glyph names' text and the ordering.
void LoadTextInfo(Font& font, const xref::File& file, const obj::Dict& dict);
// The vertical record of a vertical composite font; `descendant` may be null.
void LoadVertical(Font& font, const xref::File& file, const obj::Dict* descendant, int64_t dw);
// Type 3: the matrix, resources, procedures, widths and names.
void LoadType3(Font& font, const xref::File& file, const obj::Dict& dict);
// A simple font without a usable program, drawn with a built-in face. Never fails; clears
// font.err.
void Substitute(Font& font, const xref::File& file, const obj::Dict& dict,
                const obj::Dict* descriptor, std::string_view subtype);
// The glyphs left to the ToUnicode map and the AllCap letters, once the text information exists.
void FinishSubstitute(Font& font);
// Whether a substitute face differs enough from the named font that its glyphs are fitted to
// the PDF widths.
bool SpacingHeuristic(std::string_view name, const subst::Result& res);
// The /Widths of a simple font by code in thousandths (truncated), kNoWidth where none is
// declared (or /MissingWidth where the descriptor has one); nothing without a /Widths array.
std::optional<std::array<int64_t, 256>> DeclaredWidths(const xref::File& file,
                                                       const obj::Dict& dict);

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_LOADERS_H_
