/*
 * Builds the paired table behind Mqc::Decode and starts, ends and resets the decoding of a
 * segment. InitDec and InitRaw both plant the end marker through Mark, so Finish must run before
 * the two bytes after the segment are read as data again. Neither touches the context states,
 * which carry over until ResetStates.
 */
#include "pdfrender/jpx/mqc.h"

#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::jpx {
namespace {

std::array<MqState, kNumMqStates> PairedStates() {
  std::array<MqState, kNumMqStates> t{};
  for (uint32_t i = 0; i < kNumMqStates; ++i) {
    const jbig2::arith::QeRow& r = jbig2::arith::kQeTable[i / 2];
    uint8_t mps = static_cast<uint8_t>(i % 2);
    uint8_t lps_mps = r.switch_mps != 0 ? mps ^ 1 : mps;
    t[i] = {r.qe, mps, static_cast<uint8_t>(2 * r.nmps + mps),
            static_cast<uint8_t>(2 * r.nlps + lps_mps)};
  }
  return t;
}

}  // namespace

const std::array<MqState, kNumMqStates> kMqStates = PairedStates();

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
  {
    Coder m(*this);
    m.ByteIn();
  }
  // ByteIn left ct_ at 7 or 8, so 0 or 1 shifts remain before Renorm needs another byte.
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
  // A second call, or one before any segment was marked, writes nothing.
  if (data_ == nullptr) return;
  data_[end_] = backup_[0];
  data_[end_ + 1] = backup_[1];
  data_ = nullptr;
}

void Mqc::ResetStates() {
  // Every context starts with 0 as its more probable symbol: row 2 × state.
  ctxs_.fill(0);
  ctxs_[kCtxUni] = 2 * 46;
  ctxs_[kCtxAgg] = 2 * 3;
  ctxs_[0] = 2 * 4;
}

}  // namespace tavry::pdfrender::jpx
