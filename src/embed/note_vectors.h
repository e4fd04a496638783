// The stored vectors of one note and their binary record (see record_format.h).
//
//   NoteVectors nv{.model_id = "onnx-mini-384", .dims = 384, .body_hash = h, .chunks = {...}};
//   std::vector<uint8_t> bytes = Encode(nv).value();
//   Result<NoteVectors> back = Decode(bytes);           // every field as written
//   const Vector* v = back->Lookup(chunk_hash);         // nullptr when no chunk has that hash
//
// Records arrive from other devices, so Decode treats its input as hostile: it never reserves
// more chunks than the bytes can hold and reports every defect as ErrMalformedRecord.
#ifndef TAVRY_EMBED_NOTE_VECTORS_H_
#define TAVRY_EMBED_NOTE_VECTORS_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/sha256.h"
#include "embed/vector.h"

namespace tavry::embed {

// Every defect of a stored record: "embed: malformed vector record".
inline const base::Error ErrMalformedRecord = base::Error::New("embed: malformed vector record");

using ChunkHash = base::Sha256Digest;  // as the note chunker gives it

struct ChunkVector {
  ChunkHash hash{};  // SHA-256 of the chunk's text
  // Byte offsets of the chunk's slice of the note body (both 0 for the title chunk). A decoded
  // record guarantees start <= end, but not that they lie inside any text: read them through
  // SliceOf.
  uint64_t start = 0;
  uint64_t end = 0;
  Vector vec;   // empty in a static-only record
  Vector svec;  // empty when the record carries no static vectors

  // The chunk's slice of `body`, its offsets clamped to the text (empty when they lie past it).
  std::string_view SliceOf(std::string_view body) const;

  friend bool operator==(const ChunkVector&, const ChunkVector&) = default;
};

// Invariants kept by every writer: each chunk's vec has exactly `dims` values; with a static
// model (static_id non-empty, static_dims > 0) each svec has static_dims values or none; both
// widths are at most 4096.
struct NoteVectors {
  std::string model_id;  // empty in a static-only record
  int64_t dims = 0;      // 0 in a static-only record
  ChunkHash body_hash{};
  std::vector<ChunkVector> chunks;  // in the chunker's order
  std::string static_id;
  int64_t static_dims = 0;

  // The vec of the first chunk whose hash is `hash`; nullptr when none has it. Never looks at
  // svec.
  const Vector* Lookup(const ChunkHash& hash) const;

  friend bool operator==(const NoteVectors&, const NoteVectors&) = default;
};

// The binary record: version 2 when static_id is non-empty and static_dims positive, else version
// 1 without static keys. A chunk whose svec does not have static_dims values is written as zeros
// with scale 0. Vectors are written as they are.
base::Result<std::vector<uint8_t>> Encode(const NoteVectors& nv);

// The record in `bytes`, or ErrMalformedRecord. A "body" that is not 64 hex digits is no defect:
// it decodes as an all-zero body hash, so the note is indexed again.
base::Result<NoteVectors> Decode(std::span<const uint8_t> bytes);

}  // namespace tavry::embed

#endif  // TAVRY_EMBED_NOTE_VECTORS_H_
