// The binary note vector record, the one stored form of a note's vectors (vector slots, the
// vector cache container, sync). All multi-byte numbers are little-endian; "uvarint" is unsigned
// LEB128.
//
//   version        uvarint (one byte written): 1 model vectors only, 2 also static vectors
//   header length  uvarint
//   header         compact JSON: {"model":..,"dims":..,"body":"<64 hex>"[,"static":..,"sdims":..]}
//   chunk count    uvarint
//   per chunk      hash (32 bytes), start uvarint, end uvarint, scale (float32), dims values (int8)
//   per chunk, v2  static scale (float32), sdims static values (int8)
//
// Bytes after the last chunk are ignored.
#ifndef TAVRY_EMBED_RECORD_FORMAT_H_
#define TAVRY_EMBED_RECORD_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace tavry::embed::record {

inline constexpr uint64_t kVersionModelOnly = 1;
inline constexpr uint64_t kVersionWithStatic = 2;

inline constexpr int64_t kMaxDims = 4096;  // of both model and static vectors

inline constexpr size_t kHashSize = 32;
inline constexpr size_t kScaleSize = 4;
// The least a chunk can take beside its values: hash, two one-byte offsets, two scales.
inline constexpr size_t kMinChunkOverhead = kHashSize + 2 + 2 * kScaleSize;
// Room Encode reserves up front per chunk beside its values, and once per record: a guess that
// fits common records in one allocation, not a bound.
inline constexpr size_t kEncodeChunkOverhead = 52;
inline constexpr size_t kEncodeSlack = 16;

// Header keys, written in this order.
inline constexpr char kKeyModel[] = "model";
inline constexpr char kKeyDims[] = "dims";
inline constexpr char kKeyBody[] = "body";
inline constexpr char kKeyStatic[] = "static";
inline constexpr char kKeyStaticDims[] = "sdims";

}  // namespace tavry::embed::record

#endif  // TAVRY_EMBED_RECORD_FORMAT_H_
