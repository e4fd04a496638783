// The public records of the JPEG 2000 decoder: the decoded picture, its components, the colour
// space a JP2 file declares and the limits a caller puts on one decode.
//
//   jpx::Limits limits;            // the image package's defaults
//   limits.reduce = 2;             // decode at a quarter of the width and height
//
// Thread safety: plain values; each decode owns its own.
#ifndef TAVRY_PDFRENDER_JPX_IMAGE_H_
#define TAVRY_PDFRENDER_JPX_IMAGE_H_

#include <cstdint>
#include <vector>

namespace tavry::pdfrender::jpx {

// Numbered as callers store them; the JP2 enumerated value each stands for is in the comment.
enum class ColorSpace : int32_t {
  kUnknown = -1,     // no enumerated colour space, or one not listed here
  kUnspecified = 0,  // a bare codestream
  kSRGB = 1,         // 16
  kGray = 2,         // 17
  kSYCC = 3,         // 18
  kEYCC = 4,         // 24
  kCMYK = 5,         // 12
};

struct ImageComp {
  uint32_t dx = 0, dy = 0;  // sub-sampling on the reference grid, 1..255
  uint32_t w = 0, h = 0;    // size at the decoded resolution
  uint32_t x0 = 0, y0 = 0;  // origin: ceil(image x0 / dx), ceil(image y0 / dy)
  uint32_t prec = 0;        // bits per sample: 1..31, up to 128 after palette mapping
  bool sgnd = false;
  uint32_t resno_decoded = 0;
  uint32_t factor = 0;        // resolution levels removed (Limits::reduce)
  std::vector<int32_t> data;  // w × h samples row by row; empty when not decoded
  uint16_t alpha = 0;         // JP2 channel type: 0 colour, 1 opacity, 2 premultiplied, 65535
};

struct Image {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // image area on the reference grid
  ColorSpace color_space = ColorSpace::kUnspecified;
  std::vector<ImageComp> comps;
  std::vector<uint8_t> icc;  // ICC profile of a JP2 colour box of method 2
};

struct Limits {
  uint64_t max_pixels = 268'435'456;  // samples of all components at the requested reduction
  uint64_t max_tccps = 65'536;        // tiles × components
  int64_t max_data = 1'073'741'824;   // input bytes
  uint32_t reduce = 0;                // highest resolution levels not decoded
  // Bytes the tile structure of one codestream may take; beyond it a decode is refused.
  uint64_t max_structure = uint64_t{1} << 30;
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_IMAGE_H_
