// Small OpenType fonts made for one SVG page from a document's glyphs: each glyph is encoded
// once per document as a Type 2 charstring in the atlas, and the glyphs of one page and shard
// become a CFF font program inside an OpenType font, wrapped as WOFF 1.0.
//
//   Atlas atlas;                                       // one per document
//   std::shared_ptr<const Encoded> e = atlas.Glyph(font, gid);
//   if (e->ok && !e->empty) glyphs.push_back({Carrier(gid), e->chars, e->advance});
//   std::string woff = WOFF(OTF(UPM(*font), glyphs, bounds, 0, 0));
//
// A glyph id g stands in its page font as its carrier U+E000 + (g mod 6400), in the font of its
// shard g div 6400: the 6400 carriers are exactly the Private Use Area U+E000 to U+F8FF.
//
// Thread safety: Atlas locks itself; the other functions keep no state but a pool of zlib
// compressors, which is safe to share.
#ifndef TAVRY_PDFRENDER_FONT_SYNTH_SYNTH_H_
#define TAVRY_PDFRENDER_FONT_SYNTH_SYNTH_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "pdfrender/display/display.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::font::synth {

inline constexpr int64_t kShardSize = 6400;
inline constexpr uint32_t kFirstCarrier = 0xE000;

// REQUIRES: gid >= 0.
inline uint32_t Carrier(int64_t gid) {
  return kFirstCarrier + static_cast<uint32_t>(gid % kShardSize);
}
inline int64_t Shard(int64_t gid) { return gid / kShardSize; }

// The units per em of the fonts made from a source that answers AtlasUnits: 1000 outside 16 to
// 16384, six times a quadratic source's units while that stays within 16384 (so that the
// thirds and halves of TrueType curves fall on whole units), else the source's own.
int UPM(const display::GlyphSource& src);

// Appends one charstring number; false, appending nothing, for a value 16.16 cannot hold
// (NaN, or at or beyond 32768 in magnitude when it is not an integer of 16 bits).
bool AppendNum(std::string& dst, double v);

// A path (font units, y up) as a Type 2 charstring with `width` as its first operand; the
// points rounded to 1/65536 and their differences taken between rounded points; a path that
// does not start with a move starts from the origin. Nothing when a difference cannot be
// written.
std::optional<std::string> Charstring(std::span<const display::Verb> verbs,
                                      std::span<const geom::Point> pts, int width);

struct Encoded {
  std::string chars;    // the charstring; empty when empty or not ok
  geom::Rect bounds;    // of every point, control points included; zero when empty
  int32_t advance = 0;  // the right edge rounded up, at least 0
  bool empty = false;   // no verbs: the glyph draws nothing and goes into no font
  bool ok = true;       // false: numbers past what a font holds; draw the outline instead
};

// The glyphs of one document, each encoded once on first request. Entries never change.
class Atlas {
 public:
  // The encoding of the glyph `gid` (>= 0) of `src`, which answers AtlasUnits; safe from
  // several tasks at once (two may encode one glyph; the first stored is kept).
  std::shared_ptr<const Encoded> Glyph(const std::shared_ptr<const display::GlyphSource>& src,
                                       int64_t gid);

 private:
  using Key = std::pair<const display::GlyphSource*, int64_t>;
  base::Mutex mu_;
  absl::flat_hash_map<Key, std::shared_ptr<const Encoded>> m_ ABSL_GUARDED_BY(mu_);
  // Sources met, held so that no other can take one's address while the atlas lives.
  absl::flat_hash_map<const display::GlyphSource*, std::shared_ptr<const display::GlyphSource>>
      held_ ABSL_GUARDED_BY(mu_);
};

// One glyph of a page font.
struct Glyph {
  uint32_t carrier = 0;
  std::string chars;  // non-empty
  int32_t advance = 0;
};

// A bare CFF program named "F" of the glyphs (ids 1 to N after .notdef) at `upm` units per em.
std::string CFF(std::span<const Glyph> glyphs, int upm);
// CFF structures: an INDEX of `entries`, and DICT operands.
void AppendIndex(std::string& dst, std::span<const std::string> entries);
void AppendDictInt(std::string& dst, int64_t v);
void AppendDictReal(std::string& dst, double v);

// An OpenType font with CFF outlines of the glyphs (ids 1 to N) with their bounds (font units;
// a missing entry counts as a left edge of 0), whose character map sends each carrier to its
// glyph. Ascender and descender both 0 stand for 0.8 and -0.2 em.
std::string OTF(int upm, std::span<const Glyph> glyphs, std::span<const geom::Rect> bounds,
                int ascender, int descender);
// The OpenType font (as OTF makes it) as WOFF 1.0, tables of 128 bytes or more compressed with
// zlib where that makes them smaller. REQUIRES: a well-formed table directory.
std::string WOFF(std::string_view otf);
// A table's bytes as a WOFF stores them.
std::string Compress(std::string_view table);

}  // namespace tavry::pdfrender::font::synth

#endif  // TAVRY_PDFRENDER_FONT_SYNTH_SYNTH_H_
