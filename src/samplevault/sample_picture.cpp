/*
 * Draws a picture pixel by pixel and packs it as a PNG. Rows makes the raw bytes, zlib compresses
 * them, and PutChunk frames each part with its length and checksum.
 */
#include "samplevault/sample_picture.h"

#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace tavry::samplevault {
namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Most significant byte first, as PNG requires: 96 becomes 00 00 00 60.
void PutU32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void PutChunk(std::string& out, std::string_view type, const std::string& data) {
  // The length counts the data alone, while the checksum below covers type and data together.
  PutU32(out, static_cast<uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  PutU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                          static_cast<uInt>(body.size()))));
}

// Each row starts with filter type 0 (none).
std::string Rows() {
  std::string rows;
  for (int y = 0; y < kHeight; ++y) {
    // Makes each row 1 + 96 * 3 = 289 bytes long.
    rows.push_back(0);
    for (int x = 0; x < kWidth; ++x) {
      uint8_t r = static_cast<uint8_t>(150 + y), g = static_cast<uint8_t>(190 + y / 2), b = 235;
      const bool hill = y > 44 - (x - 48) * (x - 48) / 160;
      const bool shed = x >= 30 && x < 58 && y >= 26 && y < 48;
      // Widens by one pixel on each side per row: x 36 to 51 at y = 16, x 27 to 60 at y = 25.
      const bool roof = y >= 16 && y < 26 && x >= 26 + (26 - y) && x < 62 - (26 - y);
      if (hill) r = 70, g = static_cast<uint8_t>(140 - y / 2), b = 60;
      // Comes after the ground colour, because the two overlap and the later one wins.
      if (shed) r = 160, g = 100, b = 60;
      if (roof) r = 110, g = 50, b = 40;
      rows.push_back(static_cast<char>(r));
      rows.push_back(static_cast<char>(g));
      rows.push_back(static_cast<char>(b));
    }
  }
  return rows;
}

}  // namespace

std::string SketchPng() {
  const std::string rows = Rows();
  // Room for the worst case; compress2 then overwrites size with the length really used, and the
  // resize drops the rest.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 9);
  packed.resize(size);
  std::string header;
  PutU32(header, kWidth);
  PutU32(header, kHeight);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string_view("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  return png;
}

}  // namespace tavry::samplevault
