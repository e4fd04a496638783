// A loaded PDF font and the per-document font cache.
//
//   Cache cache;
//   auto font = cache.Get(file, page_fonts->Get("F1"));   // shared by every page of the file
//   auto [code, n] = (*font)->Next(bytes);
//   auto [gid, drawable] = (*font)->Glyph(code);
//   double advance = (*font)->Width(code);                 // text space units
//
// A Font is filled while loading and read-only afterwards, except its outline cache, which is
// guarded by its own mutex; any number of threads may use one Font and one Cache at once.
#ifndef TAVRY_PDFRENDER_FONT_FONT_H_
#define TAVRY_PDFRENDER_FONT_FONT_H_

#include <absl/container/flat_hash_map.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "pdfrender/display/display.h"
#include "pdfrender/font/cmap.h"
#include "pdfrender/font/interval_index.h"
#include "pdfrender/font/program.h"
#include "pdfrender/font/subst/subst.h"
#include "pdfrender/font/sysfont/sysfont.h"
#include "pdfrender/font/tounicode.h"
#include "pdfrender/font/type3.h"
#include "pdfrender/geom/geom.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::font {

inline const base::Error ErrUnsupportedFont = base::Error::New("font: unsupported font type");
inline const base::Error ErrBadDescendant = base::Error::New("font: bad descendant font");
// The error of a font whose glyphs cannot be drawn because the file holds no program for it.
inline const base::Error ErrNotEmbedded = base::Error::New("font: not embedded");

// CIDs are 0 to 65,535; no table is made for a font without /W entries.
inline constexpr int64_t kNumCIDs = 65536;
// /W assignments read per font; a few megabytes of ranges must not cost billions of steps.
inline constexpr int64_t kMaxWidthAssignments = int64_t{1} << 20;

// Widths by CID in thousandths, from a descendant font's /W.
class CIDWidths {
 public:
  void Set(int64_t cid, double w);
  // Null when the CID has no width.
  const double* Find(int64_t cid) const;
  bool Empty() const { return has_.empty(); }

 private:
  std::vector<double> w_;
  std::vector<bool> has_;
};

// The /W array of a descendant font; CIDs outside 0 to 65,535 are dropped and reading stops
// after kMaxWidthAssignments.
CIDWidths ReadW(const xref::File& file, const obj::Object& w);

