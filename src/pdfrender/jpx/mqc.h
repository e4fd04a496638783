// The MQ arithmetic decoder of code-block data (T.800 Annex C) and the raw bit reader of bypassed
// passes. Both read one segment of a joined buffer that the caller owns; the two bytes after the
// segment are overwritten with an 0xFF 0xFF end marker, which stops byte input without testing
// the end, and are put back by Finish.
//
//   mqc.InitDec(buf, start, len);   // buf must hold 2 bytes past start + len
//   uint32_t bit = mqc.Decode(kCtxUni);
//   mqc.Finish();
//
// Damaged data never fail: past the end the decoder reads 1-bits. Thread safety: none.
#ifndef TAVRY_PDFRENDER_JPX_MQC_H_
#define TAVRY_PDFRENDER_JPX_MQC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavry::pdfrender::jpx {

inline constexpr uint32_t kCtxSc = 9;    // first sign-coding context
inline constexpr uint32_t kCtxMag = 14;  // first magnitude-refinement context
inline constexpr uint32_t kCtxAgg = 17;
inline constexpr uint32_t kCtxUni = 18;
inline constexpr uint32_t kNumCtxs = 19;

class Mqc {
 public:
  // Arithmetic decoding of buf[start, start + len). REQUIRES: start + len + 2 ≤ buf.size().
  void InitDec(std::span<uint8_t> buf, size_t start, size_t len);
  // Raw decoding of the same kind of segment.
  void InitRaw(std::span<uint8_t> buf, size_t start, size_t len);
  // Puts back the two bytes the end marker replaced.
  void Finish();
  // All contexts to their starting states.
  void ResetStates();

  uint32_t Decode(uint32_t ctx);
  uint32_t RawDecode();

 private:
  struct Ctx {
    uint8_t state;
    uint8_t mps;
  };
  void Mark(std::span<uint8_t> buf, size_t start, size_t len);
  void ByteIn();
  void Renorm();

  uint8_t* data_ = nullptr;
  size_t bp_ = 0, end_ = 0;
  uint32_t c_ = 0, a_ = 0, ct_ = 0;
  std::array<Ctx, kNumCtxs> ctxs_{};
  std::array<uint8_t, 2> backup_{};
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_MQC_H_
