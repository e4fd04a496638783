// The built-in tables of Adobe's CJK collections: the packed predefined CMaps and the
// CID-to-Unicode tables. Both are inflated on first use, once per process; afterwards any number
// of threads read them without locks.
#ifndef TAVRY_PDFRENDER_FONT_PREDEFINED_H_
#define TAVRY_PDFRENDER_FONT_PREDEFINED_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::pdfrender::font {

// One packed predefined CMap. Its own records, with those of the entries its chain reaches, make
// up Adobe's CMap of that name (a vertical one holds only its vertical substitutes).
struct PackedCMap {
  std::string name;
  bool ranges = false;               // word records are (first, last, cid), else (code, cid)
  std::span<const uint16_t> words;   // codes below 0x10000, sorted, not overlapping
  std::span<const uint16_t> dwords;  // (high, first low, last low, cid), sorted
  int next = -1;                     // an earlier entry consulted when this one has no mapping
};

// The entries of "GB1", "CNS1", "Japan1" or "Korea1"; empty for any other ordering or when the
// built-in data is damaged (reading stops where it is too short: orderings already read stay).
const std::vector<PackedCMap>& PackedCMaps(std::string_view ordering);

// The CID of code walking the chain from entry start of table; 0 when nothing maps it and the
// code's low 16 bits when start is negative.
int64_t PackedCID(const std::vector<PackedCMap>& table, int start, uint32_t code);

// Value k is the BMP Unicode value of CID k of the collection (0 for none; CID 0 holds U+FFFD);
// empty for an unknown ordering.
const std::vector<uint16_t>& CidToUnicode(std::string_view ordering);

// The Unicode value of cid in a collection: cid itself for "UCS", else the collection's table
// entry; 0 for none or a CID past the table.
uint32_t CidUnicode(uint32_t cid, std::string_view ordering);

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_PREDEFINED_H_
