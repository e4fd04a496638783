// The steps of turning a wire object into a capture, shared by CaptureOf, which has the whole
// object, and Decode, which meets its fields one by one while it reads.
#ifndef TAVRY_WEBCAPTURE_INTERNAL_CONVERT_H_
#define TAVRY_WEBCAPTURE_INTERNAL_CONVERT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pagerender/pagerender.h"
#include "webcapture/wire.h"

namespace tavry::webcapture::internal {

// "webcapture: this is a version %d capture and this build reads %d" unless v is kWireVersion.
base::Result<void> CheckVersion(int64_t v);
// Strip i's PNG bytes from its base64; "webcapture: strip %d: %w".
base::Result<std::string> DecodeStrip(size_t i, std::string_view png);
// One character per code point of `text` with its record of `boxes` (base64).
base::Result<std::vector<pagerender::Char>> DecodeChars(std::string_view text,
                                                        std::string_view boxes);
// The capture's scalar fields, the scale's default applied.
Capture Head(const Wire& w);

}  // namespace tavry::webcapture::internal

#endif  // TAVRY_WEBCAPTURE_INTERNAL_CONVERT_H_
