// The packet-header bit reader: bits most significant first, with the bit stuffing of packet
// headers (after a byte 0xFF the next byte's top bit is a stuffed 0 and is never read). Past the
// end of the data it reads zero bits; it never fails.
//
//   jpx::Bio bio(header);
//   uint32_t included = bio.Read(1);
//
// The reader does not own the bytes. Thread safety: none.
#ifndef TAVRY_PDFRENDER_JPX_BIO_H_
#define TAVRY_PDFRENDER_JPX_BIO_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavry::pdfrender::jpx {

class Bio {
 public:
  explicit Bio(std::span<const uint8_t> data) : data_(data) {}

  // The next n bits (n ≤ 32), the first read most significant.
  uint32_t Read(uint32_t n);
  // Drops the unread bits of the current byte; after a 0xFF the stuffed byte is taken too.
  void Align();
  // Bytes consumed so far, counting a byte whose bits are partly read.
  size_t BytesRead() const { return pos_; }

 private:
  uint32_t ReadBit();
  void Fill();

  std::span<const uint8_t> data_;
  size_t pos_ = 0;      // next byte to take
  uint32_t buf_ = 0;    // the current byte in bits 8..15, the next in 0..7
  uint32_t count_ = 0;  // unread bits below bit count_ of buf_
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_BIO_H_
