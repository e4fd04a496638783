// The in-memory vector cache of one open vault: every note's vector record, loaded once from the
// store's container (falling back to single slots), followed by every saved and deleted record,
// and written back to the container when owed, at most once a minute after a successful write.
// It also holds the models the vault's search uses and the search marks that let background work
// give way to searching.
//
//   VectorCache cache(store, clock);
//   cache.Put(id, record);            // the container is owed
//   cache.Save();                     // from the store flush
//   cache.Read([&](const Records& all) { ... });   // under the read lock
//
// Thread safety: every method may be called from any task. Lock order: the load mutex before the
// cache lock. Store calls, encoding and model runs happen outside the cache lock.
#ifndef TAVRY_RECONCILE_VECRANK_VECTOR_CACHE_H_
#define TAVRY_RECONCILE_VECRANK_VECTOR_CACHE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "absl/container/flat_hash_map.h"
#include "base/mutex.h"
#include "embed/models.h"
#include "embed/note_vectors.h"
#include "reconcile/vecrank/note_score.h"
#include "reconcile/vecrank/rerank_top.h"
#include "reconcile/vecrank/vector_store.h"

namespace tavry::vecrank {

inline constexpr int64_t kSaveEveryMs = 60'000;   // between successful container writes
inline constexpr int64_t kSearchGraceMs = 3'000;  // a search this recent holds back background work

using Records = absl::flat_hash_map<NoteID, embed::NoteVectors>;
using Clock = std::function<int64_t()>;  // milliseconds since 1970

// The models installed for search, as one search reads them together.
struct SearchModels {
  std::shared_ptr<embed::Embedder> embedder;
  std::shared_ptr<embed::StaticEmbedder> static_model;
  std::shared_ptr<embed::Reranker> reranker;
  PassageTexts passage_texts;
};

class VectorCache {
 public:
  // `store` outlives the cache; `clock` gives the time for the save spacing and search marks.
  VectorCache(VectorStore& store, Clock clock) : store_(store), clock_(std::move(clock)) {}
  VectorCache(const VectorCache&) = delete;
  VectorCache& operator=(const VectorCache&) = delete;

  // Loads the cache once; a store error listing the slots leaves it unloaded for the next caller.
  // Records saved while the load ran win over the loaded ones.
  void Load();
  // Puts one record in and marks the container owed.
  void Put(const NoteID& note, embed::NoteVectors record);
  // Takes one record out; the owed flag is left alone.
  void Remove(const NoteID& note);
  // Writes the container when owed, loaded and non-empty, unless the last successful write is
  // under a minute old. A failed write leaves it owed.
  void Save();
  // Loads and writes ahead of the first search; nothing once loaded.
  void Prewarm();

  // Installs the embedder; a present one replacing another of a different ModelID drops the cache.
  void SetEmbedder(std::shared_ptr<embed::Embedder> e);
  void SetStatic(std::shared_ptr<embed::StaticEmbedder> s);
  void SetReranker(std::shared_ptr<embed::Reranker> r);
  void SetPassageTexts(PassageTexts read);
  std::shared_ptr<embed::Embedder> Embedder() const;
  std::shared_ptr<embed::StaticEmbedder> StaticModel() const;
  SearchModels Models() const;

  // Calls `fn` with every record under the read lock; writers wait until it returns. Loads first.
  void Read(const std::function<void(const Records&)>& fn);

  void NoteSearching();
  // True when a search was marked less than 3 s ago.
  bool SearchWanted() const;

  bool Loaded() const;
  bool Owed() const { return owed_.load(); }

 private:
  VectorStore& store_;
  const Clock clock_;

  base::Mutex load_mu_;  // one loader at a time; before mu_
  mutable base::SharedMutex mu_;
  Records cache_ ABSL_GUARDED_BY(mu_);
  bool loaded_ ABSL_GUARDED_BY(mu_) = false;
  SearchModels models_ ABSL_GUARDED_BY(mu_);

  std::atomic<int64_t> searching_at_{0};
  std::atomic<bool> owed_{false};
  std::atomic<int64_t> saved_at_{0};
};

}  // namespace tavry::vecrank

#endif  // TAVRY_RECONCILE_VECRANK_VECTOR_CACHE_H_
