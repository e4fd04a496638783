// The adaptive binary arithmetic decoder (the MQ decoder in its software convention) with the
// integer decoders (IAx) and the symbol-ID decoder (IAID) built on it.
//
//   arith::Decoder decoder(&stream, &work);
//   std::vector<arith::Ctx> contexts(65536);
//   int bit = decoder.Decode(&contexts[cx]);
//
// At a marker (0xFF followed by a byte above 0x8F) and past the end of the data the decoder feeds
// 1-bits in place. Once it has made 2^24 decisions on such padding it raises IsComplete(), which
// the procedures above it test to stop. Correct data with its marker needs a few decisions there,
// data whose encoder stripped the trailing bytes of a region up to one a pixel of that region's
// tail (a uniform 1728 x 2339 page coded in 4 bytes needs 4 million), while damaged data no
// longer runs every loop to full size on padding (2^28 pixels).
// Each decision costs the budget one unit.
//
// Thread safety: none. A decoder, its stream position and its context arrays belong to one
// decoding at a time; the probability table is shared read-only.
#ifndef TAVRY_PDFRENDER_JBIG2_ARITH_DECODER_H_
#define TAVRY_PDFRENDER_JBIG2_ARITH_DECODER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "pdfrender/jbig2/bio/bit_stream.h"
#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2::arith {

// One adaptive context; a zeroed array is a freshly reset set of contexts. The state index and
// the more probable symbol share one 16-bit word: stores of it cannot alias the decoder's
// registers, as byte stores could, so the decoding loop keeps them in machine registers.
struct Ctx {
  uint16_t state = 0;  // index into the probability-state table | more probable symbol << 8

  uint8_t I() const { return static_cast<uint8_t>(state); }
  int MPS() const { return state >> 8; }
  void Set(uint8_t i, int mps) { state = static_cast<uint16_t>(i | mps << 8); }
};

// One row of the probability-state table.
struct QeRow {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switch_mps;
};

// The 47 published states, padded to 256 rows with copies of state 0 so that any index byte
// selects a defined row without a bounds test.
extern const std::array<QeRow, 256> kQeTable;

class Decoder {
 public:
  // INITDEC at the stream's current byte. `stream` and `work` must outlive the decoder; the
  // decoder moves the stream's byte position.
  Decoder(bio::BitStream* stream, state::WorkBudget* work);

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // One binary decision in context `cx`, which it updates.
  int Decode(Ctx* cx) {
    work_->Tick();
    const QeRow& r = kQeTable[cx->I()];
    a_ -= r.qe;
    if ((c_ >> 16) < a_) {
      if (a_ & 0x8000) return cx->MPS();
      return RenormAfter(MpsExchange(cx, r));
    }
    c_ -= a_ << 16;
    int d = LpsExchange(cx, r);
    a_ = r.qe;
    return RenormAfter(d);
  }

  bool IsComplete() const {
    return padding_ && work_->Used() - padding_start_ > kMaxPaddingDecisions;
  }

 private:
  int MpsExchange(Ctx* cx, const QeRow& r) const;
  int LpsExchange(Ctx* cx, const QeRow& r) const;
  int RenormAfter(int d) {
    do {
      if (ct_ == 0) ByteIn();
      a_ <<= 1;
      c_ <<= 1;
      --ct_;
    } while ((a_ & 0x8000) == 0);
    return d;
  }
  void ByteIn();

  bio::BitStream* stream_;
  state::WorkBudget* work_;
  uint32_t c_ = 0;
  uint32_t a_ = 0x8000;
  uint32_t ct_ = 0;
  uint8_t b_ = 0;
  static constexpr uint64_t kMaxPaddingDecisions = uint64_t{1} << 24;

  bool padding_ = false;        // bytes are being fed in place
  uint64_t padding_start_ = 0;  // the budget's count when they began
};

// One IAx integer decoder (IADH, IADW, IAEX, IAAI, IADT, ...).
class IntDecoder {
 public:
  IntDecoder() : contexts_(512) {}
  // The value, or nullopt for the out-of-band value and for one outside the signed 32-bit range.
  std::optional<int32_t> Decode(Decoder* decoder);

 private:
  std::vector<Ctx> contexts_;
};

// The symbol-ID decoder for codes of `code_len` bits (contexts for at most 30 of them).
class IaidDecoder {
 public:
  // Allocates 2^min(code_len, 30) contexts of two bytes: callers derive `code_len` from the
  // symbols they actually hold, never from a count in the data.
  explicit IaidDecoder(uint8_t code_len);
  // Fails with "index out of bounds" when a code longer than 30 bits would leave the contexts.
  base::Result<int64_t> Decode(Decoder* decoder);

 private:
  std::vector<Ctx> contexts_;
  uint8_t code_len_;
};

}  // namespace tavry::jbig2::arith

#endif  // TAVRY_PDFRENDER_JBIG2_ARITH_DECODER_H_
