// Thumbnails of picture attachments: a JPEG of at most 320 by 320 pixels on white, turned the way
// the camera's orientation tag says.
//
//   base::Result<std::string> jpeg = thumb::Make(photo_bytes);
//   if (!jpeg.ok() && jpeg.error() == thumb::ErrTooLarge) skip();
//
// Reads JPEG, PNG, GIF (its first frame) and WebP, recognised by their content. Pictures come
// from anywhere: a header that states more than 50,000,000 pixels is refused before anything is
// decoded, and so is a GIF frame or a WebP canvas of that size.
//
// Thread safety: the functions share nothing.
#ifndef TAVRY_THUMB_THUMB_H_
#define TAVRY_THUMB_THUMB_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tavry::thumb {

inline const base::Error ErrTooLarge =
    base::Error::New("thumb: picture too large to make a thumbnail of");

inline constexpr int kMaxSide = 320;
inline constexpr int64_t kMaxPixels = 50'000'000;
inline constexpr int kQuality = 70;

// The thumbnail's JPEG bytes. Errors: the decoders' (an unknown format is "image: unknown
// format"), "thumb: picture is %dx%d" for an empty picture, ErrTooLarge unwrapped, the encoder's.
base::Result<std::string> Make(std::string_view picture);

// The EXIF orientation of a JPEG, 1 to 8; 1 for anything else and for damaged or missing tags.
int Orientation(std::string_view picture);

}  // namespace tavry::thumb

#endif  // TAVRY_THUMB_THUMB_H_
