// Looking at sealed chunks without storing anything: the plain header fields, whether this device
// could open a chunk at all, a diagnostic reader that takes a chunk apart, and the warning about
// changes far larger than an edit.
#ifndef TAVRY_VSYNC_CHUNKS_CHUNK_INSPECT_H_
#define TAVRY_VSYNC_CHUNKS_CHUNK_INSPECT_H_

#include <optional>
#include <vector>

#include "vsync/changes/envelope.h"
#include "vsync/keys/chunk_sealer.h"

namespace tavry::vsync {

class Keyring;

inline constexpr size_t kHeavyChange = 1048576;

struct ChunkHead {
  ChunkKind kind = 0;
  uint16_t scope_gen = 0;
  uint16_t note_gen = 0;
  friend bool operator==(const ChunkHead&, const ChunkHead&) = default;
};

// The header fields of a chunk that starts with "VLT3" or "VLT4" and has at least 9 bytes.
std::optional<ChunkHead> ReadChunkHead(base::ByteSpan chunk);

// True when `ring` holds no key that could open a chunk of this header for `note`.
bool CannotOpenNow(const Keyring& ring, const ChunkHead& head, const NoteID& note);

// Whether the note belongs to the vault's own (home) scope under `ring`.
bool InHomeScope(const Keyring& ring, const NoteID& note);
// Whether the chunk has a header whose scope generation `ring` has retired (RetiredHomeGen) and
// the note belongs to the home scope: only the retiring master opens it.
bool UnderRetiredGen(const Keyring& ring, base::ByteSpan chunk, const NoteID& note);

struct ChunkInspection {
  ChunkKind kind = 0;
  bool is_signed = false;
  Attribution author;
  std::vector<uint8_t> sig;
  std::vector<uint8_t> change;  // kinds 1 and 2
  std::vector<Hash32> deps;     // kinds 1 and 2, in header order; empty when it does not parse
};

// The chunk opened and taken apart. The ring's error with an empty result; an envelope error of a
// change with a result holding only the kind. Snapshot records are not taken apart here: kind 3
// reports its envelope only.
struct Inspected {
  ChunkInspection result;
  std::optional<base::Error> error;
};
Inspected InspectChunk(const ChunkSealer& ring, base::ByteSpan chunk, const ChunkKey& key);

// Logs, once per note and process, a stored change longer than 1 MiB. True when it logged.
bool NoteHeavyCommit(size_t size, const ChunkKey& key);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_CHUNKS_CHUNK_INSPECT_H_
