// The wire form of a web capture: one JSON object, as the browser extension posts it and the
// front end hands it over. Keys not listed are ignored; a null value counts as absent.
//
//   "v"           integer   format version, kWireVersion
//   "url"         string    Capture::url
//   "title"       string    Capture::title
//   "capturedAt"  integer   Capture::captured_at (64-bit)
//   "width"       number    Capture::width
//   "scale"       number    Capture::scale; 0 or less (or absent) reads as 1
//   "strips"      array     of {"h": number, "png": string}, top first; "png" is the PNG bytes in
//                           standard padded base64
//   "text"        string    the page text; each Unicode code point is one character
//   "boxes"       string    standard padded base64 of kBoxBytes per code point of "text", in
//                           order: left, bottom, right, top as little-endian float32
//
//   base::Result<Capture> c = Decode(body);   // no Validate: the import calls it
//
// Decode reads the body in one streaming pass (nlohmann-json's SAX reader): each strip's base64
// is decoded the moment its string is reached, straight from the body, so a 128 MiB picture is
// held once as bytes beside the body, never as a tree of the whole text nor as a copy of its
// base64.
//
// Thread safety: pure functions.
#ifndef TAVRY_WEBCAPTURE_WIRE_H_
#define TAVRY_WEBCAPTURE_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "webcapture/capture.h"

namespace tavry::webcapture {

inline constexpr int64_t kWireVersion = 1;
inline constexpr size_t kBoxBytes = 16;

struct WireStrip {
  double h = 0;
  std::string png;  // base64
};

// The wire object with its texts as sent.
struct Wire {
  int64_t v = 0;
  std::string url;
  std::string title;
  int64_t captured_at = 0;
  double width = 0;
  double scale = 0;
  std::vector<WireStrip> strips;
  std::string text;
  std::string boxes;  // base64
};

// The capture the wire object stands for. Errors, the first found in this order:
//   "webcapture: this is a version %d capture and this build reads %d"
//   "webcapture: strip %d: %w"                  the strip's base64 (counted from 0)
//   "webcapture: %d characters and no boxes"
//   "webcapture: the boxes: %w"
//   "webcapture: %d bytes of boxes is not four floats per character"
//   "webcapture: %d characters and %d boxes"
base::Result<Capture> CaptureOf(const Wire& wire);

// CaptureOf the JSON wire object in `body`, with the same errors, and "webcapture: %w" for a body
// that is not JSON or holds a value of the wrong type.
base::Result<Capture> Decode(std::string_view body);

// Standard padded base64 decoded; "illegal base64 data at input byte %d" at the first fault.
base::Result<std::string> DecodeBase64(std::string_view text);

}  // namespace tavry::webcapture

#endif  // TAVRY_WEBCAPTURE_WIRE_H_
