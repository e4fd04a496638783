/*
 * Turns WAV bytes into raw samples and back. The reader first bounds the RIFF size by the bytes
 * present, then walks the chunks inside that extent and needs an accepted format chunk before it
 * returns a copy of the first data chunk. The writer emits a fixed 44-byte header that this reader
 * accepts, followed by the samples.
 */
#include "dictation/wav.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tavry::dictation {
namespace {

constexpr uint16_t kPcm = 1;
constexpr size_t kChunkHead = 8;
constexpr size_t kFmtSize = 16;

uint32_t Le32(std::string_view b, size_t at) {
  // Each byte passes through uint8_t first: where char is signed, 0x80 would otherwise sign-extend
  // and set all the higher bits.
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint16_t Le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

base::Result<void> CheckFormat(std::string_view fmt) {
  if (fmt.size() < kFmtSize) return ErrNotWav;
  const uint16_t tag = Le16(fmt, 0), channels = Le16(fmt, 2), bits = Le16(fmt, 14);
  const uint32_t rate = Le32(fmt, 4);
  if (tag == kPcm && channels == 1 && rate == kWavRate && bits == 16 && Le16(fmt, 12) == 2) {
    return base::Ok();
  }
  return base::Error::WrapText(
      fmt::format("{} (the file holds format {}, {} channels, {} Hz, {} bits)", ErrWavFormat.Text(),
                  tag, channels, rate, bits),
      ErrWavFormat);
}

}  // namespace

base::Result<std::string> WavPcm(std::string_view file) {
  if (file.size() < 12 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE") {
    return ErrNotWav;
  }
  const uint64_t riff = Le32(file, 4);
  // The RIFF size counts from byte 8, so a 44-byte file may claim at most 36. Below 4 it would not
  // cover "WAVE", and riff - 4 would wrap.
  if (riff < 4 || riff > file.size() - kChunkHead) return ErrWavSize;
  const std::string_view body = file.substr(12, riff - 4);
  bool have_format = false;
  for (size_t at = 0; at + kChunkHead <= body.size();) {
    const std::string_view id = body.substr(at, 4);
    const uint64_t size = Le32(body, at + 4);
    at += kChunkHead;
    // The loop condition keeps `at` within the body, so this subtraction cannot wrap.
    if (size > body.size() - at) return ErrWavSize;
    const std::string_view chunk = body.substr(at, size);
    if (id == "fmt ") {
      TAVRY_RETURN_IF_ERROR(CheckFormat(chunk));
      have_format = true;
    } else if (id == "data") {
      if (!have_format) return ErrNotWav;
      if (size % 2 != 0) return ErrWavSize;
      return std::string(chunk);
    }
    at += size + (size & 1);  // chunks are padded to an even length
  }
  return ErrNotWav;
}

std::string WavFile(std::string_view pcm) {
  // The margin of 64 keeps the RIFF size, which is data + 36, within 32 bits. Clearing the low bit
  // turns 5 bytes into 4.
  const auto data = static_cast<uint32_t>(
      std::min<size_t>(pcm.size(), std::numeric_limits<uint32_t>::max() - 64) & ~size_t{1});
  std::string out = "RIFF";
  PutLe(out, 4 + kChunkHead + kFmtSize + kChunkHead + data, 4);
  out += "WAVEfmt ";
  PutLe(out, kFmtSize, 4);
  PutLe(out, kPcm, 2);
  PutLe(out, 1, 2);
  PutLe(out, kWavRate, 4);
  PutLe(out, kWavRate * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  out += "data";
  PutLe(out, data, 4);
  out.append(pcm.substr(0, data));
  return out;
}

}  // namespace tavry::dictation
