/*
 * Checks a wire object and turns it into a capture. CaptureOf takes its steps in a fixed order,
 * version, scalar fields, strips by index, then characters, and returns the first error in place
 * of a half-filled capture.
 */
#include "webcapture/wire.h"

#include <fmt/format.h>

#include <bit>

#include "base/utf8.h"
#include "webcapture/internal/convert.h"

namespace tavry::webcapture {
namespace {

base::Error Fault(std::string text) { return base::Error::New("webcapture: " + std::move(text)); }

// The little-endian float32 at p.
float FloatAt(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  // Put together byte by byte, so neither the alignment of p nor the machine's byte order matters:
  // 00 00 80 3F becomes 0x3F800000, which is 1.0.
  const uint32_t bits =
      uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return std::bit_cast<float>(bits);
}

}  // namespace

namespace internal {

base::Result<void> CheckVersion(int64_t v) {
  if (v == kWireVersion) return {};
  return Fault(
      fmt::format("this is a version {} capture and this build reads {}", v, kWireVersion));
}

base::Result<std::string> DecodeStrip(size_t i, std::string_view png) {
  base::Result<std::string> bytes = DecodeBase64(png);
  if (!bytes.ok())
    return base::Error::Wrap(fmt::format("webcapture: strip {}: ", i), bytes.error());
  return bytes;
}

base::Result<std::vector<pagerender::Char>> DecodeChars(std::string_view text,
                                                        std::string_view boxes) {
  const size_t runes = base::RuneCount(text);
  std::vector<pagerender::Char> chars;
  // Empty boxes are right for an empty text, and otherwise get an error of their own before any
  // decoding.
  if (boxes.empty()) {
    if (runes == 0) return chars;
    return Fault(fmt::format("{} characters and no boxes", runes));
  }
  base::Result<std::string> raw = DecodeBase64(boxes);
  if (!raw.ok()) return base::Error::Wrap("webcapture: the boxes: ", raw.error());
  // Comes before the count, as the division below drops a remainder: 20 bytes would pass for one
  // box.
  if (raw->size() % kBoxBytes != 0) {
    return Fault(fmt::format("{} bytes of boxes is not four floats per character", raw->size()));
  }
  if (raw->size() / kBoxBytes != runes) {
    return Fault(fmt::format("{} characters and {} boxes", runes, raw->size() / kBoxBytes));
  }
  chars.reserve(runes);
  const char* p = raw->data();
  // p has no bound of its own; the equal counts checked above keep it inside raw, as long as
  // DecodeRune steps through the text just as RuneCount counted it.
  for (size_t i = 0; i < text.size(); p += kBoxBytes) {
    const base::DecodedRune r = base::DecodeRune(text, i);
    i += r.width;
    chars.push_back({static_cast<int32_t>(r.rune),
                     {FloatAt(p), FloatAt(p + 4), FloatAt(p + 8), FloatAt(p + 12)}});
  }
  return chars;
}

Capture Head(const Wire& w) {
  Capture c;
  c.url = w.url;
  c.title = w.title;
  c.captured_at = w.captured_at;
  c.width = w.width;
  // The comparison is false for NaN too, which therefore also gives 1.
  c.scale = w.scale > 0 ? w.scale : 1;
  return c;
}

}  // namespace internal

base::Result<Capture> CaptureOf(const Wire& wire) {
  if (base::Result<void> v = internal::CheckVersion(wire.v); !v.ok()) return v.error();
  Capture c = internal::Head(wire);
  c.strips.reserve(wire.strips.size());
  for (size_t i = 0; i < wire.strips.size(); ++i) {
    base::Result<std::string> png = internal::DecodeStrip(i, wire.strips[i].png);
    if (!png.ok()) return png.error();
    c.strips.push_back({std::move(*png), wire.strips[i].h});
  }
  base::Result<std::vector<pagerender::Char>> chars = internal::DecodeChars(wire.text, wire.boxes);
  if (!chars.ok()) return chars.error();
  c.chars = std::move(*chars);
  return c;
}

}  // namespace tavry::webcapture
