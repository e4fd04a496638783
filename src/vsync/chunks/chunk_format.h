// The sealed chunk format of the document store, shared by the sealer and every reader of chunk
// headers.
//
//   magic       4 bytes  "VLT3" (payload stored as is) or "VLT4" (a Zstandard frame)
//   kind        1 byte   1 change, 2 change (read only), 3 snapshot, 4 projection,
//                        5 attachment piece, 6 attachment manifest, 7 vectors
//   scope gen   2 bytes  big-endian
//   note gen    2 bytes  big-endian
//   nonce      24 bytes  fresh per chunk
//   sealed      rest     XChaCha20-Poly1305 of the stored payload, then the 16-byte tag
//
// The associated data (57 bytes) is the first 9 header bytes, then the chunk key's 16-byte note
// id and 32-byte hash: a chunk opens only under the key it was stored as.
#ifndef TAVRY_VSYNC_CHUNKS_CHUNK_FORMAT_H_
#define TAVRY_VSYNC_CHUNKS_CHUNK_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavry::vsync::chunk {

inline constexpr std::string_view kMagicPlain = "VLT3";
inline constexpr std::string_view kMagicZstd = "VLT4";
inline constexpr size_t kMagicSize = 4;
inline constexpr size_t kKindOffset = 4;
inline constexpr size_t kScopeGenOffset = 5;
inline constexpr size_t kNoteGenOffset = 7;
inline constexpr size_t kNonceOffset = 9;
inline constexpr size_t kNonceSize = 24;
inline constexpr size_t kHeaderSize = kNonceOffset + kNonceSize;  // 33
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kOverhead = kHeaderSize + kTagSize;        // 49
inline constexpr size_t kAssociatedSize = kNonceOffset + 16 + 32;  // 57

}  // namespace tavry::vsync::chunk

#endif  // TAVRY_VSYNC_CHUNKS_CHUNK_FORMAT_H_
