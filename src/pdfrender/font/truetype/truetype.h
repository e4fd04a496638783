// TrueType and OpenType faces (the sfnt container, collections included): tables, metrics, the
// 'post' glyph names, the character maps and the quadratic 'glyf' outlines with composite glyphs
// resolved. Hinting instructions are skipped.
//
//   base::Result<Font> font = Parse(bytes);           // bytes must outlive the font
//   if (font.ok()) geom::Path p = font->Outline(36);  // font units, y up
//
// A Font is immutable once parsed: any number of threads may call it at once. Every outline call
// is bounded (4,096 glyph visits, components 8 levels deep and 256 to a glyph, 32,768 points), and
// damaged glyph data gives a shorter or empty outline, never an error.
#ifndef TAVRY_PDFRENDER_FONT_TRUETYPE_TRUETYPE_H_
#define TAVRY_PDFRENDER_FONT_TRUETYPE_TRUETYPE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "pdfrender/font/truetype/cmap.h"
#include "pdfrender/font/truetype/reader.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::font::truetype {

// Parse's refusal of a face whose outlines are in a 'CFF ' table; compare by identity.
inline const base::Error ErrCFFOutlines =
    base::Error::New("truetype: OpenType font with CFF outlines");
inline const base::Error ErrNotTrueType = base::Error::New("truetype: not a TrueType font");

// A glyph's resolved points, components already placed, for callers that move points.
struct Raw {
  std::vector<geom::Point> pts;
  std::vector<bool> on;   // per point: on the curve
  std::vector<int> ends;  // per contour: index in pts of its last point, ascending

  // The outline exactly as Font::Outline draws these points.
  geom::Path ToPath() const;
};

class Font {
 public:
  int units_per_em = 1000;  // 16 to 16,384
  int num_glyphs = 0;       // glyph ids 0 to num_glyphs - 1 are valid
  std::vector<Cmap> cmaps;  // formats 0, 4, 6 and 12, in the order of the encoding records
  int ascent = 0;           // hhea, signed font units
  int descent = 0;
  geom::Rect bbox;  // head xMin, yMin, xMax, yMax

  bool HasGlyf() const { return !glyf_.empty(); }
  // The table with this 4-character tag ("CFF " with its space), or nothing.
  std::optional<Bytes> Table(std::string_view tag) const;
  // The first subtable for this platform and encoding, or nothing.
  const Cmap* Find(int platform, int encoding) const;

  int Advance(int glyph) const;
  // Font units, y up, with the glyph's origin shift; empty for a glyph without data.
  geom::Path Outline(int glyph) const;
  // The box of every point, control points included; nothing when the glyph has no points.
  std::optional<geom::Rect> ControlBox(int glyph) const;
  Raw RawOutline(int glyph) const;

  // The 'post' name, or "" when it has none.
  std::string_view GlyphName(int glyph) const;
  // The lowest glyph with exactly this 'post' name.
  std::optional<int> NameToGlyph(std::string_view name) const;

  // "truetype{upm=%d glyphs=%d cmaps=%d}".
  std::string String() const;

 private:
  friend base::Result<Font> ParseFace(Bytes data, uint64_t offset, bool cff_allowed);
  struct Walk;

  void ParseHead();
  void ParseMaxp();
  void ParseHhea();
  struct Names {
    std::once_flag once;
    // Views into the 'post' table or the standard names, so parsing copies no string.
    std::vector<std::string_view> names;
    // A per-call scan would cost 65,535 compares for each of a font's 256 codes.
    std::unordered_map<std::string_view, int> index;
  };
  // The 'post' names, read on first use (safe from any thread): most fonts never need them.
  const Names& PostNames() const;
  void ParsePost(Names& out) const;
  Bytes GlyphData(int glyph) const;
  int LeftBearing(int glyph) const;
  geom::Matrix Origin(int glyph) const;
  void WalkGlyph(Walk& walk, int glyph, int depth, const geom::Matrix& m) const;
  void Simple(Walk& walk, Bytes data, int contours, const geom::Matrix& m) const;
  void EachComponent(Walk& walk, Bytes data, int depth, const geom::Matrix& m) const;

  Bytes data_;
  std::map<std::string, Bytes, std::less<>> tables_;
  bool long_loca_ = false;
  Bytes loca_, glyf_, hmtx_;
  int num_h_metrics_ = 0;
  std::shared_ptr<Names> names_ = std::make_shared<Names>();
};

// A plain sfnt or the first face of a collection; a face with CFF outlines is refused with
// ErrCFFOutlines, anything else unreadable with ErrNotTrueType. `data` must outlive the font.
base::Result<Font> Parse(std::span<const uint8_t> data);
// The face whose offset table starts at `offset` (a face of a collection or of an installed
// file); CFF-flavoured faces are accepted, their 'CFF ' table reachable through Table.
base::Result<Font> ParseAt(std::span<const uint8_t> data, int64_t offset);
// The font would outlive a temporary's bytes.
base::Result<Font> Parse(std::vector<uint8_t>&&) = delete;
base::Result<Font> ParseAt(std::vector<uint8_t>&&, int64_t) = delete;

}  // namespace tavry::pdfrender::font::truetype

#endif  // TAVRY_PDFRENDER_FONT_TRUETYPE_TRUETYPE_H_
