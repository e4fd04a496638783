/*
 * Chooses a PNG filter for one row by trying Sub, Up and Paeth and keeping the cheapest. Each
 * helper writes the filtered bytes and returns the sum of their magnitudes as its cost, which
 * ChooseFilter compares. The first row has only Sub to use.
 */
#include <array>
#include <cstdint>
#include <cstdlib>

#include "pdfrender/image/png_write.h"

namespace tavry::pdfrender::image::png {
namespace {

// The magnitude of each byte read as a signed 8-bit number: the cost of a filtered byte.
constexpr std::array<uint8_t, 256> kAbs8 = [] {
  std::array<uint8_t, 256> t{};
  // 255 stands for -1 and costs 1; 128 costs the most, 128.
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i < 128 ? i : 256 - i);
  return t;
}();

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // The order on ties (a, b, c) is fixed by PNG, and a decoder must predict the same byte.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

uint64_t Sub(std::span<const uint8_t> row, size_t p, uint8_t* out) {
  uint64_t cost = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    // Differences wrap modulo 256: 5 - 250 is stored as 11.
    out[i] = static_cast<uint8_t>(i < p ? row[i] : row[i] - row[i - p]);
    cost += kAbs8[out[i]];
  }
  return cost;
}

uint64_t Up(std::span<const uint8_t> row, std::span<const uint8_t> prev, uint8_t* out) {
  uint64_t cost = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    out[i] = static_cast<uint8_t>(row[i] - prev[i]);
    cost += kAbs8[out[i]];
  }
  return cost;
}

uint64_t PaethRow(std::span<const uint8_t> row, std::span<const uint8_t> prev, size_t p,
                  uint8_t* out) {
  uint64_t cost = 0;
  // The first pixel has no left neighbour; with a and c zero, Paeth predicts b, the same as Up.
  size_t head = std::min(p, row.size());
  for (size_t i = 0; i < head; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - prev[i]);
    cost += kAbs8[out[i]];
  }
  for (size_t i = head; i < row.size(); ++i) {
    out[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - p], prev[i], prev[i - p]));
    cost += kAbs8[out[i]];
  }
  return cost;
}

}  // namespace

void ChooseFilter(std::span<const uint8_t> row, std::span<const uint8_t> prev, int pixel_bytes,
                  bool first, std::span<uint8_t> out, std::vector<uint8_t>& scratch) {
  const size_t n = row.size(), p = static_cast<size_t>(pixel_bytes);
  // Needs out to hold n + 1 bytes, the filter type first. Sub is written in place; the others go
  // to scratch and are copied only if they win.
  out[0] = 1;
  uint64_t best = Sub(row, p, out.data() + 1);
  if (first) return;
  scratch.resize(n);
  uint64_t up = Up(row, prev, scratch.data());
  // A strict comparison, so on equal cost the earlier filter stays.
  if (up < best) {
    best = up;
    out[0] = 2;
    std::copy(scratch.begin(), scratch.end(), out.begin() + 1);
  }
  uint64_t paeth = PaethRow(row, prev, p, scratch.data());
  if (paeth < best) {
    out[0] = 4;
    std::copy(scratch.begin(), scratch.end(), out.begin() + 1);
  }
}

}  // namespace tavry::pdfrender::image::png
