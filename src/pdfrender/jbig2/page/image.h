// Image: the 1-bit bitmap of pages, regions, symbols, patterns and collective bitmaps, with
// composition by the five combination operators, rectangle copies, growth and grey conversion.
//
//   std::unique_ptr<Image> symbol = Image::New(12, 9);      // null when the size is refused
//   symbol->ComposeTo(page.get(), x, y, kComposeOr, &work);
//
// Rows run top to bottom, `stride` bytes each; within a byte the most significant bit is the
// leftmost pixel; 1 is black. Bits past `width` in a row's last byte carry no meaning and never
// reach a destination.
//
// Thread safety: a finished bitmap may be composed from several threads at once: the per-bitmap
// cache of bit-shifted copies that composition fills on first use is filled once under a guard.
// Nothing else may change a bitmap while another thread uses it. A bitmap
// that has served as a shifted source must not change afterwards (symbols, patterns and regions
// are final once decoded; only pages, which are never sources, grow).
#ifndef TAVRY_PDFRENDER_JBIG2_PAGE_IMAGE_H_
#define TAVRY_PDFRENDER_JBIG2_PAGE_IMAGE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2::page {

// Combination operators as region segment flags number them.
enum ComposeOp : uint32_t {
  kComposeOr = 0,
  kComposeAnd = 1,
  kComposeXor = 2,
  kComposeXnor = 3,
  kComposeReplace = 4,
};

// An 8-bit grey picture, rows of `width` bytes.
struct GrayImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

class Image {
 public:
  // A white width × height bitmap; null unless both are at least 1, stride × height fits a signed
  // 32-bit integer and width × height is at most kMaxImagePixels.
  static std::unique_ptr<Image> New(int32_t width, int32_t height);

  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Stride() const { return stride_; }
  std::span<uint8_t> Data() { return data_; }
  std::span<const uint8_t> Data() const { return data_; }
  // Takes the pixel bytes out, leaving the bitmap empty (0 × 0).
  std::vector<uint8_t> ReleaseData();
  uint8_t* Row(int32_t y) { return data_.data() + static_cast<size_t>(y) * stride_; }
  const uint8_t* Row(int32_t y) const { return data_.data() + static_cast<size_t>(y) * stride_; }

  // 0 or 1; 0 outside the bitmap.
  int GetPixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
  }
  // Ignored outside the bitmap.
  void SetPixel(int32_t x, int32_t y, int v);

  void Fill(bool v);
  void Invert();
  // Row y becomes a copy of row y − 1; nothing for row 0 or a row outside.
  void CopyLine(int32_t y);

  // Composes this bitmap onto `dst` with its top-left corner at (x, y), changing exactly the
  // destination pixels under it. A null `dst` or an operator above kComposeReplace changes
  // nothing. Each destination byte written costs `work` a unit; once the budget is past its limit
  // nothing more is composed (the caller asks the budget).
  void ComposeTo(Image* dst, int32_t x, int32_t y, uint32_t op,
                 state::WorkBudget* work = nullptr) const;

  // A new w × h bitmap of the rectangle at (x, y), 0 where it lies outside; null when w or h is
  // not positive, the size is refused or the budget is spent.
  std::unique_ptr<Image> SubImage(int32_t x, int32_t y, int32_t w, int32_t h,
                                  state::WorkBudget* work = nullptr) const;

  // Grows the height to `h` when smaller, the new rows all 1 when `v`, else all 0. Does nothing
  // when the new size would be refused or the budget is spent. The storage at least doubles on
  // growth, so a page grown a stripe at a time is not copied per stripe.
  void Expand(int32_t h, bool v, state::WorkBudget* work = nullptr);

  // A deep copy of size and pixels with an empty shift cache; null when refused.
  std::unique_ptr<Image> Duplicate() const;

  // 0 where a bit is set, 255 where it is clear.
  GrayImage ToGrayImage() const;

  // Bytes held by the shift cache, for the memory budget of the decoder.
  size_t ShiftCacheBytes() const;

 private:
  Image(int32_t width, int32_t height, int32_t stride);
  // The whole bitmap with every row shifted right by `k` (1..7) bits, rows of stride + 1 bytes.
  const std::vector<uint8_t>& ShiftedRowsFor(int k) const;
  void FillShiftedRows(int k, std::vector<uint8_t>* rows) const;

  int32_t width_;
  int32_t height_;
  int32_t stride_;
  std::vector<uint8_t> data_;
  mutable std::array<std::vector<uint8_t>, 8> shifted_rows_;
  mutable std::array<std::once_flag, 8>
      shifted_once_;  // symbols of shared globals compose on many threads
};

}  // namespace tavry::jbig2::page

#endif  // TAVRY_PDFRENDER_JBIG2_PAGE_IMAGE_H_
