/*
 * Answers code-to-glyph questions straight from the bytes of a face's character map, with no
 * decoded copy. ParseCmaps walks the encoding records and keeps a view for each supported
 * subtable; Lookup and Mappings then switch on the stored format. Enumerating format 4 goes back
 * through Lookup for each code, while the other formats read their glyphs directly. Counts taken
 * from the data are capped or checked against its size, because a damaged table can claim far more
 * than it holds.
 */
#include "pdfrender/font/truetype/cmap.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tavry::pdfrender::font::truetype {
namespace {

constexpr int kMaxRecords = 64;
constexpr uint32_t kMaxGroups = 65536;
// Together with kMaxGroups this would still allow 65536 * 65536 = 2^32 reports, so kMaxMappings
// bounds the total as well.
constexpr uint64_t kMaxCodesPerGroup = 65536;
// A format-12 table may claim 2^32 codes; no character lies past U+10FFFF and no real face maps
// more than a million of them.
constexpr int64_t kMaxCode = 0x10FFFF;
constexpr uint64_t kMaxMappings = 1 << 20;

int64_t LookupFormat0(const Bytes& d, int32_t code) {
  if (code < 0 || code > 255 || !d.Has(6 + static_cast<uint64_t>(code), 1)) return 0;
  return d.U8(6 + static_cast<uint64_t>(code));
}

// After a 14-byte header come four parallel arrays: end codes, two bytes of padding, start codes,
// deltas and range offsets. The search finds the first segment whose end is not below `code`,
// which relies on ascending ends; a code before that segment's start lies in a gap.
int64_t LookupFormat4(const Bytes& d, int32_t code) {
  if (code < 0 || code > 0xFFFF) return 0;
  // Twice the segment count is also the byte length of each array. With two segments it is 4, so
  // ends begin at 14, starts at 20, deltas at 24 and range offsets at 28.
  uint64_t seg_x2 = d.size() < 8 ? 0 : d.U16(6);
  uint64_t seg_count = seg_x2 / 2;
  uint64_t lo = 0, hi = seg_count;
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (d.U16(14 + 2 * mid) < static_cast<uint32_t>(code)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == seg_count) return 0;
  uint32_t start = d.U16(16 + seg_x2 + 2 * lo);
  if (static_cast<uint32_t>(code) < start) return 0;
  int32_t delta = d.I16(16 + 2 * seg_x2 + 2 * lo);
  uint64_t range_pos = 16 + 3 * seg_x2 + 2 * lo;
  uint32_t range_offset = d.U16(range_pos);
  // Glyph ids wrap modulo 65536: code 97 with delta -100 gives 65533.
  if (range_offset == 0) return (code + delta) & 0xFFFF;
  // The range offset counts from its own position in the table. With range_pos 28, an offset of 4
  // and the second code of the segment, the glyph is read at 28 + 4 + 2 = 34.
  uint32_t glyph = d.U16(range_pos + range_offset + 2 * (static_cast<uint32_t>(code) - start));
  // A stored 0 means no glyph and must be caught before the delta is added, or it would turn into
  // some other glyph id.
  if (glyph == 0) return 0;
  return (static_cast<int64_t>(glyph) + delta) & 0xFFFF;
}

int64_t LookupFormat6(const Bytes& d, int32_t code) {
  uint32_t first = d.size() < 8 ? 0 : d.U16(6);
  uint32_t count = d.size() < 10 ? 0 : d.U16(8);
  if (code < 0 || static_cast<uint32_t>(code) < first ||
      static_cast<uint32_t>(code) >= first + count) {
    return 0;
  }
  return d.U16(10 + 2 * static_cast<uint64_t>(static_cast<uint32_t>(code) - first));
}

// Binary search over 12-byte groups of start, end and first glyph, which must be sorted. A group
// from 0x1F600 with glyph 500 gives 501 for 0x1F601. A negative code is below any start and ends
// at 0.
int64_t LookupFormat12(const Bytes& d, int32_t code) {
  uint64_t lo = 0, hi = d.size() < 16 ? 0 : d.U32(12);
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    uint64_t group = 16 + 12 * mid;
    if (!d.Has(group, 12)) return 0;
    int64_t start = d.U32(group), end = d.U32(group + 4);
    if (code < start) {
      hi = mid;
    } else if (code <= end) {
      return static_cast<int64_t>(d.U32(group + 8)) + code - start;
    } else {
      lo = mid + 1;
    }
  }
  return 0;
}

