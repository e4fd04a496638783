/*
 * Runs the whole path from picture bytes to thumbnail: header, size checks, decoding, scaling over
 * white, turning, encoding. The size checks come before any decoder is called.
 */
#include <fmt/format.h>

#include <utility>

#include "thumb/picture.h"
#include "thumb/resample.h"
#include "thumb/thumb.h"

namespace tavry::thumb {

base::Result<std::string> Make(std::string_view picture) {
  base::Result<Header> head = ReadHeader(picture);
  if (!head.ok()) return head.error();
  if (head->width <= 0 || head->height <= 0) {
    return base::Error::New(fmt::format("thumb: picture is {}x{}", head->width, head->height));
  }
  if (head->width * head->height > kMaxPixels) return ErrTooLarge;
  const int orientation = Orientation(picture);
  const bool turned = orientation >= 5 && orientation <= 8;

  base::Result<Rgba> decoded = base::Error::New("");
  int64_t w = head->width, h = head->height;  // the decoded picture's full size
  switch (head->format) {
    case Format::kJpeg: {
      auto [tw, th] = turned ? ThumbSize(h, w) : ThumbSize(w, h);
      decoded = DecodeJpeg(picture, turned ? th : tw, turned ? tw : th);
      break;
    }
    case Format::kPng:
      decoded = DecodePng(picture);
      break;
    case Format::kGif:
      decoded = DecodeGif(picture);
      break;
    case Format::kWebp:
      decoded = DecodeWebp(picture);
      break;
  }
  if (!decoded.ok()) return decoded.error();
  // A JPEG may have been decoded at a reduced scale, so it keeps the header's size; a GIF frame
  // can be smaller than the screen its header states.
  if (head->format != Format::kJpeg) w = decoded->width, h = decoded->height;

  // Scaling happens before turning, so the sides are swapped back: 600x400 with orientation 6
  // gives a 213x320 thumbnail, scaled as 320x213.
  auto [tw, th] = turned ? ThumbSize(h, w) : ThumbSize(w, h);
  const Rgb canvas = ScaleOverWhite(*decoded, turned ? th : tw, turned ? tw : th);
  return EncodeJpeg(Orient(canvas, orientation), kQuality);
}

}  // namespace tavry::thumb
