// The fourteen faces built into the program that stand in for fonts a PDF file uses without a
// usable program: twelve TrueType faces with the widths of Helvetica, Courier and Times, style by
// style, and two bare CFF faces with the glyph names and widths of Symbol and ZapfDingbats.
//
//   const truetype::Font* f = subst::TrueTypeFace(subst::kSansBold);  // loaded on first use
//
// Each face is inflated and parsed on its first use, once per process (concurrent first uses
// wait for one load), and kept read-only for the life of the process: any thread may use it.
#ifndef TAVRY_PDFRENDER_FONT_SUBST_FACE_H_
#define TAVRY_PDFRENDER_FONT_SUBST_FACE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pdfrender/font/cff/cff.h"
#include "pdfrender/font/truetype/truetype.h"

namespace tavry::pdfrender::font::subst {

// A built-in face, 0 to 13; kNoFace where an installed face is used instead.
using Face = uint8_t;
inline constexpr Face kSans = 0;
inline constexpr Face kSansBold = 1;
inline constexpr Face kMono = 4;
inline constexpr Face kSerif = 8;
inline constexpr Face kSymbolFace = 12;
inline constexpr Face kDingbatsFace = 13;
inline constexpr int kNumFaces = 14;
inline constexpr Face kNoFace = 255;

// How a face poses as an installed font; installed is empty for faces 12 and 13.
struct FaceInfo {
  std::string_view installed;
  std::string_view family;
  std::string_view style;
  std::string_view file;  // the name of its data file without "data/" and ".z"
};

// REQUIRES: face < kNumFaces. Reads the table only; nothing is loaded.
const FaceInfo& Installed(Face face);
// The style is "Bold" or "Bold Italic" / "Italic" or "Bold Italic".
bool IsBold(Face face);
bool IsItalic(Face face);

// The inflated file, loading the face first. REQUIRES: face < kNumFaces. A face whose data is
// missing, corrupt or unparsable throws base::Panic ("subst: missing face sans-regular.ttf",
// "subst: corrupt face ...", "subst: unparsable face ...: <parser error>"): the faces are part of
// the program, so no document can cause it.
std::string_view FaceData(Face face);
// The TrueType font of faces 0-11, null for 12 and 13; loads the face as FaceData does.
const truetype::Font* TrueTypeFace(Face face);
// The CFF font of faces 12 and 13, null for 0-11; loads the face as FaceData does.
const cff::Font* CffFace(Face face);

// A face inflated and parsed anew, apart from the process's loaded faces: what a first use
// costs. Throws base::Panic as FaceData does.
struct LoadedFace {
  std::vector<uint8_t> bytes;
  std::optional<truetype::Font> tt;  // faces 0-11; views bytes
  std::optional<cff::Font> cff;      // faces 12 and 13; views bytes
};
std::unique_ptr<LoadedFace> LoadFace(Face face);

}  // namespace tavry::pdfrender::font::subst

#endif  // TAVRY_PDFRENDER_FONT_SUBST_FACE_H_
