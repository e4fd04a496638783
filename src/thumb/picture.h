// Decoded pictures as the thumbnail maker works on them, and the decoders behind them.
#ifndef TAVRY_THUMB_PICTURE_H_
#define TAVRY_THUMB_PICTURE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::thumb {

// 8-bit channels, not premultiplied, rows top to bottom.
struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 4 × width × height
};

// Opaque 8-bit RGB, rows top to bottom.
struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 3 × width × height
};

enum class Format { kJpeg, kPng, kGif, kWebp };

struct Header {
  Format format = Format::kJpeg;
  int64_t width = 0, height = 0;
};

// The format by its first bytes and the size its header states. Errors: "image: unknown
// format", the format's own for a damaged header.
base::Result<Header> ReadHeader(std::string_view picture);

// The whole picture (a GIF's first frame). `shrink_to` is the size the caller will scale the
// picture to: a JPEG may be decoded at a DCT scale that keeps at least twice that (0: full size,
// as does every other format). Errors: the
// decoder's; ErrTooLarge for a GIF frame or WebP canvas above kMaxPixels.
base::Result<Rgba> DecodeJpeg(std::string_view picture, int shrink_w, int shrink_h);
base::Result<Rgba> DecodePng(std::string_view picture);
base::Result<Rgba> DecodeGif(std::string_view picture);
base::Result<Rgba> DecodeWebp(std::string_view picture);

// Quality 0 to 100, 4:2:0. Errors: "jpeg: %s" of the encoder.
base::Result<std::string> EncodeJpeg(const Rgb& picture, int quality);

}  // namespace tavry::thumb

#endif  // TAVRY_THUMB_PICTURE_H_
