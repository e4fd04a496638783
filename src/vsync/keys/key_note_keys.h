// A note's keys and chunk generations, read from the headers of its stored chunks: the keys that
// open them (handed to a scope the note moves into) and the generations they carry (to explain a
// missing key).
#ifndef TAVRY_VSYNC_KEYS_KEY_NOTE_KEYS_H_
#define TAVRY_VSYNC_KEYS_KEY_NOTE_KEYS_H_

#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/chunk_sealer.h"

namespace tavry::vsync {

// The store's chunks by note, as the document store keeps them.
class BlobStore {
 public:
  virtual ~BlobStore() = default;
  // The keys of the note's stored chunks; an all-zero hash marks the note's snapshot.
  virtual base::Result<std::vector<ChunkKey>> List(const NoteID& note) const = 0;
  virtual base::Result<std::vector<uint8_t>> Get(const ChunkKey& key) const = 0;
};

// Packed generation -> the content key that opens the note's chunks of that generation. A listing
// error is passed on; "vsync: no key for this note" when `ring` is not a full Keyring. Unreadable,
// short and unrecognised chunks are skipped.
base::Result<std::map<uint32_t, base::Key32>> NoteKeys(const BlobStore& blobs,
                                                       const ChunkSealer& ring, const NoteID& note);
// The distinct "scope/note" generations of the note's chunks in listing order; empty when the
// listing fails.
std::vector<std::string> ChunkGenerations(const BlobStore& blobs, const NoteID& note);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_KEY_NOTE_KEYS_H_
