// The MQ arithmetic decoder of code-block data (T.800 Annex C) and the raw bit reader of bypassed
// passes. Both read one segment of a joined buffer that the caller owns; the two bytes after the
// segment are overwritten with an 0xFF 0xFF end marker, which stops byte input without testing
// the end, and are put back by Finish.
//
//   mqc.InitDec(buf, start, len);   // buf must hold 2 bytes past start + len
//   uint32_t bit = mqc.Decode(kCtxUni);
//   mqc.Finish();
//
// The MQ coder of JBIG2 is the same: its probability-state table (T.800 Table C.2) serves both.
// Damaged data never fail: past the end the decoder reads 1-bits. Thread safety: none.
#ifndef TAVRY_PDFRENDER_JPX_MQC_H_
#define TAVRY_PDFRENDER_JPX_MQC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pdfrender/jbig2/arith/decoder.h"

namespace tavry::pdfrender::jpx {

inline constexpr uint32_t kCtxSc = 9;    // first sign-coding context
inline constexpr uint32_t kCtxMag = 14;  // first magnitude-refinement context
inline constexpr uint32_t kCtxAgg = 17;
inline constexpr uint32_t kCtxUni = 18;
inline constexpr uint32_t kNumCtxs = 19;

class Mqc {
 public:
  struct Ctx {
    uint8_t state;
    uint8_t mps;
  };

  // The decoder's registers as a value of its own: tier-1 copies them into a local for a whole
  // pass, so that they stay in machine registers while the pass writes its state arrays through
  // pointers the compiler cannot tell apart from the coder's members.
  class Coder {
   public:
    explicit Coder(Mqc& owner)
        : owner_(owner),
          ctxs_(owner.ctxs_.data()),
          data_(owner.data_),
          bp_(owner.bp_),
          c_(owner.c_),
          a_(owner.a_),
          ct_(owner.ct_) {}
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;
    ~Coder() {
      owner_.bp_ = bp_;
      owner_.c_ = c_;
      owner_.a_ = a_;
      owner_.ct_ = ct_;
    }

    [[gnu::always_inline]] uint32_t Decode(uint32_t ctx) {
      Ctx& cx = ctxs_[ctx];
      const jbig2::arith::QeRow& s = jbig2::arith::kQeTable[cx.state];
      uint32_t qe = s.qe;
      a_ -= qe;
      if ((c_ >> 16) < qe) {
        uint32_t d = a_ < qe ? Mps(cx, s) : Lps(cx, s);
        a_ = qe;
        Renorm();
        return d;
      }
      c_ -= qe << 16;
      if ((a_ & 0x8000) != 0) return cx.mps;
      uint32_t d = a_ < qe ? Lps(cx, s) : Mps(cx, s);
      Renorm();
      return d;
    }

    [[gnu::always_inline]] uint32_t RawDecode() {
      if (ct_ == 0) {
        if (c_ == 0xFF) {
          if (data_[bp_] > 0x8F) {
            c_ = 0xFF;
            ct_ = 8;
          } else {
            c_ = data_[bp_++];
            ct_ = 7;
          }
        } else {
          c_ = data_[bp_++];
          ct_ = 8;
        }
      }
      --ct_;
      return (c_ >> ct_) & 1;
    }

   private:
    friend class Mqc;
    static uint32_t Mps(Ctx& cx, const jbig2::arith::QeRow& s) {
      cx.state = s.nmps;
      return cx.mps;
    }
    static uint32_t Lps(Ctx& cx, const jbig2::arith::QeRow& s) {
      uint32_t d = 1u - cx.mps;
      if (s.switch_mps != 0) cx.mps = static_cast<uint8_t>(d);
      cx.state = s.nlps;
      return d;
    }
    // The end marker guarantees that bp_ never passes the segment's end: at an 0xFF followed by
    // a byte above 0x8F the position stays.
    [[gnu::always_inline]] void ByteIn() {
      if (data_[bp_] == 0xFF) {
        if (data_[bp_ + 1] > 0x8F) {
          c_ += 0xFF00;
          ct_ = 8;
        } else {
          ++bp_;
          c_ += uint32_t{data_[bp_]} << 9;
          ct_ = 7;
        }
      } else {
        ++bp_;
        c_ += uint32_t{data_[bp_]} << 8;
        ct_ = 8;
      }
    }
    [[gnu::always_inline]] void Renorm() {
      do {
        if (ct_ == 0) ByteIn();
        a_ <<= 1;
        c_ <<= 1;
        --ct_;
      } while (a_ < 0x8000);
    }

    Mqc& owner_;
    Ctx* ctxs_;
    const uint8_t* data_;
    size_t bp_;
    uint32_t c_, a_, ct_;
  };

  // Arithmetic decoding of buf[start, start + len). REQUIRES: start + len + 2 ≤ buf.size().
  void InitDec(std::span<uint8_t> buf, size_t start, size_t len);
  // Raw decoding of the same kind of segment.
  void InitRaw(std::span<uint8_t> buf, size_t start, size_t len);
  // Puts back the two bytes the end marker replaced.
  void Finish();
  // All contexts to their starting states.
  void ResetStates();

  // One decision outside a pass's Coder.
  uint32_t Decode(uint32_t ctx) { return Coder(*this).Decode(ctx); }

 private:
  void Mark(std::span<uint8_t> buf, size_t start, size_t len);

  uint8_t* data_ = nullptr;
  size_t bp_ = 0, end_ = 0;
  uint32_t c_ = 0, a_ = 0, ct_ = 0;
  std::array<Ctx, kNumCtxs> ctxs_{};
  std::array<uint8_t, 2> backup_{};
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_MQC_H_
