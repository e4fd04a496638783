// What a font is drawn with when the PDF file carries no usable program for it: one of the
// built-in faces (face.h) or, for CJK fonts only, an installed face, with the weight and italic
// angle still to be produced synthetically (synth.h).
//
//   subst::Result r = subst::Find("Arial-BoldMT", false, flags, weight, italic_angle);
//   const truetype::Font* face = subst::TrueTypeFace(r.face);  // face 1, "Arial Bold"
//
// Flags are the font descriptor's /Flags (1 fixed pitch, 2 serif, 4 symbolic, 8 script, 0x40
// italic) plus kCompleteMetrics, which callers set when the descriptor's weight and italic angle
// are to be used. Every function is pure over constant tables and the installed fonts, which are
// only read: any number of threads may call them at once.
#ifndef TAVRY_PDFRENDER_FONT_SUBST_SUBST_H_
#define TAVRY_PDFRENDER_FONT_SUBST_SUBST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pdfrender/font/subst/face.h"
#include "pdfrender/font/sysfont/sysfont.h"

namespace tavry::pdfrender::font::subst {

inline constexpr int kFixedPitch = 1;
inline constexpr int kSerifFlag = 2;
inline constexpr int kSymbolicFlag = 4;
inline constexpr int kScriptFlag = 8;
inline constexpr int kItalicFlag = 0x40;
inline constexpr int kBoldStyle = 0x40000;
// Not a PDF flag: the descriptor has ItalicAngle, Ascent, CapHeight, Descent and StemV.
inline constexpr int kCompleteMetrics = 0x80000;

// Charset codes of CJK requests.
inline constexpr int kShiftJISCharset = 128;
inline constexpr int kHangulCharset = 129;
inline constexpr int kGB2312Charset = 134;
inline constexpr int kBig5Charset = 136;

// The substitution answer, a plain value.
struct Result {
  Face face = kSans;     // kNoFace when sys is used
  int weight = 0;        // still to be produced; 0 for none
  int italic_angle = 0;  // degrees still to be produced, negative leaning right; 0 for none
  std::string family;    // the name shown in warnings
  bool generic = false;  // the generic sans or serif fallback
  int standard = -1;     // 12 or 13 for the standard Symbol or ZapfDingbats font
  const sysfont::Face* sys = nullptr;  // the installed face to draw with, owned by the Fonts
  bool cjk = false;                    // a CJK request that matched no installed or built-in name
  int weight_cjk = 0;
  bool italic_cjk = false;
  int charset = 0;  // under which the installed face was chosen

  bool Symbolic() const { return standard >= 0; }
};

// Only built-in faces can result: the rendering of fonts that are not CJK does not depend on the
// machine. Never fails: an unknown font gets the generic fallback.
Result Find(std::string_view name, bool true_type, int flags, int weight, int italic_angle);
// As Find with a charset code (0 for none) and the installed fonts (may be null).
Result FindCJK(std::string_view name, bool true_type, int flags, int weight, int italic_angle,
               int charset, const sysfont::Fonts* fonts);

// The standard name of one of the 89 known spellings of the 14 standard fonts (compared in lower
// case), and true; otherwise the name unchanged and false.
std::pair<std::string, bool> StandardName(std::string_view name);
// The name without a leading subset tag (six capitals A-Z and '+').
std::string_view RemoveSubsetPrefix(std::string_view name);

}  // namespace tavry::pdfrender::font::subst

#endif  // TAVRY_PDFRENDER_FONT_SUBST_SUBST_H_