// The segments are visited by start and each code is looked up once: a damaged table's segments
// may overlap, thousands of them each claiming every code.
void MappingsFormat4(const Cmap& cmap, const std::function<void(int32_t, int64_t)>& fn) {
  const Bytes& d = cmap.data;
  uint64_t seg_x2 = d.size() < 8 ? 0 : d.U16(6);
  std::vector<std::pair<int32_t, int32_t>> spans;
  spans.reserve(seg_x2 / 2);
  for (uint64_t i = 0; i < seg_x2 / 2; ++i) {
    // Clamping the end leaves out the code 0xFFFF: a closing segment of 0xFFFF to 0xFFFF becomes
    // an empty span.
    spans.emplace_back(static_cast<int32_t>(d.U16(16 + seg_x2 + 2 * i)),
                       std::min(static_cast<int32_t>(d.U16(14 + 2 * i)), 0xFFFE));
  }
  std::sort(spans.begin(), spans.end());
  // The first code not yet visited. Spans 0-10 and 5-20 visit 0 to 10 and then 11 to 20; the max
  // below keeps it from moving back after a span nested in an earlier one.
  int32_t next = 0;
  for (auto [start, end] : spans) {
    for (int32_t code = std::max(start, next); code <= end; ++code) {
      if (int64_t glyph = cmap.Lookup(code); glyph != 0) fn(code, glyph);
    }
    next = std::max(next, end + 1);
  }
}

void MappingsFormat12(const Bytes& d, const std::function<void(int32_t, int64_t)>& fn) {
  uint32_t groups = d.size() < 16 ? 0 : d.U32(12);
  uint64_t reported = 0;
  for (uint32_t i = 0; i < groups && i < kMaxGroups; ++i) {
    uint64_t group = 16 + 12 * static_cast<uint64_t>(i);
    if (!d.Has(group, 12)) return;
    int64_t start = d.U32(group), end = d.U32(group + 4), glyph = d.U32(group + 8);
    // The counter is 64 bits wide, so an end of 0xFFFFFFFF neither overflows it nor keeps the loop
    // from ending.
    for (int64_t code = start;
         code <= end && code - start < static_cast<int64_t>(kMaxCodesPerGroup); ++code) {
      // Leaves the whole table, not just this group: groups are sorted by start, so later ones
      // would lie past the limit too.
      if (code > kMaxCode || reported == kMaxMappings) return;
      fn(static_cast<int32_t>(code), glyph + code - start);
      ++reported;
    }
  }
}

}  // namespace

int64_t Cmap::Lookup(int32_t code) const {
  switch (format) {
    case 0:
      return LookupFormat0(data, code);
    case 4:
      return LookupFormat4(data, code);
    case 6:
      return LookupFormat6(data, code);
    case 12:
      return LookupFormat12(data, code);
    default:
      return 0;
  }
}

void Cmap::Mappings(const std::function<void(int32_t code, int64_t glyph)>& fn) const {
  switch (format) {
    case 0:
      for (int32_t code = 0; code < 256 && data.Has(6 + static_cast<uint64_t>(code), 1); ++code) {
        if (uint32_t glyph = data.U8(6 + static_cast<uint64_t>(code)); glyph != 0) fn(code, glyph);
      }
      return;
    case 4:
      return MappingsFormat4(*this, fn);
    case 6: {
      uint32_t first = data.size() < 8 ? 0 : data.U16(6);
      uint32_t count = data.size() < 10 ? 0 : data.U16(8);
      for (uint32_t i = 0; i < count; ++i) {
        if (uint32_t glyph = data.U16(10 + 2 * static_cast<uint64_t>(i)); glyph != 0) {
          fn(static_cast<int32_t>(first + i), glyph);
        }
      }
      return;
    }
    case 12:
      return MappingsFormat12(data, fn);
    default:
      return;
  }
}

std::vector<Cmap> ParseCmaps(Bytes table) {
  std::vector<Cmap> out;
  uint32_t records = table.size() < 4 ? 0 : table.U16(2);
  for (uint32_t i = 0; i < records && i < kMaxRecords; ++i) {
    uint64_t rec = 4 + 8 * static_cast<uint64_t>(i);
    uint32_t offset = table.U32(rec + 4);
    // Offset 0 would point back at the table's own header, so such a record is skipped like one
    // past the end.
    if (offset == 0 || offset >= table.size()) continue;
    int format = static_cast<int>(table.U16(offset));
    if (format != 0 && format != 4 && format != 6 && format != 12) continue;
    // The view runs to the end of the table; the subtable's own length field is not consulted.
    // Records with the same offset get views of the same bytes.
    out.push_back({static_cast<int>(table.U16(rec)), static_cast<int>(table.U16(rec + 2)),
                   table.From(offset), format});
  }
  return out;
}

}  // namespace tavry::pdfrender::font::truetype
