/*
 * Gives the vector cache its view of the vault by forwarding record reads and the container write
 * to the document store's slots. The container's size comes from the blobs, and the body hashes
 * from the note records. Nothing is kept here, and the slots' errors reach the caller unchanged.
 */
#include "reconcile/coordinator/vectors/vault_vector_store.h"

namespace tavry::reconcile {

base::Result<std::vector<vecrank::NoteID>> VaultVectorStore::VectorIDs() {
  return cx_.docs->slots().VectorIDs();
}

base::Result<std::optional<vecrank::RecordBytes>> VaultVectorStore::AllVectors() {
  return cx_.docs->slots().AllVectors();
}

base::Result<std::vector<uint8_t>> VaultVectorStore::Vectors(const vecrank::NoteID& note) {
  return cx_.docs->slots().Vectors(note);
}

base::Result<void> VaultVectorStore::SaveVectorCache(const vecrank::RecordBytes& records) {
  // Through the store, which seals each record: vectors can be turned back into text.
  return cx_.docs->slots().SaveVectorCache(records);
}

int64_t VaultVectorStore::ContainerBytes() { return cx_.blobs->VectorCacheBytes(); }

std::map<vecrank::NoteID, embed::ChunkHash> VaultVectorStore::BodyHashes() {
  std::map<vecrank::NoteID, embed::ChunkHash> out;
  // Unfiltered: deleted notes, which NoteSource::Refs leaves out, are in the map too.
  for (const auto& [note, rec] : cx_.states.All()) out.emplace(note, rec.body_hash);
  return out;
}

}  // namespace tavry::reconcile