// A glyph box in thousandths of the em, y up; the zero box means "no box".
struct Box {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// A text width not given by the file; measured with the program on first use when allowed.
inline constexpr int64_t kNoWidth = 65535;

// What text extraction needs, in integer thousandths; see CharWidth and Unicode.
struct TextInfo {
  TextInfo();
  // kNoWidth until given or measured; measuring writes under the font's mutex.
  mutable std::array<std::atomic<int64_t>, 256> widths;
  bool use_font_w = false;                     // no /Widths: measure the program
  std::shared_ptr<const ToUnicode> to_uni;     // null without a non-empty /ToUnicode
  int64_t dw = 1000;                           // composite fonts' /DW, truncated
  std::array<std::u32string, 256> simple_uni;  // text of each code's glyph name
};

// Vertical writing metrics of a composite font, in thousandths.
struct VertInfo {
  struct Metric {
    int64_t lo = 0, hi = 0;  // first and last CID
    int64_t w1 = 0;          // w1y for /W2, the horizontal width for /W
    int64_t vx = 0, vy = 0;  // the position vector (/W2 only)
  };
  std::vector<Metric> metrics;  // /W2 in array order; the first holding a CID decides
  int64_t dvy = 880;            // /DW2
  int64_t dw1 = -1000;
  std::vector<Metric> widths;  // /W in array order
  int64_t dw = 1000;
  IntervalIndex metric_index, width_index;  // over metrics and widths, first first
};

// A /W2 (n = 3) or /W (n = 1) array as entries in array order; the list form stops adding
// entries at kMaxVertEntries.
inline constexpr size_t kMaxVertEntries = size_t{1} << 20;
std::vector<VertInfo::Metric> MetricsArray(const xref::File& file, const obj::Object& value, int n);

// A font is the glyph source of the display list items drawn in it.
class SubstProgram;
struct CIDSubst;

// Supplies the installed fonts for CJK substitution; may return null.
using SysFonts = std::function<const sysfont::Fonts*()>;

class Font : public display::GlyphSource {
 public:
  // Written while loading only.
  std::string name;  // /BaseFont
  bool composite = false;
  bool vertical = false;
  // By one-byte code of a simple font; composite fonts leave them zero.
  std::array<double, 256> widths{};  // thousandths, as in /Widths
  std::array<bool, 256> has_width{};
  std::array<int64_t, 256> gids{};
  std::array<std::string, 256> names;  // glyph names after /Encoding and /Differences
  double missing_w = 0;
  // Composite fonts only.
  std::shared_ptr<const CMap> cmap;
  std::vector<uint16_t> cid_to_gid;  // indexed by CID; empty when Identity or absent
  bool has_cid_to_gid = false;
  CIDWidths cid_w;
  double dw = 0;  // 1000 for a descendant without /DW, 0 without a usable descendant
  std::shared_ptr<const Program> prog;  // null: every glyph is empty
  std::string ordering;                 // the descendant's /CIDSystemInfo /Ordering
  std::shared_ptr<const VertInfo> vert;
  std::shared_ptr<const Type3Data> t3;  // set for Type 3 fonts
  const xref::File* t3_file = nullptr;  // where their procedures are read, on first use  // set for
                                        // vertical composite fonts
  TextInfo ti;
  // Simple fonts drawn with a built-in face because the file holds no usable program.
  std::optional<subst::Result> subst_result;
  bool subst_true_type = false;   // the /Subtype is TrueType
  bool subst_has_to_uni = false;  // the dictionary has a /ToUnicode key
  bool all_cap = false;
  // A second face for characters the first lacks; its glyph ids follow those of prog.
  std::shared_ptr<const SubstProgram> fallback;
  bool spacing = false;  // glyphs of prog are fitted to the PDF widths
  bool fallback_spacing = false;
  // Composite fonts without a program drawn with an installed CJK face or a built-in one.
  std::shared_ptr<const CIDSubst> cid_sub;
  // A loading problem that leaves the font usable.
  std::optional<base::Error> err;
  std::vector<std::string> warnings;

  // The next code of a shown string and its length in bytes; (0, 0) for an empty string.
  std::pair<uint32_t, int> Next(std::string_view s) const;
  // Advance in text space units.
  double Width(uint32_t code) const;
  int64_t GID(uint32_t code) const;
  // (glyph id, drawable); a negative id is not drawable, glyph 0 is.
  std::pair<int64_t, bool> Glyph(uint32_t code) const;
  // Empty for composite fonts and codes above 255.
  std::string_view GlyphName(uint32_t code) const;
  // One em is 1.0; computed once per glyph id.
  geom::Path Outline(int64_t gid) const override;
  // (units per em of the outlines, whether from a TrueType glyph table); (1000, false) without
  // a program.
  std::pair<int, bool> Units() const;
  std::optional<std::pair<int, bool>> AtlasUnits() const override { return Units(); }
  // Text widths in thousandths: the file's, else measured from the program (0 when measuring
  // is not allowed).
  int64_t CharWidth(uint32_t code) const;
  // The glyph's control box rounded outward; the zero box without a program.
  Box CharBBox(uint32_t code) const;
  // Code points (a ToUnicode map's surrogate pairs joined, a lone surrogate U+FFFD); empty when
  // unknown.
  std::u32string Unicode(uint32_t code) const;
  // The code whose text is `value`: 0 for a composite font without one, 0xFFFFFFFF for a
  // simple font without one.
  uint32_t CharCodeFromUnicode(uint32_t value) const;
  bool IsCID() const { return composite; }
  // w1y of a vertical font's character; -1000 without vertical metrics.
  int64_t VertWidth(uint32_t code) const;
  // The position vector (vx, vy); (0, 0) without vertical metrics.
  std::pair<int64_t, int64_t> VertOrigin(uint32_t code) const;
  bool Type3() const { return t3 != nullptr; }
  // The identity matrix and no resources for other fonts.
  geom::Matrix Type3Matrix() const { return t3 ? t3->matrix : geom::Matrix{1, 0, 0, 1, 0, 0}; }
  std::shared_ptr<obj::Dict> Type3Resources() const { return t3 ? t3->resources : nullptr; }
  // The code's procedure with its scanned width and box; null for other fonts, codes above 255
  // and codes without a procedure.
  std::shared_ptr<const Type3Glyph> Type3GlyphOf(uint32_t code) const;
  bool Composite() const { return composite; }
  // The matrix that fits a substitute glyph to the font's width (and, for CJK faces, turns
  // vertical punctuation), applied in glyph space before the text rendering matrix; the
  // identity and false for glyphs that need none.
  std::pair<geom::Matrix, bool> GlyphMatrix(uint32_t code) const;
  // A glyph of the fallback face for a substituted font's code its face lacks: an id past the
  // program's glyphs, or not found.
  std::pair<int64_t, bool> FallbackGlyph(uint32_t code) const;
  bool Vertical() const { return vertical; }

