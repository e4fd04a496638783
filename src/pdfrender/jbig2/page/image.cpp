/*
 * Creates, edits, grows and exports 1-bit bitmaps held in one byte vector. New refuses bad sizes
 * before the constructor allocates zeroed, hence white, rows, and the pixel operations then reach
 * those bytes through Row or over the whole vector. Expand repeats the size test before it
 * enlarges the vector, while SubImage is a New followed by a ComposeTo. The shift functions derive
 * bit-shifted copies of the rows from the same bytes, one per shift amount, on first request.
 */
#include "pdfrender/jbig2/page/image.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavry::jbig2::page {
namespace {

// The stride and size tests every bitmap allocation passes.
bool SizeAllowed(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  int32_t stride = static_cast<int32_t>((int64_t{width} + 7) / 8);
  // Dividing the 32-bit maximum by the stride tests stride × height without forming a product that
  // could overflow.
  if (stride < 1 || std::numeric_limits<int32_t>::max() / stride < height) return false;
  return int64_t{width} * height <= state::kMaxImagePixels;
}

// Grey pixels of each byte value, most significant bit first.
struct GrayTable {
  std::array<std::array<uint8_t, 8>, 256> pixels;
  constexpr GrayTable() : pixels() {
    for (int v = 0; v < 256; ++v) {
      // Byte 0x80 becomes 0 followed by seven 255s: a set bit is black, and black is grey 0.
      for (int b = 0; b < 8; ++b) pixels[v][b] = ((v >> (7 - b)) & 1) ? 0 : 255;
    }
  }
};
constexpr GrayTable kGrayTable;

}  // namespace

Image::Image(int32_t width, int32_t height, int32_t stride)
    : width_(width),
      height_(height),
      stride_(stride),
      data_(static_cast<size_t>(stride) * height, 0) {}

std::unique_ptr<Image> Image::New(int32_t width, int32_t height) {
  if (!SizeAllowed(width, height)) return nullptr;
  return std::unique_ptr<Image>(new Image(width, height, (width + 7) / 8));
}

std::vector<uint8_t> Image::ReleaseData() {
  std::vector<uint8_t> out = std::move(data_);
  // A moved-from vector has unspecified contents, so it is cleared; the zero sizes then make
  // GetPixel and SetPixel reject all coordinates.
  data_.clear();
  width_ = height_ = stride_ = 0;
  return out;
}

void Image::SetPixel(int32_t x, int32_t y, int v) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Column 10 is byte 1, mask 0x80 >> 2 = 0x20.
  uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  uint8_t& byte = Row(y)[x >> 3];
  byte = v ? (byte | bit) : (byte & ~bit);
}

void Image::Fill(bool v) { std::fill(data_.begin(), data_.end(), v ? 0xFF : 0x00); }

void Image::Invert() {
  for (uint8_t& b : data_) b = static_cast<uint8_t>(~b);
}

void Image::CopyLine(int32_t y) {
  if (y <= 0 || y >= height_) return;
  std::memcpy(Row(y), Row(y - 1), static_cast<size_t>(stride_));
}

std::unique_ptr<Image> Image::SubImage(int32_t x, int32_t y, int32_t w, int32_t h,
                                       state::WorkBudget* work) const {
  std::unique_ptr<Image> out = New(w, h);
  if (!out) return nullptr;
  // REPLACE onto a white bitmap copies the overlap byte-wise and leaves the outside 0.
  ComposeTo(out.get(), static_cast<int32_t>(std::clamp<int64_t>(-int64_t{x}, INT32_MIN, INT32_MAX)),
            static_cast<int32_t>(std::clamp<int64_t>(-int64_t{y}, INT32_MIN, INT32_MAX)),
            kComposeReplace, work);
  // A spent budget may have stopped the copy, so the bitmap is dropped rather than returned
  // incomplete.
  if (work && work->Exceeded()) return nullptr;
  return out;
}

void Image::Expand(int32_t h, bool v, state::WorkBudget* work) {
  if (h <= height_ || !SizeAllowed(width_, h)) return;
  size_t old_size = data_.size();
  size_t new_size = static_cast<size_t>(stride_) * h;
  // Only the added bytes are charged, and before any allocation, so a refusal leaves the bitmap as
  // it was.
  if (work && !work->Charge(new_size - old_size)) return;
  if (new_size > data_.capacity()) {
    size_t cap_limit =
        static_cast<size_t>(stride_) * static_cast<size_t>(std::min<int64_t>(
                                           std::numeric_limits<int32_t>::max() / stride_,
                                           state::kMaxImagePixels / std::max<int32_t>(width_, 1)));
    // With stride 2, growing from 2 rows to 3 needs 6 bytes but reserves 8, so the fourth row
    // needs no reallocation. The cap keeps doubling from reserving more than the largest permitted
    // bitmap.
    data_.reserve(std::max(new_size, std::min(data_.capacity() * 2, cap_limit)));
  }
  data_.resize(new_size, v ? 0xFF : 0x00);
  height_ = h;
}

std::unique_ptr<Image> Image::Duplicate() const {
  std::unique_ptr<Image> out = New(width_, height_);
  if (out) out->data_ = data_;
  return out;
}

GrayImage Image::ToGrayImage() const {
  GrayImage out{width_, height_, std::vector<uint8_t>(static_cast<size_t>(width_) * height_)};
  int32_t whole = width_ / 8;
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* src = Row(y);
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * width_;
    for (int32_t i = 0; i < whole; ++i)
      std::memcpy(dst + 8 * i, kGrayTable.pixels[src[i]].data(), 8);
    // Pixels after the last whole byte go one by one, so padding bits are not exported: width 10
    // takes 8 from the table and 2 here.
    for (int32_t x = whole * 8; x < width_; ++x) dst[x] = GetPixel(x, y) ? 0 : 255;
  }
  return out;
}

size_t Image::ShiftCacheBytes() const {
  size_t n = 0;
  for (const auto& rows : shifted_rows_) n += rows.size();
  return n;
}

const std::vector<uint8_t>& Image::ShiftedRowsFor(int k) const {
  std::vector<uint8_t>& rows = shifted_rows_[k];
  std::call_once(shifted_once_[k], [&] { FillShiftedRows(k, &rows); });
  return rows;
}

void Image::FillShiftedRows(int k, std::vector<uint8_t>* out) const {
  std::vector<uint8_t>& rows = *out;
  size_t out_stride = static_cast<size_t>(stride_) + 1;
  rows.assign(out_stride * height_, 0);
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* src = Row(y);
    uint8_t* dst = rows.data() + out_stride * y;
    uint8_t carry = 0;
    for (int32_t i = 0; i < stride_; ++i) {
      // With k = 3, bytes B5 C3 become 16 B8 60: the low three bits of each byte open the next
      // one, and the extra byte per row takes the last carry.
      dst[i] = static_cast<uint8_t>(carry | src[i] >> k);
      carry = static_cast<uint8_t>(src[i] << (8 - k));
    }
    dst[stride_] = carry;
  }
}

}  // namespace tavry::jbig2::page
