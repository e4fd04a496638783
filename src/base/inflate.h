// Inflating DEFLATE streams from untrusted input, always with a cap on the output so that a small
// stream cannot claim gigabytes.
//
//   Result<std::vector<uint8_t>> body = InflateRaw(stored, kMaxInflatedBytes);
#ifndef TAVRY_BASE_INFLATE_H_
#define TAVRY_BASE_INFLATE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace tavry::base {

// The default cap: far above any note or change the program makes, far below what would hurt.
inline constexpr size_t kMaxInflatedBytes = size_t{256} << 20;

// Identity of the error given when the output would pass the cap.
inline const Error ErrInflateTooLarge = Error::New("inflated data exceeds the size limit");

// Inflates a whole raw DEFLATE stream (no zlib or gzip wrapper). Errors: a corrupt stream
// ("flate: corrupt input"), a stream that ends early ("unexpected EOF"), bytes after the end of the
// stream ("flate: trailing data"), or more than `cap` output bytes (ErrInflateTooLarge). The
// stream is inflated twice, first only to count its output, so that what it claims is never held:
// beyond a small window, memory is taken only for an accepted output, once, at its exact size.
Result<std::vector<uint8_t>> InflateRaw(std::span<const uint8_t> stream,
                                        size_t cap = kMaxInflatedBytes);

}  // namespace tavry::base

#endif  // TAVRY_BASE_INFLATE_H_
