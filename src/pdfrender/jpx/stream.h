// The codestream reader: a cursor over the whole input held in memory. Reads hand out views, not
// copies, and never pass the end: a read of n bytes yields at most the bytes left.
//
//   jpx::Stream s(data);
//   auto code = s.Read(2);   // may be shorter than 2 at the end
//
// The stream does not own the bytes. Thread safety: none.
#ifndef TAVRY_PDFRENDER_JPX_STREAM_H_
#define TAVRY_PDFRENDER_JPX_STREAM_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavry::pdfrender::jpx {

class Stream {
 public:
  explicit Stream(std::span<const uint8_t> data) : data_(data) {}

  size_t Tell() const { return pos_; }
  size_t Size() const { return data_.size(); }
  size_t Left() const { return data_.size() - pos_; }
  void Seek(size_t position) { pos_ = std::min(position, data_.size()); }
  // The bytes from the cursor to the end, without moving it.
  std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }

  // Up to n bytes from the cursor, which moves past them.
  std::span<const uint8_t> Read(size_t n) {
    std::span<const uint8_t> out = data_.subspan(pos_, std::min(n, Left()));
    pos_ += out.size();
    return out;
  }
  // Moves n bytes on, or to the end when fewer are left; the count skipped, -1 when already at
  // the end.
  int64_t Skip(size_t n) {
    if (Left() == 0) return -1;
    size_t k = std::min(n, Left());
    pos_ += k;
    return static_cast<int64_t>(k);
  }
  // A big-endian 16-bit word, or false with the cursor at the end when fewer than 2 bytes are left.
  bool ReadU16(uint32_t* out) {
    std::span<const uint8_t> b = Read(2);
    if (b.size() < 2) return false;
    *out = uint32_t{b[0]} << 8 | b[1];
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// Big-endian fields of a marker segment or box whose length the caller has checked; a read past
// the end is a fault of the decoder, not of the input, and throws guard::Fault.
class Fields {
 public:
  explicit Fields(std::span<const uint8_t> data) : data_(data) {}

  uint32_t U8();
  uint32_t U16();
  uint32_t U32();
  // A component index: one byte with at most 256 components, else two.
  uint32_t Comp(uint32_t numcomps) { return numcomps <= 256 ? U8() : U16(); }
  size_t Left() const { return data_.size() - pos_; }
  std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }

 private:
  uint32_t Take(size_t n);

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_STREAM_H_
