#include "base/deflate_test_util.h"

#include <zlib.h>

namespace tavry::base {

std::vector<uint8_t> DeflateRawForTests(const std::vector<uint8_t>& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

namespace {

// DEFLATE's bit order: fields least significant bit first, Huffman codes most significant first.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    acc_ |= uint64_t{value} << used_;
    used_ += count;
    for (; used_ >= 8; used_ -= 8, acc_ >>= 8) out_.push_back(static_cast<uint8_t>(acc_));
  }
  void Code(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; i++) reversed |= ((code >> i) & 1) << (length - 1 - i);
    Bits(reversed, length);
  }
  std::vector<uint8_t> Finish() {
    if (used_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  uint64_t acc_ = 0;
  int used_ = 0;
};

}  // namespace

std::vector<uint8_t> DeflatedZerosForTests(uint64_t n) {
  constexpr uint32_t kLiteralZero = 0x30;  // 8 bits: literal 0 in the fixed code
  constexpr uint32_t kLength258 = 0xC5;    // 8 bits: length code 285
  BitWriter w;
  w.Bits(1, 1);  // the final block
  w.Bits(1, 2);  // fixed Huffman codes
  w.Code(kLiteralZero, 8);
  uint64_t left = n - 1;
  for (; left >= 258; left -= 258) {
    w.Code(kLength258, 8);
    w.Code(0, 5);  // distance code 0: distance 1
  }
  for (; left > 0; left--) w.Code(kLiteralZero, 8);
  w.Code(0, 7);  // end of block
  return w.Finish();
}

}  // namespace tavry::base
