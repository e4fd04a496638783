// Looking at sealed chunks without storing anything: the plain header fields, whether this device
// could open a chunk at all, a diagnostic reader that takes a chunk apart, and the warning about
// changes far larger than an edit.
#ifndef TAVRY_VSYNC_CHUNKS_CHUNK_INSPECT_H_
#define TAVRY_VSYNC_CHUNKS_CHUNK_INSPECT_H_

#include <optional>
#include <vector>

#include "vsync/changes/envelope.h"
#include "vsync/keys/key_ring.h"

namespace tavry::vsync {

class Keyring;

inline constexpr size_t kHeavyChange = 1048576;

struct ChunkHead {
  ChunkKind Kind = 0;
  uint16_t ScopeGen = 0;
  uint16_t NoteGen = 0;
  friend bool operator==(const ChunkHead&, const ChunkHead&) = default;
};

// The header fields of a chunk that starts with "VLT3" or "VLT4" and has at least 9 bytes.
std::optional<ChunkHead> ReadChunkHead(base::ByteSpan chunk);

// True when `ring` holds no key that could open a chunk of this header for `note`.
bool CannotOpenNow(const Keyring& ring, const ChunkHead& head, const NoteID& note);

struct ChunkInspection {
  ChunkKind Kind = 0;
  bool Signed = false;
  Attribution Author;
  std::vector<uint8_t> Sig;
  std::vector<uint8_t> Change;  // kinds 1 and 2
  std::vector<Hash32> Deps;     // kinds 1 and 2, in header order; empty when it does not parse
};

// The chunk opened and taken apart. The ring's error with an empty result; an envelope error of a
// change with a result holding only the kind. Snapshot records are not taken apart here: kind 3
// reports its envelope only.
struct Inspected {
  ChunkInspection result;
  std::optional<base::Error> error;
};
Inspected InspectChunk(const KeyRing& ring, base::ByteSpan chunk, const ChunkKey& key);

// Logs, once per note and process, a stored change longer than 1 MiB. True when it logged.
bool noteHeavyCommit(size_t size, const ChunkKey& key);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_CHUNKS_CHUNK_INSPECT_H_