 private:
  friend void LoadCIDSubstitute(Font&, const xref::File&, const obj::Dict&, const obj::Dict*,
                                const SysFonts&);
  // (glyph id, whether it is a vertical form) of a CJK substitute; -1 for no glyph.
  std::pair<int64_t, bool> CidSubstGlyph(uint32_t code) const;
  Box CidSubstBBox(uint32_t code) const;
  std::pair<geom::Matrix, bool> CidGlyphMatrix(uint32_t code) const;
  std::u32string PredefinedUnicode(uint32_t code) const;
  Box ComputeBBox(int64_t gid) const;
  int64_t Type3Width(uint32_t code) const;

  mutable base::Mutex mu_;  // also held while a width of ti.widths is measured
  mutable absl::flat_hash_map<int64_t, geom::Path> outlines_ ABSL_GUARDED_BY(mu_);
  mutable absl::flat_hash_map<int64_t, Box> boxes_ ABSL_GUARDED_BY(mu_);
  mutable absl::flat_hash_map<uint32_t, std::shared_ptr<const Type3Glyph>> t3_glyphs_
      ABSL_GUARDED_BY(mu_);
};

// The /FontDescriptor of a font dictionary (null when it is no dictionary) and its first font-file
// stream of FontFile, FontFile2, FontFile3 with the key found ("" and null when none).
struct Descriptor {
  const obj::Dict* dict = nullptr;
  std::string key;
  std::shared_ptr<obj::Stream> stream;
};
Descriptor FindDescriptor(const xref::File& file, const obj::Dict& font);

// Loads one font dictionary. Fails with ErrUnsupportedFont for an unknown /Subtype; a fault in
// damaged data becomes an error recognised by ErrInternal ("font: internal error: ...").
base::Result<std::shared_ptr<const Font>> LoadGuarded(const xref::File& file, const obj::Dict& dict,
                                                      const SysFonts& sys = {});

// One per document; fonts are never evicted. A Type 3 font reads its glyph procedures from the
// File on first use, so the File must outlive every font loaded from it.
class Cache {
 public:
  // The installed fonts CJK fonts without a program are drawn with: the process's scan of the
  // system and user font folders unless the opener sets another supplier (or none).
  SysFonts sys = [] { return &sysfont::Default(); };

  // The font of a /Font resource value (a reference or a direct dictionary), loaded once per
  // reference and per direct dictionary; failures are not remembered. Fails with
  // "font: resource is not a dictionary" for any other value.
  base::Result<std::shared_ptr<const Font>> Get(const xref::File& file, const obj::Object& value);
  // Helvetica, for pages that name a font they do not have.
  base::Result<std::shared_ptr<const Font>> Stock(const xref::File& file);

 private:
  struct Direct {
    std::shared_ptr<obj::Dict> dict;  // keeps the key's address from being reused
    std::shared_ptr<const Font> font;
  };
  base::Mutex mu_;  // held only for map access, never while a font loads
  absl::flat_hash_map<obj::Ref, std::shared_ptr<const Font>> m_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<const obj::Dict*, Direct> direct_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<const Font> stock_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_FONT_H_
