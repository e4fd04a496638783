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
#include <bit>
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

// A context's state and its more probable symbol in one: row 2 × state + mps of the published
// table, its successors already paired with the symbol they keep or switch to, so that a decision
// reads one row and tests no switch flag.
struct MqState {
  uint32_t qe;
  uint8_t mps;
  uint8_t nmps;  // the row after the more probable symbol
  uint8_t nlps;  // the row after the less probable one
};
inline constexpr size_t kNumMqStates = 94;
extern const std::array<MqState, kNumMqStates> kMqStates;

class Mqc {
 public:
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
      uint8_t& cx = ctxs_[ctx];
      const MqState& s = kMqStates[cx];
      uint32_t qe = s.qe;
      a_ -= qe;
      uint32_t d;
      if ((c_ >> 16) < qe) {
        // The sub-interval of the less probable symbol, unless the exchange makes it the more
        // probable one's.
        if (a_ < qe) {
          d = s.mps;
          cx = s.nmps;
        } else {
          d = s.mps ^ 1u;
          cx = s.nlps;
        }
        a_ = qe;
      } else {
        c_ -= qe << 16;
        if ((a_ & 0x8000) != 0) return s.mps;
        if (a_ < qe) {
          d = s.mps ^ 1u;
          cx = s.nlps;
        } else {
          d = s.mps;
          cx = s.nmps;
        }
      }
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
    // Shifts A left until its top bit is set, all the shifts a byte allows at once.
    [[gnu::always_inline]] void Renorm() {
      uint32_t n = static_cast<uint32_t>(std::countl_zero(a_)) - 16;  // A < 0x8000, never 0
      a_ <<= n;
      while (n > ct_) {
        c_ <<= ct_;
        n -= ct_;
        ByteIn();
      }
      c_ <<= n;
      ct_ -= n;
    }

    Mqc& owner_;
    uint8_t* ctxs_;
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
  std::array<uint8_t, kNumCtxs> ctxs_{};  // rows of kMqStates
  std::array<uint8_t, 2> backup_{};
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_MQC_H_
