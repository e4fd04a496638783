// Compression of chunk payloads: a Zstandard frame ("VLT4") only when it pays, else the payload as
// it is ("VLT3").
#ifndef TAVRY_VSYNC_CHUNKS_CHUNK_COMPRESS_H_
#define TAVRY_VSYNC_CHUNKS_CHUNK_COMPRESS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/result.h"

namespace tavry::vsync {

// Decoded payloads above this are refused: a small frame must not claim gigabytes of memory.
inline constexpr size_t kMaxDecompressed = 268435456;

struct StoredPayload {
  std::vector<uint8_t> bytes;  // empty when `compressed` is false: the caller keeps the payload
  bool compressed = false;
  std::string_view Magic() const;
};

// A frame when the payload is at least 1024 bytes, its kind is not 1, 2, 5 or 7, and the frame is
// at least 1024 bytes shorter than the payload and no longer than its length minus an eighth.
StoredPayload CompressPayload(uint8_t kind, base::ByteSpan payload);

// The payload of a stored payload under `magic`: unchanged for "VLT3", decoded for "VLT4" ("vsync:
// decompressed chunk is implausibly large" above the cap, "vsync: unreadable compressed payload:
// ..." for a bad frame); "vsync: no decoder for magic ..." for any other magic.
base::Result<std::vector<uint8_t>> DecompressPayload(std::string_view magic, base::ByteSpan stored);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_CHUNKS_CHUNK_COMPRESS_H_
