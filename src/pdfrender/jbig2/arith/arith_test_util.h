// An MQ encoder (software convention) for tests: streams with known content for the decoder and
// the procedures above it.
#ifndef TAVRY_PDFRENDER_JBIG2_ARITH_ARITH_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JBIG2_ARITH_ARITH_TEST_UTIL_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "pdfrender/jbig2/arith/decoder.h"

namespace tavry::jbig2::arith {

class MqEncoder {
 public:
  void Encode(Ctx* cx, int d);
  // Flushes and appends the end marker 0xFF 0xAC; the encoder is spent afterwards.
  std::vector<uint8_t> Finish();

 private:
  void Renorm();
  void ByteOut();
  void Emit();

  uint32_t a_ = 0x8000;
  uint32_t c_ = 0;
  int ct_ = 12;
  int b_ = -1;  // the byte under construction; -1 before the first one
  std::vector<uint8_t> out_;
};

// Integer encoding as the IAx decoders read it; nullopt encodes the out-of-band value.
// `contexts` has 512 entries.
void EncodeInt(MqEncoder* enc, std::vector<Ctx>* contexts, std::optional<int32_t> value);

}  // namespace tavry::jbig2::arith

#endif  // TAVRY_PDFRENDER_JBIG2_ARITH_ARITH_TEST_UTIL_H_
