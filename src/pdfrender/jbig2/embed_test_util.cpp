/*
 * Splits a standalone file into an embedded stream and its globals by walking the segment headers
 * and copying each segment whole, page 0 to the globals. A layout it cannot walk gives an empty
 * pair.
 */
#include "pdfrender/jbig2/embed_test_util.h"

#include <algorithm>
#include <cstddef>

namespace tavry::jbig2 {

std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Embed(const std::vector<uint8_t>& file) {
  if (file.size() < 9 || !(file[8] & 1)) return {};
  size_t o = (file[8] & 2) ? 9 : 13;
  std::vector<uint8_t> stream, globals;
  while (o + 6 <= file.size()) {
    size_t start = o;
    uint32_t number =
        uint32_t(file[o]) << 24 | uint32_t(file[o + 1]) << 16 | file[o + 2] << 8 | file[o + 3];
    uint8_t flags = file[o + 4];
    if ((file[o + 5] >> 5) == 7) return {};
    size_t refs = file[o + 5] >> 5;
    // The segment's own number sets the width of its references: number 300 with 2 references
    // takes 4 bytes.
    size_t p = o + 6 + refs * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
    size_t page_size = (flags & 0x40) ? 4 : 1;
    if (p + page_size + 4 > file.size()) return {};
    // A four-byte page number is not read; 1 just means "not global".
    uint32_t page = page_size == 1 ? file[p] : 1;
    p += page_size;
    uint32_t len =
        uint32_t(file[p]) << 24 | uint32_t(file[p + 1]) << 16 | file[p + 2] << 8 | file[p + 3];
    if (len == 0xFFFFFFFF) return {};
    // A length past the end is cut to the file's size.
    o = std::min<size_t>(p + 4 + len, file.size());
    std::vector<uint8_t>& to = page == 0 ? globals : stream;
    if ((flags & 0x3F) == 51) continue;  // PDF streams carry no end-of-file segment
    to.insert(to.end(), file.begin() + static_cast<ptrdiff_t>(start),
              file.begin() + static_cast<ptrdiff_t>(o));
  }
  return {stream, globals};
}

}  // namespace tavry::jbig2
