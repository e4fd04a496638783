// The page text index: one page's text with a box for every character, stored as an attachment
// beside the page picture so that found words can be marked on it.
//
//   Index ix{.box = {595, 842}, .text = "Hi", .boxes = {a, b}};
//   base::Result<std::string> bytes = ix.MarshalBinary();
//   base::Result<Index> back = UnmarshalIndex(*bytes);
//
// Format ("cti1"), numbers little-endian, stored indexes depend on it:
//   0   4      magic "cti1"
//   4   4      page width, float32
//   8   4      page height, float32
//   12  4      N, characters, uint32
//   16  4      T, text bytes, uint32
//   20  T      the text, UTF-8
//   20+T 16N   per character: left, bottom, right, top, float32 each
// Characters are counted as base::RuneCount does: each invalid byte is one character.
#ifndef TAVRY_PAGERENDER_INDEX_H_
#define TAVRY_PAGERENDER_INDEX_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "pagerender/pagerender.h"

namespace tavry::pagerender {

inline const base::Error ErrNotIndex = base::Error::New("pagerender: not a page text index");

inline constexpr std::string_view kIndexMagic = "cti1";
inline constexpr size_t kIndexHeader = 20;
inline constexpr size_t kIndexBoxBytes = 16;

struct Index {
  PageBox box;
  std::string text;
  std::vector<Rect> boxes;  // one per character of text

  size_t Runes() const { return boxes.size(); }
  // The smallest rectangle around the boxes of characters start to end - 1; false (and a zero
  // Rect) unless 0 <= start < end <= Runes().
  std::pair<Rect, bool> Bounds(int64_t start, int64_t end) const;
  // Errors: "pagerender: index has %d runes and %d boxes", and "pagerender: index of %d bytes is
  // too large" for 4 GiB or more, which the 32-bit counts cannot describe.
  base::Result<std::string> MarshalBinary() const;

  friend bool operator==(const Index&, const Index&) = default;
};

// Reads any bytes; checks only the counts. Errors: ErrNotIndex, "pagerender: index text runs
// past its end", "pagerender: index declares %d runes, text holds %d", "pagerender: index has %d
// bytes of boxes, wants %d".
base::Result<Index> UnmarshalIndex(std::string_view bytes);

}  // namespace tavry::pagerender

#endif  // TAVRY_PAGERENDER_INDEX_H_
