// Search by meaning in an open vault: the in-memory vector cache over the store's vector slots
// and container, the models that search uses, the semantic leg of the search box and related
// notes. Every open vault has one, attached by Open ahead of the host's parts; the store-state
// flush writes its container when owed.
//
//   SemanticIndex::With(vault, [&](SemanticIndex& si) {
//     si.cache().SetEmbedder(model);
//     answer = si.SearchVectors("wood stove", vault::kVectorLimit);
//   });
//
// Thread safety: any task; the cache guards what it holds, and no model or store call runs under
// its lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_VECTORS_SEMANTIC_INDEX_H_
#define TAVRY_RECONCILE_COORDINATOR_VECTORS_SEMANTIC_INDEX_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reconcile/coordinator/vault_part.h"
#include "reconcile/coordinator/vectors/note_source.h"
#include "reconcile/coordinator/vectors/vault_vector_store.h"
#include "reconcile/coordinator/vectors/vector_slots.h"
#include "reconcile/vecrank/semantic_search.h"
#include "reconcile/vecrank/vector_cache.h"

namespace tavry::reconcile {

class Coordinator;

class SemanticIndex final : public VaultPart {
 public:
  // `cx` and `vault` outlive the part; `clock` gives milliseconds since 1970.
  SemanticIndex(VaultContext& cx, Coordinator& vault, vecrank::Clock clock);

  // The vault's part. Close deletes it, so outside OpenOptions::attach and the vault's own tasks
  // reach it through With.
  static SemanticIndex* Of(const Coordinator& vault);
  // Runs `fn` with the part as a counted handler of the vault, which its close waits for; false,
  // without running it, once the vault began to close.
  static bool With(Coordinator& vault, const std::function<void(SemanticIndex&)>& fn);

  // The records, the models and the search marks.
  vecrank::VectorCache& cache() { return cache_; }

  // The semantic leg: hits best first, and whether it answered (the label says why not).
  vecrank::SearchAnswer SearchVectors(std::string_view query, int limit);
  // Notes close in meaning to the note at `rel`: nothing for a path with no note, before the
  // vault settled, and for a note whose vectors are not stored.
  std::optional<std::vector<vault::VectorHit>> NoteNeighbors(const std::string& rel, int limit);
  // The paths of the notes the note at `rel` links to, links to notes made since included.
  std::vector<std::string> LinksFrom(const std::string& rel);

  // Writes the container when owed, at most once a minute after a successful write.
  void SaveVectorCache() { cache_.Save(); }
  // Loads the cache and writes a container rebuilt from single slots, ahead of the first search.
  void PrewarmVectors() { cache_.Prewarm(); }

  // What the note indexer works on: the vector records, kept in the slots and the cache; the
  // vault's notes and their text (a StaleSource too); the change generation, raised whenever
  // notes changed, which tells the index loop a pass is worth running.
  std::unique_ptr<VectorSlots> EmbedStore() { return std::make_unique<VectorSlots>(cx_, cache_); }
  std::unique_ptr<NoteSource> EmbedSource();
  uint64_t ChangeGen() const { return cx_.change_gen.load(); }

  // The text the note's vectors were made from, to which hit ranges are held: a note's body, a
  // whiteboard's searchable text followed, on an imported document's board, by its pages' text;
  // then the text read from its pictures; nothing when the note cannot be read.
  std::optional<std::string> IndexedText(const vsync::NoteID& note);

 private:
  VaultContext& cx_;
  Coordinator& vault_;
  VaultVectorStore store_;
  vecrank::VectorCache cache_;
  vecrank::SemanticSearch search_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VECTORS_SEMANTIC_INDEX_H_
