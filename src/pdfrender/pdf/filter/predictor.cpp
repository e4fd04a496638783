/*
 * Undoes the PNG or TIFF prediction that a stream's parameters ask for. ApplyPredictor first
 * confines the parameters to ranges that the row arithmetic and a fixed table rely on, then passes
 * the data to one of two decoders. The PNG one builds a new string, since every row loses its
 * leading filter byte; the TIFF one works in place and keeps the length. Both run forwards,
 * because a sample is restored from neighbours that are already restored.
 */
#include <algorithm>
#include <array>
#include <cstdlib>

#include "pdfrender/pdf/filter/decoders.h"

namespace tavry::pdfrender::filter::internal {
namespace {

// A direct integer (or an in-range real, truncated) within [lo, hi], else the default.
int64_t IntParam(const obj::Dict* params, std::string_view key, int64_t def, int64_t lo,
                 int64_t hi) {
  auto [v, ok] = obj::Get(params, key).Int();
  return ok && v >= lo && v <= hi ? v : def;
}

// Ties go to left, then up, so the order of the tests matters. For left 10, up 20, upper_left 12,
// p is 18, the distances are 8, 2 and 6, and up wins.
uint8_t Paeth(int left, int up, int upper_left) {
  int p = left + up - upper_left;
  int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upper_left);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(left);
  if (pb <= pc) return static_cast<uint8_t>(up);
  return static_cast<uint8_t>(upper_left);
}

// Rows are sized by the bytes present, not by the claimed row length: a tiny stream may claim a
// row of hundreds of megabytes, and no row can hold more bytes than the data has.
Decoded Png(std::string_view data, int64_t row_len, int64_t bpp, int64_t max) {
  const auto len = static_cast<int64_t>(data.size());
  // Rounds up, so a short last row counts: 12 bytes with row_len 4 make 16 / 5 = 3 rows.
  const int64_t rows = (len + row_len) / (row_len + 1);
  // A max of 0 or less means no limit.
  if (max > 0 && rows > max / row_len) return {"", ErrSizeLimit};
  const auto row_cap = static_cast<size_t>(std::min(row_len, len));
  std::string out;
  out.reserve(static_cast<size_t>(std::min(rows * row_len, len)));
  std::string prev(row_cap, '\0'), cur(row_cap, '\0');
  for (int64_t pos = 0; pos < len; pos += row_len + 1) {
    const auto filter = static_cast<uint8_t>(data[pos]);
    // Zero when the data ends right after a filter byte. Only the last row can be short.
    const auto n = static_cast<size_t>(std::min(row_len, len - pos - 1));
    std::copy_n(data.data() + pos + 1, n, cur.data());
    auto* c = reinterpret_cast<uint8_t*>(cur.data());
    const auto* up = reinterpret_cast<const uint8_t*>(prev.data());
    const auto b = static_cast<size_t>(bpp);
    switch (filter) {
      case 1:
        // The first b bytes have no left neighbour and stay as they are.
        for (size_t i = b; i < n; i++) c[i] = static_cast<uint8_t>(c[i] + c[i - b]);
        break;
      case 2:
        for (size_t i = 0; i < n; i++) c[i] = static_cast<uint8_t>(c[i] + up[i]);
        break;
      case 3:
        for (size_t i = 0; i < n; i++) {
          int left = i >= b ? c[i - b] : 0;
          // The sum is taken as int, so it can reach 510 before halving without losing its carry.
          c[i] = static_cast<uint8_t>(c[i] + (left + up[i]) / 2);
        }
        break;
      case 4:
        for (size_t i = 0; i < n; i++) {
          int left = i >= b ? c[i - b] : 0, ul = i >= b ? up[i - b] : 0;
          c[i] = static_cast<uint8_t>(c[i] + Paeth(left, up[i], ul));
        }
        break;
      // Filter 0 and unknown filter bytes leave the row as read.
      default:
        break;
    }
    out.append(cur.data(), n);
    // The decoded row becomes the one above; the old buffer is overwritten by the next copy.
    std::swap(prev, cur);
  }
  return {std::move(out), std::nullopt};
}

// Bit 0 is the top bit of row[0]: in 0xB4, four bits from bit 4 give 4.
unsigned GetBits(const uint8_t* row, int64_t bit, int bits) {
  unsigned v = 0;
  for (int k = 0; k < bits; k++, bit++) {
    v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
  }
  return v;
}

// Clears bits as well as setting them, since the old sample is still in place.
void SetBits(uint8_t* row, int64_t bit, int bits, unsigned v) {
  for (int k = bits - 1; k >= 0; k--, bit++) {
    auto mask = static_cast<uint8_t>(1 << (7 - (bit & 7)));
    if ((v >> k) & 1) {
      row[bit >> 3] |= mask;
    } else {
      row[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
  }
}

void TiffRow(uint8_t* row, int64_t row_len, int colors, int bpc, int64_t columns) {
  if (bpc == 8) {
    for (int64_t i = colors; i < row_len; i++) {
      row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
    }
  } else if (bpc == 16) {
    // Samples are big-endian and added whole, so a carry reaches the high byte: 0x00FF + 0x0002
    // gives 0x0101.
    for (int64_t i = 2 * colors; i + 1 < row_len; i += 2) {
      unsigned s =
          (row[i] << 8 | row[i + 1]) + (row[i - 2 * colors] << 8 | row[i - 2 * colors + 1]);
      row[i] = static_cast<uint8_t>(s >> 8);
      row[i + 1] = static_cast<uint8_t>(s);
    }
  } else {
    // One running value per colour; the 32 slots match the upper bound on Colors.
    std::array<unsigned, 32> acc{};
    const unsigned mask = (1u << bpc) - 1;
    for (int64_t col = 0; col < columns; col++) {
      for (int j = 0; j < colors; j++) {
        int64_t bit = int64_t{bpc} * (j + int64_t{colors} * col);
        // Wraps at the sample width: with 4 bits, 9 + 10 = 19 is stored as 3.
        unsigned v = (GetBits(row, bit, bpc) + acc[j]) & mask;
        SetBits(row, bit, bpc, v);
        acc[j] = v;
      }
    }
  }
}

// Undoes whole rows in place; a trailing partial row stays as it is.
std::string Tiff(std::string data, int64_t row_len, int colors, int bpc, int64_t columns) {
  auto* bytes = reinterpret_cast<uint8_t*>(data.data());
  const auto len = static_cast<int64_t>(data.size());
  // row_len is at least 1 because every parameter is, so the loop advances.
  for (int64_t start = 0; len - start >= row_len; start += row_len) {
    TiffRow(bytes + start, row_len, colors, bpc, columns);
  }
  return data;
}

}  // namespace

Decoded ApplyPredictor(std::string data, const obj::Dict* params, int64_t max,
                       std::optional<base::Error> prior) {
  auto [predictor, ok] = obj::Get(params, "Predictor").Int();
  if (!ok || predictor <= 1) return {std::move(data), std::move(prior)};
  const int64_t colors = IntParam(params, "Colors", 1, 1, 32);
  const int64_t bpc = IntParam(params, "BitsPerComponent", 8, 1, 16);
  const int64_t columns = IntParam(params, "Columns", 1, 1, 16'777'216);
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    return {std::move(data), ErrBadPredictorBits};
  }
  // Rounded up to whole bytes: 3 colors of 4 bits in 5 columns are 60 bits, so row_len is 8 and
  // bpp 2. The product can reach 2^33, hence 64-bit operands.
  const int64_t row_len = (colors * bpc * columns + 7) / 8;
  const int64_t bpp = (colors * bpc + 7) / 8;
  if (predictor == 2) {
    return {
        Tiff(std::move(data), row_len, static_cast<int>(colors), static_cast<int>(bpc), columns),
        std::move(prior)};
  }
  if (predictor < 10) return {std::move(data), std::move(prior)};
  // Values from 10 up are treated alike; each row's own filter byte picks the method.
  Decoded d = Png(data, row_len, bpp, max);
  // An error from Png takes precedence over the earlier one.
  if (!d.error) d.error = std::move(prior);
  return d;
}

}  // namespace tavry::pdfrender::filter::internal
