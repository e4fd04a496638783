// The two building blocks of CFF data: INDEX structures (counted lists of byte strings) and DICTs
// (operands followed by operators). Both read only inside the bytes given.
#ifndef TAVRY_PDFRENDER_FONT_CFF_DICT_H_
#define TAVRY_PDFRENDER_FONT_CFF_DICT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/error.h"
#include "pdfrender/font/truetype/reader.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::font::cff {

using truetype::Bytes;

struct Index;
Index ReadIndex(const Bytes& data, int64_t pos);

// The items of an INDEX, each read from its two offsets when asked for: a charstring INDEX of
// 65,535 glyphs costs one pass over its offsets and no list. Copies view the same data.
class IndexItems {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // REQUIRES: i < size(). Lies inside the data: ReadIndex checked every offset up to size().
  Bytes operator[](size_t i) const {
    uint64_t at = offsets_ + i * off_size_;
    uint64_t start = Offset(at), end = Offset(at + off_size_);
    return data_.Sub(base_ + start, end - start);
  }

 private:
  friend Index ReadIndex(const Bytes& data, int64_t pos);
  uint64_t Offset(uint64_t at) const {
    uint64_t v = 0;
    for (uint32_t k = 0; k < off_size_; ++k) v = v << 8 | data_.U8(at + k);
    return v;
  }

  Bytes data_;
  uint64_t offsets_ = 0;  // the first offset's position
  uint64_t base_ = 0;     // the position that offset 0 names, one byte before the first item
  uint32_t off_size_ = 1;
  size_t count_ = 0;
};

struct Index {
  IndexItems items;                  // views into the CFF data
  uint64_t end = 0;                  // the position after the INDEX
  std::optional<base::Error> error;  // set when reading stopped early; `items` holds those before
};

// Errors: "cff: INDEX out of range", "cff: bad offSize", "cff: INDEX offsets out of range",
// "cff: INDEX item out of range".
Index ReadIndex(const Bytes& data, int64_t pos);

// Operator key (b0, or 1200 + b1 for the escaped 12 b1) to its operands.
class Dict {
 public:
  static Dict Parse(const Bytes& bytes);

  bool Has(int key) const { return ops_.contains(key); }
  const std::vector<double>* Operands(int key) const;
  // The key's last operand truncated, when present and within the 32-bit range.
  std::optional<int64_t> Int(int key) const;
  // FontMatrix (12 7) with exactly six operands and a non-zero determinant.
  std::optional<geom::Matrix> Matrix() const;

 private:
  std::map<int, std::vector<double>> ops_;
};

// A real number after its 30 prefix: (bytes consumed, value). Damaged text reads as 0.
std::pair<size_t, double> ReadReal(const Bytes& bytes, uint64_t pos);

}  // namespace tavry::pdfrender::font::cff

#endif  // TAVRY_PDFRENDER_FONT_CFF_DICT_H_
