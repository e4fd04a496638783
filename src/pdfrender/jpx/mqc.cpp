#include "pdfrender/jpx/mqc.h"

#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::jpx {
namespace {

struct QeState {
  uint16_t qe;
  uint8_t nmps, nlps, swap;
};

// T.800 Table C.2.
constexpr std::array<QeState, 47> kStates{{
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
}};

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
  const QeState& s = kStates[cx.state];
  uint32_t qe = s.qe;
  uint32_t d;
  a_ -= qe;
  if ((c_ >> 16) < qe) {
    if (a_ < qe) {
      d = cx.mps;
      cx.state = s.nmps;
    } else {
      d = 1 - cx.mps;
      if (s.swap != 0) cx.mps = static_cast<uint8_t>(1 - cx.mps);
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
    if (s.swap != 0) cx.mps = static_cast<uint8_t>(1 - cx.mps);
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
