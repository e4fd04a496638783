/*
 * Turns the bytes of a PDF text string into code values, and code values into UTF-8. The leading
 * bytes pick one of three readings; text without a mark goes through a 256-entry table built at
 * compile time. Decoding leaves surrogate halves apart and TextToUTF8 joins them, so a pair must
 * stay adjacent between the two calls.
 */
#include "pdfrender/text/text_string.h"

#include <array>

#include "base/utf8.h"

namespace tavry::pdfrender::text {

namespace {

// PDFDocEncoding where it differs from the byte's own number; the bytes it leaves undefined
// keep their number, except 0x9F.
constexpr std::array<char32_t, 256> MakePDFDoc() {
  std::array<char32_t, 256> t{};
  for (int i = 0; i < 256; i++) t[i] = static_cast<char32_t>(i);
  constexpr char32_t k18[] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  constexpr char32_t k80[] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                              0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                              0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                              0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD};
  for (int i = 0; i < 8; i++) t[0x18 + i] = k18[i];
  for (int i = 0; i < 32; i++) t[0x80 + i] = k80[i];
  t[0xA0] = 0x20AC;
  return t;
}

constexpr std::array<char32_t, 256> kPDFDoc = MakePDFDoc();

bool High(char32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool Low(char32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace

std::u32string DecodeTextString(std::string_view b) {
  std::u32string out;
  // The cast keeps bytes from 0x80 up positive where char is signed, as the comparisons and the
  // table index need.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    for (size_t i = 2; i + 1 < b.size(); i += 2) {
      out.push_back(static_cast<char32_t>(byte(i) << 8 | byte(i + 1)));
    }
    return out;
  }
  if (b.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    for (size_t i = 3; i < b.size();) {
      base::DecodedRune r = base::DecodeRune(b, i);
      out.push_back(r.rune);
      // A width of 0 still moves on by one byte, so the loop ends.
      i += r.width > 0 ? r.width : 1;
    }
    return out;
  }
  for (size_t i = 0; i < b.size(); i++) out.push_back(kPDFDoc[byte(i)]);
  return out;
}

std::string TextToUTF8(std::u32string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); i++) {
    char32_t c = v[i];
    if (High(c) && i + 1 < v.size() && Low(v[i + 1])) {
      // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra i++ then steps
      // over the low half, which would otherwise come out as U+FFFD.
      c = 0x10000 + ((c - 0xD800) << 10) + (v[i + 1] - 0xDC00);
      i++;
    } else if (High(c) || Low(c) || c > 0x10FFFF) {
      c = 0xFFFD;
    }
    base::AppendRune(out, c);
  }
  return out;
}

}  // namespace tavry::pdfrender::text
