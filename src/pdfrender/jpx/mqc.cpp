#include "pdfrender/jpx/mqc.h"

#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::jpx {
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

}  // namespace tavry::pdfrender::jpx
