/*
 * Serves CID and Unicode lookups for four CJK collections from tables compiled in as deflated
 * bytes. An ordering name becomes an index into kOrderings, and that index selects the
 * collection's slot in the parsed data. The parsed tables sit behind function-local statics that
 * are never freed, so the references and spans handed out stay valid. Data that ends early leaves
 * the later tables empty instead of raising an error.
 */
#include "pdfrender/font/predefined.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "base/inflate.h"

namespace tavry::pdfrender::font {
namespace {

#include "pdfrender/font/cjk_tables.inc"

// The order matters: a position here is also the position of the collection's list and Unicode
// table in the inflated data.
constexpr std::array<std::string_view, 4> kOrderings = {"GB1", "CNS1", "Japan1", "Korea1"};

int OrderingIndex(std::string_view ordering) {
  auto it = std::find(kOrderings.begin(), kOrderings.end(), ordering);
  return it == kOrderings.end() ? -1 : static_cast<int>(it - kOrderings.begin());
}

// Output is capped at 4 MiB. A failure gives an empty vector, which the readers below take as data
// that ends at once.
std::vector<uint8_t> Inflate(std::span<const uint8_t> packed) {
  base::Result<std::vector<uint8_t>> r = base::InflateRaw(packed, size_t{4} << 20);
  return r.ok() ? std::move(r).value() : std::vector<uint8_t>{};
}

// Reads big-endian fields and reports when the data runs short.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  size_t left() const { return data_.size() - pos_; }
  // Neither Take nor Bytes checks the length, so callers must compare left() first. Bytes 0x12
  // 0x34 read with n = 2 give 0x1234.
  uint32_t Take(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | data_[pos_++];
    return v;
  }
  std::string_view Bytes(size_t n) {
    std::string_view s(reinterpret_cast<const char*>(data_.data()) + pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// Reads a u32 count and that many u16 values; false when fewer bytes remain.
bool ReadWords(Reader& r, std::vector<uint16_t>& out) {
  if (r.left() < 4) return false;
  uint32_t n = r.Take(4);
  // Dividing what is left, not multiplying n, keeps a huge count from overflowing, and the test
  // comes before resize allocates anything.
  if (r.left() / 2 < n) return false;
  out.resize(n);
  for (uint16_t& v : out) v = static_cast<uint16_t>(r.Take(2));
  return true;
}

// The spans in lists point into the buffers of arrays, so arrays must stay unchanged once the
// lists are read.
struct Packed {
  std::vector<std::vector<uint16_t>> arrays;
  std::array<std::vector<PackedCMap>, 4> lists;
};

// Gives the first count records of width words each, or an empty span when the index or count does
// not fit. An array of 7 words holds 2 records of width 3.
std::span<const uint16_t> Records(const Packed& p, int32_t array, uint32_t count, size_t width) {
  if (array < 0 || static_cast<size_t>(array) >= p.arrays.size()) return {};
  const std::vector<uint16_t>& a = p.arrays[array];
  if (a.size() / width < count) return {};
  return std::span<const uint16_t>(a.data(), count * width);
}

bool ReadEntries(Reader& r, const Packed& p, std::vector<PackedCMap>& out) {
  if (r.left() < 2) return false;
  uint32_t n = r.Take(2);
  std::vector<PackedCMap> list;
  for (uint32_t i = 0; i < n; ++i) {
    if (r.left() < 1) return false;
    size_t len = r.Take(1);
    // The fixed fields after the name take 1 + 1 + 4 + 2 + 4 + 2 = 14 bytes.
    if (r.left() < 14 + len) return false;
    PackedCMap e;
    e.name = std::string(r.Bytes(len));
    e.ranges = r.Take(1) == 1;
    auto rel = static_cast<int8_t>(r.Take(1));
    // The link is stored relative to the entry's own index: entry 5 with rel -2 continues at entry
    // 3, and 0 ends the chain.
    e.next = rel == 0 ? -1 : static_cast<int>(i) + rel;
    auto wa = static_cast<int32_t>(r.Take(4));
    uint32_t wn = r.Take(2);
    auto da = static_cast<int32_t>(r.Take(4));
    uint32_t dn = r.Take(2);
    e.words = Records(p, wa, wn, e.ranges ? 3 : 2);
    e.dwords = Records(p, da, dn, 4);
    list.push_back(std::move(e));
  }
  // Assigned only after every entry was read, so a truncated list leaves out as it was.
  out = std::move(list);
  return true;
}

const Packed& LoadPacked() {
  static const Packed* packed = [] {
    auto* p = new Packed;
    std::vector<uint8_t> data = Inflate(kPackedCMaps);
    Reader r(data);
    if (r.left() < 2) return p;
    uint32_t n = r.Take(2);
    for (uint32_t i = 0; i < n; ++i) {
      // The lists refer to arrays by index and follow them in the data, so a short array ends the
      // loading with all lists empty.
      if (!ReadWords(r, p->arrays.emplace_back())) {
        p->arrays.pop_back();
        return p;
      }
    }
    for (auto& list : p->lists) {
      if (!ReadEntries(r, *p, list)) break;
    }
    return p;
  }();
  return *packed;
}

// The CID of code in entry e alone, or -1 for none.
int64_t EntryCID(const PackedCMap& e, uint32_t code) {
  if (code < 0x10000) {
    size_t width = e.ranges ? 3 : 2;
    size_t lo = 0, hi = e.words.size() / width;
    while (lo < hi) {  // first record whose last code >= code
      size_t mid = (lo + hi) / 2;
      // The word before the CID is the last code of a range (index 1 of 3) or the single code
      // itself (index 0 of 2).
      if (e.words[mid * width + width - 2] < code) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == e.words.size() / width) return -1;
    const uint16_t* rec = &e.words[lo * width];
    if (!e.ranges) return rec[0] == code ? rec[1] : -1;
    if (rec[0] > code) return -1;
    // The CID rises with the code: a record (0x20, 0x7E, 231) maps 0x41 to 231 + 0x21 = 264.
    return static_cast<uint16_t>(rec[2] + code - rec[0]);
  }
  uint32_t high = code >> 16, low = code & 0xFFFF;
  size_t lo = 0, hi = e.dwords.size() / 4;
  while (lo < hi) {  // first record not below (high, low) by (high word, last low)
    size_t mid = (lo + hi) / 2;
    const uint16_t* rec = &e.dwords[mid * 4];
    if (rec[0] < high || (rec[0] == high && rec[2] < low)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == e.dwords.size() / 4) return -1;
  const uint16_t* rec = &e.dwords[lo * 4];
  // The search can stop at a record of a higher high word, or at one that starts above low; both
  // mean the code lies in a gap.
  if (rec[0] != high || rec[1] > low) return -1;
  return static_cast<uint16_t>(rec[3] + low - rec[1]);
}

}  // namespace

const std::vector<PackedCMap>& PackedCMaps(std::string_view ordering) {
  static const std::vector<PackedCMap> kNone;
  int i = OrderingIndex(ordering);
  return i < 0 ? kNone : LoadPacked().lists[i];
}

int64_t PackedCID(const std::vector<PackedCMap>& table, int start, uint32_t code) {
  if (start < 0) return code & 0xFFFF;
  // Chains only run toward earlier entries, so the walk ends; the bound guards damaged data.
  for (int b = start, steps = 0;
       b >= 0 && static_cast<size_t>(b) < table.size() && steps <= static_cast<int>(table.size());
       ++steps) {
    // A CID of 0 found in a record counts as a mapping and ends the walk; only -1 moves on to the
    // next entry.
    if (int64_t cid = EntryCID(table[b], code); cid >= 0) return cid;
    if (table[b].next == b) break;
    b = table[b].next;
  }
  return 0;
}

const std::vector<uint16_t>& CidToUnicode(std::string_view ordering) {
  // The fifth slot is never filled and serves as the empty table for unknown orderings.
  static const std::array<std::vector<uint16_t>, 5>* tables = [] {
    auto* t = new std::array<std::vector<uint16_t>, 5>;
    std::vector<uint8_t> data = Inflate(kPackedCidToUnicode);
    Reader r(data);
    for (size_t i = 0; i < kOrderings.size(); ++i) {
      if (!ReadWords(r, (*t)[i])) {
        (*t)[i].clear();
        break;
      }
    }
    return t;
  }();
  int i = OrderingIndex(ordering);
  return (*tables)[i < 0 ? 4 : i];
}

uint32_t CidUnicode(uint32_t cid, std::string_view ordering) {
  if (ordering == "UCS") return cid;
  const std::vector<uint16_t>& table = CidToUnicode(ordering);
  return cid < table.size() ? table[cid] : 0;
}

}  // namespace tavry::pdfrender::font
