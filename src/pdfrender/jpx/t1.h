// Tier-1: one EBCOT code-block (T.800 Annex D) from its segments into coefficients, and any
// code-block into its tile component's sample buffer with the region-of-interest shift undone
// and the dequantisation applied.
//
//   T1 t1;
//   if (!t1.DecodeCblkInto(cblk, band, tilec, tccp, resno)) return Corrupt(...);
//
// Coefficients are held at twice the scale of the quantisation index, the reconstruction point
// in the middle of the remaining interval. Damaged data never fail; only a code-block of more
// than 30 bit-planes cannot be decoded. Thread safety: none; one T1 per tile decoder, its
// buffers reused from code-block to code-block.
#ifndef TAVRY_PDFRENDER_JPX_T1_H_
#define TAVRY_PDFRENDER_JPX_T1_H_

#include <cstdint>
#include <vector>

#include "pdfrender/jpx/mqc.h"
#include "pdfrender/jpx/params.h"
#include "pdfrender/jpx/tcd.h"

namespace tavry::pdfrender::jpx {

inline constexpr uint32_t kCblkStyBypass = 0x01;
inline constexpr uint32_t kCblkStyReset = 0x02;
inline constexpr uint32_t kCblkStyTermAll = 0x04;
inline constexpr uint32_t kCblkStyVsc = 0x08;
inline constexpr uint32_t kCblkStySegSym = 0x20;
inline constexpr uint32_t kCblkStyHT = 0x40;

class T1 {
 public:
  // False when the code-block cannot be decoded.
  bool DecodeCblkInto(const TcdCblkDec& cblk, const TcdBand& band, TcdTilecomp& tilec,
                      const Tccp& tccp, uint32_t resno);
  // Decodes an EBCOT code-block into Data(). False when it has more than 30 bit-planes.
  bool DecodeCblk(const TcdCblkDec& cblk, uint32_t orient, int32_t roishift, uint32_t cblksty);

  // Sizes and clears the coefficient and state arrays for a w × h code-block.
  void AllocateBuffers(uint32_t w, uint32_t h);
  const std::vector<int32_t>& Data() const { return data_; }
  uint32_t Width() const { return w_; }
  uint32_t Height() const { return h_; }

 private:
  template <typename Step>
  void ScanNonEmpty(const Step& step);
  void SigPass(int32_t bpno, uint32_t cblksty, bool raw);
  void RefPass(int32_t bpno, bool raw);
  void CleanPass(int32_t bpno, uint32_t cblksty);

  Mqc mqc_;
  std::vector<int32_t> data_;
  std::vector<uint32_t> flags_;
  uint32_t w_ = 0, h_ = 0;
  uint32_t zc_orient_ = 0;
  std::vector<uint8_t> cblkdata_;
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_T1_H_
