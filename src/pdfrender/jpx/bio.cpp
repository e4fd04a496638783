/*
 * Reads bits most significant first, taking only seven from a byte that follows 0xFF.
 */
#include "pdfrender/jpx/bio.h"

namespace tavry::pdfrender::jpx {

void Bio::Fill() {
  buf_ = (buf_ << 8) & 0xFFFF;
  count_ = buf_ == 0xFF00 ? 7 : 8;
  // Past the end, zero bits are supplied.
  if (pos_ < data_.size()) buf_ |= data_[pos_++];
}

uint32_t Bio::ReadBit() {
  if (count_ == 0) Fill();
  --count_;
  return (buf_ >> count_) & 1;
}

uint32_t Bio::Read(uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 1) | ReadBit();
  return v;
}

void Bio::Align() {
  // After 0xFF the stuffed byte is passed over too.
  if ((buf_ & 0xFF) == 0xFF) Fill();
  count_ = 0;
}

}  // namespace tavry::pdfrender::jpx
