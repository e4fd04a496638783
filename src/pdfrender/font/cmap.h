// CMaps of composite fonts: they split shown strings into codes of one to four bytes and map each
// code to a CID.
//
// Thread safety: a CMap is immutable once loaded; the identity CMaps are shared process-wide.
#ifndef TAVRY_PDFRENDER_FONT_CMAP_H_
#define TAVRY_PDFRENDER_FONT_CMAP_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "pdfrender/font/interval_index.h"
#include "pdfrender/font/predefined.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::font {

// More codespace ranges than any real CMap has are dropped, bounding the work per code.
inline constexpr size_t kMaxCodespaces = 256;
// The parser's pending tokens; one more empties the buffer.
inline constexpr size_t kMaxCMapTokens = 65536;

class CMap {
 public:
  struct Codespace {
    int n = 0;  // code length in bytes, 1 to 4
    uint32_t lo = 0, hi = 0;
  };
  struct Range {
    uint32_t lo = 0, hi = 0;
    int n = 0;
    int64_t cid = 0;  // of lo; lo + k maps to cid + k
  };

  // "Identity-H" and "Identity-V": two-byte codes, each its own CID. Callers may compare
  // against these instances.
  static const std::shared_ptr<const CMap>& IdentityH();
  static const std::shared_ptr<const CMap>& IdentityV();

  // Never fails: malformed groups are skipped; without any codespace, codes are two bytes.
  static std::shared_ptr<CMap> Parse(std::string_view data);
  // A named CJK CMap. Codes are split as the name's encoding splits them (one or two bytes) and
  // mapped through Adobe's built-in table of that name; a name without a table (or without
  // metadata) maps each code to its low 16 bits.
  static std::shared_ptr<const CMap> Predefined(std::string_view name);

  // The next code of `bytes` and its length (at least 1). REQUIRES: bytes is not empty.
  std::pair<uint32_t, int> Next(std::string_view bytes) const;
  // 0 for a code no range maps, unless the CMap is an identity one.
  int64_t CID(uint32_t code) const;

  // For a predefined CMap: the code itself where codes are Unicode (UCS-2 or UTF-16 names), else
  // the Unicode value of its CID in the CMap's collection (font_ordering when it has none); 0
  // for no value, a name without a table, or a CMap that is not predefined.
  uint32_t PredefinedUnicode(uint32_t code, std::string_view font_ordering) const;

  const std::string& name() const { return name_; }
  // The collection of a predefined CMap ("Japan1", ...); empty for any other.
  const std::string& ordering() const { return ordering_; }
  bool vertical() const { return vertical_; }
  const std::vector<Codespace>& spaces() const { return spaces_; }
  const std::vector<Range>& ranges() const { return ranges_; }

 private:
  friend base::Result<std::shared_ptr<const CMap>> LoadCMap(const xref::File&, const obj::Object&);
  static std::shared_ptr<CMap> Identity(std::string name, bool vertical);
  // Builds index_ from ranges_.
  void Index();

  std::string name_;
  bool vertical_ = false;
  std::vector<Codespace> spaces_;
  std::vector<Range> ranges_;  // in file order; a later one wins
  IntervalIndex index_;        // over ranges_ from the last one read
  bool identity_ = false;
  bool predefined_ = false;
  int coding_ = 0;      // of a predefined CMap: 2 UCS-2, 3 UTF-16, 4 a legacy encoding
  bool mixed_ = false;  // one-byte codes unless the first byte is a lead byte
  std::array<bool, 256> lead_{};
  std::string ordering_;
  const std::vector<PackedCMap>* table_ = nullptr;  // the collection's process-wide entries
  int start_ = -1;                                  // this name's entry in table_
};

// The CMap of a Type0 /Encoding value (already resolved): a name or an embedded CMap stream.
// Fails with "font: bad Type0 /Encoding" for any other value, or with the decoder's error when a
// stream yields no bytes.
base::Result<std::shared_ptr<const CMap>> LoadCMap(const xref::File& file,
                                                   const obj::Object& encoding);

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_CMAP_H_
