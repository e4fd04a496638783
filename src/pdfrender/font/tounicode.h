// ToUnicode maps: a font's code-to-text CMap (its bfchar and bfrange blocks) and the reverse map
// from one UTF-16 unit back to its code.
//
// Thread safety: immutable once parsed.
#ifndef TAVRY_PDFRENDER_FONT_TOUNICODE_H_
#define TAVRY_PDFRENDER_FONT_TOUNICODE_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavry::pdfrender::font {

// A block may declare at most this many entries.
inline constexpr int64_t kMaxBlockEntries = 160000;
// A destination keeps at most this many UTF-16 units, and a map this many in all: a few
// megabytes of stream cannot expand into gigabytes of text.
inline constexpr size_t kMaxDestinationUnits = 512;
inline constexpr size_t kMaxMapUnits = size_t{4} << 20;

class ToUnicode {
 public:
  using Units = std::vector<int32_t>;  // UTF-16 code units, surrogate pairs kept as two

  // Never fails: a block that is not well formed throughout, or whose count is wrong, is
  // dropped whole; other blocks still apply.
  static ToUnicode Parse(std::string_view data);

  // Null when the code is not mapped.
  const Units* Lookup(uint32_t code) const;
  // 0 when the unit is not mapped.
  uint32_t Reverse(int32_t unit) const;
  bool Empty() const { return m_.empty(); }

 private:
  friend class ToUnicodeParser;
  // Stores a non-empty text while the map has room; a text of one unit maps back when `reverse`.
  void Set(uint32_t code, Units text, bool reverse);

  absl::flat_hash_map<uint32_t, Units> m_;
  absl::flat_hash_map<int32_t, uint32_t> reverse_;
  size_t units_ = 0;  // held in m_, bounded by kMaxMapUnits
};

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_TOUNICODE_H_
