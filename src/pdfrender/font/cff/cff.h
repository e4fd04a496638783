// CFF font programs (version 1): bare, inside an OpenType 'CFF ' table or the first face of a
// collection, name-keyed or CID-keyed. Keeps the INDEX data, the per-Font-DICT private values,
// the charset, the built-in encoding, FDSelect and the font matrices.
//
//   base::Result<Font> font = Parse(bytes);  // bytes must outlive the font
//   std::optional<int> g = font->GlyphByName("A");
//
// A Font is immutable once parsed, so any number of threads may use it at once: the charset with
// its name and SID maps, the built-in encoding and the FDSelect table are built on first use,
// each under a once-guard, since opening a PDF font needs none of them. Damaged optional data
// (Private DICT, charset, encoding, FDSelect) reads as empty or 0; only the errors listed at
// Parse are reported.
#ifndef TAVRY_PDFRENDER_FONT_CFF_CFF_H_
#define TAVRY_PDFRENDER_FONT_CFF_CFF_H_

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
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
  IndexItems subrs;
  double default_width = 0;
  double nominal_width = 0;
  std::optional<geom::Matrix> font_matrix;  // CID-keyed fonts only
};

class Font {
 public:
  bool cid = false;  // the Top DICT carries ROS
  geom::Matrix font_matrix{0.001, 0, 0, 0.001, 0, 0};

  int NumGlyphs() const { return static_cast<int>(char_strings_.size()); }
  // Glyph id per code; 0 means not encoded. All 0 in a CID-keyed font.
  const std::array<int, 256>& Encoding() const { return Names().encoding; }
  bool HasEncoding() const { return Names().has_encoding; }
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

  const IndexItems& char_strings() const { return char_strings_; }
  const IndexItems& global_subrs() const { return gsubrs_; }
  // The Font DICT values of a glyph (the first Font DICT for a bad selector).
  const PrivateDict& PrivateOf(int glyph) const;

 private:
  friend base::Result<Font> ParseCff(const Bytes& data);
  friend class Runner;

  struct NameTables {
    std::once_flag once;
    std::vector<int> charset;  // SID or CID per glyph
    std::unordered_map<std::string_view, int> by_name;
    // Glyph by SID or CID, -1 for none: a dense table (values stay below 2^17) is cheaper to
    // fill than a hash map of 65,535 entries.
    std::vector<int32_t> by_sid;
    std::array<int, 256> encoding{};
    bool has_encoding = false;
  };
  struct Selector {
    std::once_flag once;
    std::vector<uint8_t> fd;  // Font DICT per glyph; empty when the font has no FDSelect
  };

  const NameTables& Names() const;
  void BuildNames(NameTables& t) const;
  void ReadEncoding(NameTables& t) const;
  std::string_view SIDName(int sid) const;
  std::optional<int> GlyphBySID(int sid) const;
  PrivateDict ReadPrivate(const Dict& d) const;

  Bytes data_;
  IndexItems strings_;
  IndexItems gsubrs_;
  IndexItems char_strings_;
  std::vector<PrivateDict> private_;
  int64_t charset_offset_ = 0;
  int64_t encoding_offset_ = 0;
  std::optional<int64_t> fd_select_offset_;
  std::unique_ptr<NameTables> names_ = std::make_unique<NameTables>();
  std::unique_ptr<Selector> selector_ = std::make_unique<Selector>();
};

// Errors: "cff: not a CFF font", the INDEX errors of ReadIndex, "cff: charstring type %d",
// "cff: no CharStrings", "cff: bad CharStrings", "cff: CID font without FDArray".
base::Result<Font> Parse(std::span<const uint8_t> data);
base::Result<Font> Parse(std::vector<uint8_t>&&) = delete;  // the font views its bytes

}  // namespace tavry::pdfrender::font::cff

#endif  // TAVRY_PDFRENDER_FONT_CFF_CFF_H_
