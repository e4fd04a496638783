/*
 * Builds test input: small PNG files, PNG files of a chosen length, and the JSON text of a
 * capture. WireText does the reverse of decoding, so its byte order and its pairing of characters
 * with boxes have to match what DecodeChars reads.
 */
#include "webcapture/wire_builder_test_util.h"

#include <png.h>

#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/json_writer.h"
#include "base/utf8.h"

namespace tavry::webcapture::testing {
namespace {

void AppendFloat(std::string& out, double v) {
  const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(v));
  // Writes the lowest byte first on any machine. The narrowing above rounds a value that float32
  // cannot hold, such as 0.1.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(bits >> shift);
}

// Borrows the string's bytes, so the string has to outlive the span.
std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string PngStrip(uint32_t width, uint32_t height, uint8_t shade) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    // The shade wraps past 255: with a shade of 254 the first rows are 254, 255 and 0.
    std::memset(pixels.data() + size_t{y} * width, static_cast<uint8_t>(shade + y), width);
  }
  png_alloc_size_t size = 0;
  // Without a buffer libpng just reports the size needed; the second call writes the file, and
  // size then holds the length written.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error(image.message);
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error(image.message);
  }
  out.resize(size);
  return out;
}

std::string PngOfSize(size_t bytes) {
  std::string png = PngStrip(8, 8, 0);
  // Signature and IHDR (33 bytes) first, then a tEXt-like private chunk of filler before the rest;
  // nothing here reads past the header, so its checksum is left zero.
  constexpr size_t kHead = 33, kChunk = 12;
  // Also keeps the unsigned subtraction below from wrapping. The least size allowed gives a chunk
  // with no filler.
  if (bytes < png.size() + kChunk) throw std::invalid_argument("PngOfSize: too small");
  const size_t fill = bytes - png.size() - kChunk;
  std::string out = png.substr(0, kHead);
  // PNG lengths are big-endian, unlike the floats of the boxes: a fill of 300 is written 00 00 01
  // 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(fill >> shift);
  out += "zzFl";
  out.append(fill, 'x');
  out.append(4, '\0');
  out += png.substr(kHead);
  return out;
}

std::string WireText(const Capture& c, int64_t v) {
  size_t png_bytes = 0;
  for (const Strip& s : c.strips) png_bytes += s.png.size();
  std::string text, boxes;
  for (const pagerender::Char& ch : c.chars) {
    base::AppendRune(text, static_cast<char32_t>(ch.rune));
    AppendFloat(boxes, ch.box.left);
    AppendFloat(boxes, ch.box.bottom);
    AppendFloat(boxes, ch.box.right);
    AppendFloat(boxes, ch.box.top);
  }
  base::JsonWriter w;
  // Base64 needs about four thirds of the boxes' bytes, so twice their size is ample.
  w.Reserve(base::Base64Size(png_bytes) + 64 * c.strips.size() + 2 * boxes.size() + 4096);
  w.BeginObject()
      .Field("v", v)
      .Field("url", c.url)
      .Field("title", c.title)
      .Field("capturedAt", c.captured_at)
      .Field("width", c.width)
      .Field("scale", c.scale)
      .Key("strips")
      .BeginArray();
  for (const Strip& s : c.strips) {
    w.BeginObject().Field("h", s.h).Key("png").Bytes(Span(s.png)).EndObject();
  }
  w.EndArray().Field("text", text).Key("boxes").Bytes(Span(boxes)).EndObject();
  return w.Finish().value();
}

}  // namespace tavry::webcapture::testing
