// Big-endian reads from a byte range that never leave it: a field whose bytes are not all inside
// reads as 0, and offsets are summed in 64 bits so no input-claimed offset can wrap around.
// A Bytes is a view; whoever made it keeps the underlying bytes alive and unchanged.
#ifndef TAVRY_PDFRENDER_FONT_TRUETYPE_READER_H_
#define TAVRY_PDFRENDER_FONT_TRUETYPE_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavry::pdfrender::font::truetype {

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::span<const uint8_t> data) : data_(data) {}

  uint64_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  const uint8_t* data() const { return data_.data(); }
  // Whether the n bytes from off lie wholly inside.
  bool Has(uint64_t off, uint64_t n) const { return off <= size() && n <= size() - off; }

  uint32_t U8(uint64_t off) const { return Has(off, 1) ? data_[off] : 0; }
  uint32_t U16(uint64_t off) const {
    return Has(off, 2) ? static_cast<uint32_t>(data_[off] << 8 | data_[off + 1]) : 0;
  }
  int32_t I16(uint64_t off) const { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(uint64_t off) const {
    if (!Has(off, 4)) return 0;
    return static_cast<uint32_t>(data_[off]) << 24 | static_cast<uint32_t>(data_[off + 1]) << 16 |
           static_cast<uint32_t>(data_[off + 2]) << 8 | data_[off + 3];
  }
  // The bytes from off to off + n, cut at the end; empty when off is past the end.
  Bytes Sub(uint64_t off, uint64_t n) const {
    if (off > size()) return {};
    return Bytes(data_.subspan(off, n < size() - off ? n : size() - off));
  }
  Bytes From(uint64_t off) const { return Sub(off, size()); }

 private:
  std::span<const uint8_t> data_;
};

}  // namespace tavry::pdfrender::font::truetype

#endif  // TAVRY_PDFRENDER_FONT_TRUETYPE_READER_H_
