// Writes bits most significant first, for building test streams.
#ifndef TAVRY_PDFRENDER_JBIG2_BIO_BIT_WRITER_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JBIG2_BIO_BIT_WRITER_TEST_UTIL_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavry::jbig2::bio {

class BitWriter {
 public:
  // The low `n` bits of `v`, most significant first.
  void Put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit(static_cast<int>((v >> i) & 1));
  }
  // Bits written as '0' and '1'; other characters are ignored.
  void PutBits(std::string_view bits) {
    for (char c : bits) {
      if (c == '0' || c == '1') PutBit(c - '0');
    }
  }
  void PutBit(int b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

}  // namespace tavry::jbig2::bio

#endif  // TAVRY_PDFRENDER_JBIG2_BIO_BIT_WRITER_TEST_UTIL_H_
