// What the vector cache reads and writes of a vault: the note vector slots, the one sealed
// container holding every note's record, and the body hashes of the note records. The coordinator
// implements it over its document store and note states.
#ifndef TAVRY_RECONCILE_VECRANK_VECTOR_STORE_H_
#define TAVRY_RECONCILE_VECRANK_VECTOR_STORE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/result.h"
#include "embed/note_vectors.h"
#include "reconcile/vecrank/note_score.h"

namespace tavry::vecrank {

using RecordBytes = std::map<NoteID, std::vector<uint8_t>>;

// Thread safety: called from any task, never under the cache's locks.
class VectorStore {
 public:
  virtual ~VectorStore() = default;
  // The notes that have a vector slot.
  virtual base::Result<std::vector<NoteID>> VectorIDs() = 0;
  // Every record of the container; nothing when there is none.
  virtual base::Result<std::optional<RecordBytes>> AllVectors() = 0;
  // One note's slot.
  virtual base::Result<std::vector<uint8_t>> Vectors(const NoteID& note) = 0;
  // Seals every record for its note and replaces the container.
  virtual base::Result<void> SaveVectorCache(const RecordBytes& records) = 0;
  // The container's size in bytes as last read.
  virtual int64_t ContainerBytes() = 0;
  // The body hash of every note record.
  virtual std::map<NoteID, embed::ChunkHash> BodyHashes() = 0;
};

}  // namespace tavry::vecrank

#endif  // TAVRY_RECONCILE_VECRANK_VECTOR_STORE_H_
