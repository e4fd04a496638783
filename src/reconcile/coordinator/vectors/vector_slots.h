// The indexer's store of an open vault: each note's vector record in its vector slot of the
// document store, mirrored in the vault's vector cache. Ids are 32 hexadecimal digits; an id
// that is not one is no note, and no error.
//
//   std::unique_ptr<embed::Store> store = SemanticIndex::Of(vault)->EmbedStore();
//
// Thread safety: any task; the cache and the store take their own locks.
#ifndef TAVRY_RECONCILE_COORDINATOR_VECTORS_VECTOR_SLOTS_H_
#define TAVRY_RECONCILE_COORDINATOR_VECTORS_VECTOR_SLOTS_H_

#include "embed/indexer/index_source.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/vecrank/vector_cache.h"

namespace tavry::reconcile {

class VectorSlots final : public embed::Store {
 public:
  // `cx` and `cache` outlive the slots.
  VectorSlots(VaultContext& cx, vecrank::VectorCache& cache) : cx_(cx), cache_(cache) {}

  // From the cache once it is loaded (a note missing from a loaded cache has no record); from
  // the slot while it cannot load.
  std::optional<embed::NoteVectors> Load(const std::string& id) override;
  // The slot first, then the cache: a failed write leaves both as they were. The encoding's and
  // the store's errors.
  base::Result<void> Save(const std::string& id, const embed::NoteVectors& record) override;
  // Out of the cache, then the slot; a slot already gone is no error.
  base::Result<void> Delete(const std::string& id) override;
  // Empty when the store cannot list its slots.
  std::vector<std::string> IDs() override;

 private:
  VaultContext& cx_;
  vecrank::VectorCache& cache_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VECTORS_VECTOR_SLOTS_H_
