// What the JBIG2 fuzz targets share: a cursor that turns fuzz bytes into parameters and bitmaps.
#ifndef TAVRY_FUZZ_JBIG2_FUZZ_H_
#define TAVRY_FUZZ_JBIG2_FUZZ_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "pdfrender/jbig2/page/image.h"

namespace jbig2_fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Takes bytes from the front of the input; 0 once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data, size) {}
  uint8_t Byte() { return pos_ < data_.size() ? data_[pos_++] : 0; }
  // A value in [lo, hi].
  int32_t Range(int32_t lo, int32_t hi) {
    uint32_t v = static_cast<uint32_t>(Byte()) << 8 | Byte();
    return lo + static_cast<int32_t>(v % static_cast<uint32_t>(hi - lo + 1));
  }
  std::span<const uint8_t> Rest() const { return data_.subspan(std::min(pos_, data_.size())); }

  // A bitmap whose rows are the next bytes, a row repeated or cleared now and then so that
  // typical prediction and the MMR vertical modes see use.
  std::unique_ptr<tavry::jbig2::page::Image> Bitmap(int32_t w, int32_t h) {
    auto img = tavry::jbig2::page::Image::New(w, h);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t kind = Byte();
      for (int32_t x = 0; x < w; ++x) {
        int v = kind % 4 == 0   ? 0
                : kind % 4 == 1 ? img->GetPixel(x, y - 1)
                                : (Byte() >> (x & 7)) & 1;
        img->SetPixel(x, y, v);
      }
    }
    return img;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

inline bool Same(const tavry::jbig2::page::Image& a, const tavry::jbig2::page::Image& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    }
  }
  return true;
}

}  // namespace jbig2_fuzz

#endif  // TAVRY_FUZZ_JBIG2_FUZZ_H_
