// The cross-reference entries of one file, indexed by object number.
//
// Numbers stay below kMaxEntries. A file may name any number up to that bound while defining only
// a few, so storage is dense only up to twice the entries defined plus 4,096; numbers above that
// live in a hash map. Either way a number never set reads as an all-zero entry.
//
// Thread safety: none; the table is written while a file is opened and only read afterwards.
#ifndef TAVRY_PDFRENDER_PDF_XREF_ENTRIES_H_
#define TAVRY_PDFRENDER_PDF_XREF_ENTRIES_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <vector>

namespace tavry::pdfrender::xref {

enum class EntryKind : uint8_t {
  kFree = 0,        // also every number no section defines
  kInUse = 1,       // the object lies at a byte offset
  kCompressed = 2,  // the object lies in an object stream
};

struct Entry {
  bool known = false;    // set by a section or by the rebuild
  bool scanned = false;  // the offset is a header the repair scan found
  EntryKind kind = EntryKind::kFree;
  uint16_t gen = 0;
  int64_t off = 0;   // in use: the offset of the object's header
  uint32_t stm = 0;  // compressed: the object stream's number
  uint32_t idx = 0;  // compressed: the index within it
};

inline constexpr uint32_t kMaxEntries = uint32_t{1} << 23;

class EntryTable {
 public:
  // The entry of `n`, all zero when it was never set.
  Entry Get(uint32_t n) const;
  // Stores `e` with known set unless the entry of `n` is known already (the first definition
  // wins); a number of kMaxEntries or more is dropped.
  void Set(uint32_t n, Entry e);
  // Room for `count` entries from `first` on without reallocating, when they would be stored
  // densely once set.
  void Reserve(uint32_t first, uint32_t count);
  // One past the largest number set; 0 for an empty table.
  uint32_t Len() const { return len_; }
  // The numbers set, ascending.
  std::vector<uint32_t> Numbers() const;
  void Clear();

 private:
  std::vector<Entry> dense_;
  absl::flat_hash_map<uint32_t, Entry> sparse_;
  size_t defined_ = 0;
  uint32_t len_ = 0;
};

}  // namespace tavry::pdfrender::xref

#endif  // TAVRY_PDFRENDER_PDF_XREF_ENTRIES_H_
