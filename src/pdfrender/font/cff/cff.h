// CFF font programs (version 1): bare, inside an OpenType 'CFF ' table or the first face of a
// collection, name-keyed or CID-keyed. Keeps the INDEX data, the per-Font-DICT private values,
// the charset, the built-in encoding, FDSelect and the font matrices.
//
//   base::Result<Font> font = Parse(bytes);  // bytes must outlive the font
//   std::optional<int> g = font->GlyphByName("A");
//
// A Font is immutable once parsed (its name and SID maps are built during Parse), so any number
// of threads may use it at once. Damaged optional data (Private DICT, charset, encoding,
// FDSelect) reads as empty or 0; only the errors listed at Parse are reported.
#ifndef TAVRY_PDFRENDER_FONT_CFF_CFF_H_
#define TAVRY_PDFRENDER_FONT_CFF_CFF_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "pdfrender/font/cff/dict.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::font::cff {

// What one Font DICT gives its glyphs.
struct PrivateDict {
  std::vector<Bytes> subrs;
  double default_width = 0;
  double nominal_width = 0;
  std::optional<geom::Matrix> font_matrix;  // CID-keyed fonts only
};

class Font {
 public:
  bool cid = false;  // the Top DICT carries ROS
  geom::Matrix font_matrix{0.001, 0, 0, 0.001, 0, 0};
  // Glyph id per code; 0 means not encoded. Name-keyed fonts only.
  std::array<int, 256> encoding{};

  int NumGlyphs() const { return static_cast<int>(char_strings_.size()); }
  bool HasEncoding() const { return has_encoding_; }
  // "" for a CID-keyed font, an id out of range or an SID without a name.
  std::string_view GlyphName(int glyph) const;
  // The lowest glyph of that name; never found in a CID-keyed font.
  std::optional<int> GlyphByName(std::string_view name) const;
  // CID 0 is glyph 0; never found in a name-keyed font.
  std::optional<int> GlyphByCID(int cid) const;
  // Charstring units to the callers' drawing space.
  geom::Matrix GlyphMatrix(int glyph) const;

  struct GlyphOutline {
    geom::Path path;  // charstring units; every subpath closed
    double width = 0;
  };
  // Runs the glyph's Type 2 charstring. Never fails: damaged or over-long programs give the path
  // drawn so far. An id out of range gives an empty path and Font DICT 0's default width.
  GlyphOutline Outline(int glyph) const;

  const std::vector<Bytes>& char_strings() const { return char_strings_; }
  const std::vector<Bytes>& global_subrs() const { return gsubrs_; }
  // The Font DICT values of a glyph (the first Font DICT for a bad selector).
  const PrivateDict& PrivateOf(int glyph) const;

 private:
  friend base::Result<Font> ParseCff(const Bytes& data);
  friend class Runner;

  std::string_view SIDName(int sid) const;
  std::optional<int> GlyphBySID(int sid) const;
  PrivateDict ReadPrivate(const Dict& d) const;
  void ReadEncoding(int64_t offset);
  void BuildIndex();

  Bytes data_;
  std::vector<Bytes> strings_;
  std::vector<Bytes> gsubrs_;
  std::vector<Bytes> char_strings_;
  std::vector<int> charset_;  // SID or CID per glyph
  std::vector<PrivateDict> private_;
  std::vector<uint8_t> fd_select_;  // empty when absent
  bool has_encoding_ = false;
  std::unordered_map<std::string_view, int> by_name_;
  // Glyph by SID or CID, -1 for none: a dense table (values stay below 2^17) is cheaper to fill
  // than a hash map of 65,535 entries.
  std::vector<int32_t> by_sid_;
};

// Errors: "cff: not a CFF font", the INDEX errors of ReadIndex, "cff: charstring type %d",
// "cff: no CharStrings", "cff: bad CharStrings", "cff: CID font without FDArray".
base::Result<Font> Parse(std::span<const uint8_t> data);
base::Result<Font> Parse(std::vector<uint8_t>&&) = delete;  // the font views its bytes

}  // namespace tavry::pdfrender::font::cff

#endif  // TAVRY_PDFRENDER_FONT_CFF_CFF_H_
