// The chunk container of saved documents, and the hash that names changes.
//
//   Bytes saved;
//   AppendHeader(saved, ChunkType::kDocument, body);
//   saved.insert(saved.end(), body.begin(), body.end());
//   TAVRY_ASSIGN_OR_RETURN(std::vector<Chunk> chunks, ParseChunks(saved));
//   ChangeHash h = ComputeHash(ChunkType::kChange, change_body);   // the change hash
//
// Byte form of one chunk:
//   offset 0   4 bytes   magic 85 6F 4A 83
//   offset 4   4 bytes   checksum: the first 4 bytes of the chunk hash
//   offset 8   1 byte    chunk type
//   offset 9   1..10     data length, unsigned LEB128
//   then       length    the data
// The chunk hash is SHA-256 over the type byte, the LEB128 length and the data. Encoded changes
// travel without this header; only whole saved documents carry headers.
#ifndef TAVRY_CRDT_STORAGE_CHUNK_H_
#define TAVRY_CRDT_STORAGE_CHUNK_H_

#include <array>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/encoding/bytes.h"
#include "crdt/encoding/reader.h"
#include "crdt/types/ids.h"

namespace tavry::crdt::storage {

using base::Result;
using encoding::Bytes;
using encoding::ByteView;
using encoding::Reader;
using types::ChangeHash;

// The byte layout of a chunk header (above).
inline constexpr size_t kMagicSize = 4;
inline constexpr size_t kChecksumSize = 4;
inline constexpr size_t kFixedHeaderSize = kMagicSize + kChecksumSize + 1;  // through the type
inline constexpr size_t kMaxLengthBytes = 10;  // an unsigned LEB128 of 64 bits

inline constexpr std::array<uint8_t, kMagicSize> kMagic = {0x85, 0x6F, 0x4A, 0x83};

enum class ChunkType : uint8_t { kDocument = 0, kChange = 1, kCompressed = 2, kBundle = 3 };
inline constexpr uint8_t kMaxChunkType = static_cast<uint8_t>(ChunkType::kBundle);

// "Document", "Change", "Compressed", "Bundle", else "Unknown".
std::string ToString(ChunkType type);

struct Header {
  std::array<uint8_t, kChecksumSize> checksum_bytes{};
  ChunkType type = ChunkType::kDocument;
  int64_t data_len = 0;
  int64_t header_size = 0;  // from the first magic byte through the length field
  ChangeHash hash;          // over the stored type, length and data

  bool ChecksumValid() const;
};

// One chunk of an input; `raw_data` views the input.
struct Chunk {
  Header header;
  ChunkType type = ChunkType::kDocument;
  ByteView raw_data;
};

ChangeHash ComputeHash(ChunkType type, ByteView data);
std::array<uint8_t, kChecksumSize> Checksum(ChunkType type, ByteView data);

// Appends magic, checksum, type and length; the caller appends the data.
void AppendHeader(Bytes& out, ChunkType type, ByteView data);
// For a chunk written in place, without a copy of its data: AppendHeaderAhead appends the header
// of `data_size` bytes of data still to come, its checksum left blank; once exactly those bytes
// follow it, SealHeader fills the checksum in from them. `chunk_at` is where the header begins.
void AppendHeaderAhead(Bytes& out, ChunkType type, size_t data_size);
void SealHeader(Bytes& out, size_t chunk_at, ChunkType type);

// Reads one header at the position of `r`, a reader over an input of `input_size` bytes, and leaves
// the reader after the length field.
// Errors: "reading magic bytes: %w", "invalid magic bytes: %x", "reading checksum: %w",
// "reading chunk type: %w", "unknown chunk type: %d", "reading data length: %w",
// "chunk data extends beyond input: offset %d + len %d > %d".
Result<Header> ParseHeader(Reader& r, size_t input_size);

// Splits a whole input into chunks, checking the checksum of every uncompressed chunk. Errors:
// "parsing chunk header at offset %d: %w", "checksum mismatch at offset %d". An empty input gives
// no chunks.
Result<std::vector<Chunk>> ParseChunks(ByteView input);

// The hash of one long chunk, worked out on a second thread: a long note's SHA-256 costs a good
// part of what decoding its ops does, and the two need not wait for each other. Waits for the
// thread when destroyed. Used by one thread.
class LateHash {
 public:
  // The chunks a LateHash is worth its thread for.
  static constexpr int64_t kLeastBytes = int64_t{1} << 20;

  bool Started() const { return hash_.valid() || done_; }
  // The hash of `chunk`, whose header was read at `offset` of the input (as ParseChunks reports
  // it), worked out from here on. REQUIRES: !Started().
  void Start(const Header& header, ByteView data, size_t offset);
  // The chunk's hash, once its checksum matched; else "checksum mismatch at offset %d".
  // REQUIRES: Started().
  Result<ChangeHash> Hash();

 private:
  std::future<ChangeHash> hash_;
  bool done_ = false;
  ChangeHash got_;
  std::array<uint8_t, kChecksumSize> stored_{};
  size_t offset_ = 0;
};

// ParseChunks, but the hash of the first document chunk of at least LateHash::kLeastBytes is
// left to `late` (and that chunk's header.hash to late.Hash()). The input must outlive `late`.
Result<std::vector<Chunk>> ParseChunks(ByteView input, LateHash& late);

}  // namespace tavry::crdt::storage

#endif  // TAVRY_CRDT_STORAGE_CHUNK_H_
