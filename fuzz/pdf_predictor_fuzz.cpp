// The PNG and TIFF predictors behind FlateDecode: image rows filtered as an encoder would (PNG
// filter types chosen per row, TIFF differences per colour component at every sample size) and
// compressed decode to the rows themselves, a short last row included; every cap gives a prefix.
#include <zlib.h>

#include <cstdlib>

#include "base/result.h"
#include "pdf_filter_fuzz.h"
#include "pdfrender/pdf/obj/parser.h"

using namespace pdf_filter_fuzz;

namespace {

std::string Zlib(std::string_view in) {
  // `n` goes in as the buffer's capacity and comes back as the compressed length, hence the resize
  // afterwards.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()), 1);
  out.resize(n);
  return out;
}

// Ties go to left, then up, then upper left, and the decoder must break them the same way. For
// a=10, b=4, c=8 the estimate is 6 and the distances are 4, 2 and 2, so the result is b, 4.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows of `row_len`, the last one possibly short, each behind a filter byte from `types`.
std::string PngEncode(std::string_view img, size_t row_len, size_t bpp, std::string_view types) {
  std::string out;
  // The row above the first counts as zeros. `prev` holds image bytes, not filtered ones, because
  // prediction works on what the decoder has already restored.
  std::string prev(row_len, '\0');
  for (size_t start = 0, r = 0; start < img.size(); start += row_len, r++) {
    std::string_view row = img.substr(start, row_len);
    // The filter types repeat when there are more rows than type bytes.
    int type = types.empty() ? 0 : static_cast<uint8_t>(types[r % types.size()]) % 5;
    out += static_cast<char>(type);
    for (size_t i = 0; i < row.size(); i++) {
      int x = static_cast<uint8_t>(row[i]), up = static_cast<uint8_t>(prev[i]);
      int left = i >= bpp ? static_cast<uint8_t>(row[i - bpp]) : 0;
      int ul = i >= bpp ? static_cast<uint8_t>(prev[i - bpp]) : 0;
      int pred = type == 1   ? left
                 : type == 2 ? up
                 : type == 3 ? (left + up) / 2
                 : type == 4 ? Paeth(left, up, ul)
                             : 0;
      // The cast wraps modulo 256: 5 predicted as 10 is stored as 251, and 251 + 10 wraps back to
      // 5.
      out += static_cast<char>(x - pred);
    }
    // A short row leaves old bytes at the end of `prev`, but only the last row can be short, so
    // they are not read again.
    std::copy(row.begin(), row.end(), prev.begin());
  }
  return out;
}

// Bit 0 is the top bit of the first byte, so samples may share a byte, and a 16-bit sample is read
// high byte first.
unsigned GetBits(const std::string& s, size_t bit, int n) {
  unsigned v = 0;
  for (int k = 0; k < n; k++, bit++)
    v = v << 1 | ((static_cast<uint8_t>(s[bit / 8]) >> (7 - bit % 8)) & 1);
  return v;
}

// Writes the low `n` bits of `v` and leaves neighbouring bits alone, which keeps the padding at
// the end of a row intact.
void SetBits(std::string& s, size_t bit, int n, unsigned v) {
  for (int k = n - 1; k >= 0; k--, bit++) {
    auto mask = static_cast<char>(1 << (7 - bit % 8));
    s[bit / 8] = static_cast<char>((v >> k) & 1 ? s[bit / 8] | mask : s[bit / 8] & ~mask);
  }
}

// Whole rows become differences to the sample of the same component one column before.
std::string TiffEncode(std::string img, size_t row_len, int colors, int bpc, size_t columns) {
  // A short last row fails this test and stays as it is.
  for (size_t start = 0; start + row_len <= img.size(); start += row_len) {
    std::string row = img.substr(start, row_len), enc = row;
    // Column 0 has no predecessor and keeps its value. Differences are read from the untouched
    // `row`, so writing `enc` cannot disturb later ones.
    for (size_t col = columns; col-- > 1;) {
      for (int j = 0; j < colors; j++) {
        size_t at = static_cast<size_t>(bpc) * (j + static_cast<size_t>(colors) * col);
        size_t before = at - static_cast<size_t>(bpc) * colors;
        // Differences wrap at the sample size: with 4 bits, 3 after 5 is stored as 14, and 5 + 14
        // gives 3 again.
        unsigned mask = bpc == 16 ? 0xFFFF : (1u << bpc) - 1;
        SetBits(enc, at, bpc, (GetBits(row, at, bpc) - GetBits(row, before, bpc)) & mask);
      }
    }
    img.replace(start, row_len, enc);
  }
  return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static constexpr int kBits[] = {1, 2, 4, 8, 16};
  const bool png = data[0] & 1;
  const int colors = 1 + data[1] % 4;
  const int bpc = kBits[data[2] % 5];
  const size_t columns = 1 + data[3] % 16;
  std::string_view img(reinterpret_cast<const char*>(data) + 4, size - 4);
  // Rows are padded to whole bytes: 3 colours of 4 bits in 3 columns take 36 bits, so 5 bytes. The
  // pixel distance below rounds up too, to 2 bytes here and never less than 1.
  const size_t row_len = (static_cast<size_t>(colors) * bpc * columns + 7) / 8;
  const size_t bpp = (static_cast<size_t>(colors) * bpc + 7) / 8;
  // For PNG the dictionary names one predictor while the rows mix filter types, so decoding must
  // follow the byte in front of each row.
  std::string text = "<</Predictor " + std::string(png ? "12" : "2") + " /Colors " +
                     std::to_string(colors) + " /BitsPerComponent " + std::to_string(bpc) +
                     " /Columns " + std::to_string(columns) + ">>";
  obj::Parser p(text, 0);
  std::shared_ptr<obj::Dict> params = p.ParseObject()->SharedDict();
  std::string encoded = png ? PngEncode(img, row_len, bpp, img.substr(0, 7))
                            : TiffEncode(std::string(img), row_len, colors, bpc, columns);
  std::string packed = Zlib(encoded);
  filter::Decoded d = DecodeOne("FlateDecode", params, packed, 0);
  // Comparing whole strings also covers the padding bits and the short last row.
  Check(!d.error && d.bytes == img);
  CheckCaps("FlateDecode", params, packed, 0, png ? 1 : row_len);
  return 0;
}
