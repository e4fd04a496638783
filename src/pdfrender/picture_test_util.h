// Pictures for the tests that compare pages with outside rasterisers: PNG (as rsvg-convert
// writes it) and binary PPM (as pdftoppm writes it) read into RGB, and the measures compared.
#ifndef TAVRY_PDFRENDER_PICTURE_TEST_UTIL_H_
#define TAVRY_PDFRENDER_PICTURE_TEST_UTIL_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::pdfrender::testing {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // 3 × w × h; alpha composited over white
};

// 8-bit grey, grey and alpha, RGB or RGBA, not interlaced; nothing for anything else.
std::optional<Picture> ReadPNG(std::string_view bytes);
// P6 with a maximum of 255; nothing for anything else.
std::optional<Picture> ReadPPM(std::string_view bytes);

// The SVG drawn on white by rsvg-convert, and page `page` (from 1) of a PDF file drawn by
// pdftoppm, at `dpi`; nothing when the tool fails or is missing.
std::optional<Picture> RsvgDraw(std::string_view svg, int dpi);
std::optional<Picture> PdftoppmDraw(std::string_view pdf, int page, int dpi);
// The SVG drawn on white by Chromium's headless shell into a window of w by h CSS pixels (an SVG
// point is 4/3 of one) at two device pixels a CSS pixel, so that text, which it smooths
// otherwise than paths, differs at edges that are a small share of the picture. It reads the
// page fonts that rsvg-convert ignores.
std::optional<Picture> ChromeDraw(std::string_view svg, int w, int h);
// The same by mutool draw.
std::optional<Picture> MutoolDraw(std::string_view pdf, int page, int dpi);

// The share of pixels, over the common area, whose channels all differ by at most `tolerance`;
// 0 when the sizes differ by more than one pixel either way.
double Agreement(const Picture& a, const Picture& b, int tolerance);

// The box x0, y0, x1, y1 (pixels, x1 and y1 past the last) of the pixels that are not the
// paper's colour, or nothing for a blank picture. The paper is white, or the colour of all four
// corners where they agree (a page-wide background).
std::optional<std::array<int, 4>> InkBox(const Picture& p);

}  // namespace tavry::pdfrender::testing

#endif  // TAVRY_PDFRENDER_PICTURE_TEST_UTIL_H_
