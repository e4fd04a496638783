#include "pdfrender/jpx/mqc.h"

#include "pdfrender/guard/guard.h"
#include "pdfrender/jbig2/arith/decoder.h"

namespace tavry::pdfrender::jpx {
namespace {

// The MQ coder of JBIG2 is the same: its probability-state table (T.800 Table C.2) serves both.
using jbig2::arith::kQeTable;

}  // namespace

void Mqc::Mark(std::span<uint8_t> buf, size_t start, size_t len) {
  guard::Check(start + len + 2 <= buf.size(), "code-block segment past its buffer");
  data_ = buf.data();
  bp_ = start;
  end_ = start + len;
  backup_ = {data_[end_], data_[end_ + 1]};
  data_[end_] = 0xFF;
  data_[end_ + 1] = 0xFF;
}

void Mqc::InitDec(std::span<uint8_t> buf, size_t start, size_t len) {
  Mark(buf, start, len);
  c_ = uint32_t{len == 0 ? uint8_t{0xFF} : data_[bp_]} << 16;
  ByteIn();
  c_ <<= 7;
  ct_ -= 7;
  a_ = 0x8000;
}

void Mqc::InitRaw(std::span<uint8_t> buf, size_t start, size_t len) {
  Mark(buf, start, len);
  c_ = 0;
  ct_ = 0;
}

void Mqc::Finish() {
  if (data_ == nullptr) return;
  data_[end_] = backup_[0];
  data_[end_ + 1] = backup_[1];
  data_ = nullptr;
}

void Mqc::ResetStates() {
  ctxs_.fill(Ctx{0, 0});
  ctxs_[kCtxUni].state = 46;
  ctxs_[kCtxAgg].state = 3;
  ctxs_[0].state = 4;
}

// The end marker guarantees that bp_ never passes end_: at an 0xFF followed by a byte above 0x8F
// the position stays.
void Mqc::ByteIn() {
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

void Mqc::Renorm() {
  do {
    if (ct_ == 0) ByteIn();
    a_ <<= 1;
    c_ <<= 1;
    --ct_;
  } while (a_ < 0x8000);
}

uint32_t Mqc::Decode(uint32_t ctx) {
  Ctx& cx = ctxs_[ctx];
  const jbig2::arith::QeRow& s = kQeTable[cx.state];
  uint32_t qe = s.qe;
  uint32_t d;
  a_ -= qe;
  if ((c_ >> 16) < qe) {
    if (a_ < qe) {
      d = cx.mps;
      cx.state = s.nmps;
    } else {
      d = 1 - cx.mps;
      if (s.switch_mps != 0) cx.mps = static_cast<uint8_t>(1 - cx.mps);
      cx.state = s.nlps;
    }
    a_ = qe;
    Renorm();
    return d;
  }
  c_ -= qe << 16;
  if ((a_ & 0x8000) != 0) return cx.mps;
  if (a_ < qe) {
    d = 1 - cx.mps;
    if (s.switch_mps != 0) cx.mps = static_cast<uint8_t>(1 - cx.mps);
    cx.state = s.nlps;
  } else {
    d = cx.mps;
    cx.state = s.nmps;
  }
  Renorm();
  return d;
}

uint32_t Mqc::RawDecode() {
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

}  // namespace tavry::pdfrender::jpx
