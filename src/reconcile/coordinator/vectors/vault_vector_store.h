// The vector cache's view of an open vault's store: the note vector slots and the one sealed
// container of the document store, and the body hashes of the note records.
//
//   VaultVectorStore store(cx);
//   vecrank::VectorCache cache(store, clock);
//
// Thread safety: any task; the document store and the note states take their own locks.
#ifndef TAVRY_RECONCILE_COORDINATOR_VECTORS_VAULT_VECTOR_STORE_H_
#define TAVRY_RECONCILE_COORDINATOR_VECTORS_VAULT_VECTOR_STORE_H_

#include "reconcile/coordinator/context.h"
#include "reconcile/vecrank/vector_store.h"

namespace tavry::reconcile {

class VaultVectorStore final : public vecrank::VectorStore {
 public:
  // `cx` outlives the store.
  explicit VaultVectorStore(VaultContext& cx) : cx_(cx) {}

  base::Result<std::vector<vecrank::NoteID>> VectorIDs() override;
  base::Result<std::optional<vecrank::RecordBytes>> AllVectors() override;
  base::Result<std::vector<uint8_t>> Vectors(const vecrank::NoteID& note) override;
  base::Result<void> SaveVectorCache(const vecrank::RecordBytes& records) override;
  int64_t ContainerBytes() override;
  std::map<vecrank::NoteID, embed::ChunkHash> BodyHashes() override;

 private:
  VaultContext& cx_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VECTORS_VAULT_VECTOR_STORE_H_
