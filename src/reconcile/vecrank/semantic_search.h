// The semantic leg of a vault's search box and its related notes, answered from the vector cache:
// SearchVectors embeds the query, scores every cached note, ranks by the static model, re-ranks
// the best notes and fuses the three lists; NoteNeighbors compares a few chunks of one note with
// every other note's chunks without running a model. Every way out of SearchVectors logs its
// label at the debug level ("[search] semantic leg: answered (e5) in 3ms (4 hit(s))").
//
//   SemanticSearch search(cache, vault);
//   SearchAnswer a = search.SearchVectors("wood stove", 210);   // a.answered, a.hits, a.label
//
// Thread safety: any task; the cache guards what it holds and models run outside its lock.
#ifndef TAVRY_RECONCILE_VECRANK_SEMANTIC_SEARCH_H_
#define TAVRY_RECONCILE_VECRANK_SEMANTIC_SEARCH_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reconcile/vecrank/vector_cache.h"
#include "vault/providers.h"

namespace tavry::vecrank {

// The semantic leg embeds at most this many characters of a query, so a pasted page is not
// tokenized again on every keystroke's search.
inline constexpr size_t kMostQueryChars = 1024;
// A trimmed query this short is scored by the embedding model alone.
inline constexpr size_t kFewestRankedChars = 3;

// What the search needs of the vault; all may be called from any task.
struct VaultLookups {
  std::function<bool()> settled;  // non-blocking: the vault has settled
  PathForID path_for_id;
  // The note's indexed text, to which hit ranges are clamped; nothing when it is not indexed
  // (the range then becomes the title's, 0..0).
  std::function<std::optional<std::string>(const NoteID&)> indexed_text;
};

struct SearchAnswer {
  std::vector<vault::VectorHit> hits{};
  bool answered = false;
  std::string label{};  // what the debug line says of the way out
};

class SemanticSearch {
 public:
  // `cache` outlives the search.
  SemanticSearch(VectorCache& cache, VaultLookups vault, Clock clock)
      : cache_(cache), vault_(std::move(vault)), clock_(std::move(clock)) {}
  SemanticSearch(const SemanticSearch&) = delete;
  SemanticSearch& operator=(const SemanticSearch&) = delete;

  // Hits in descending Score, at most `limit` when limit > 0 (notes without a path are dropped
  // after the cut, so fewer may come). Never fails: a failure is a label and answered false.
  SearchAnswer SearchVectors(std::string_view query, int limit);

  // Notes close in meaning to note `id`: false when it has no record with chunks (the caller
  // checks the path and the settling).
  std::optional<std::vector<vault::VectorHit>> NoteNeighbors(const NoteID& id, int limit);

 private:
  SearchAnswer SearchStatic(const embed::StaticEmbedder& model, std::string_view query, int limit);
  SearchAnswer Answer(std::string_view query, int limit, const SearchModels& models);
  // The hits of `ranked` in order, cut to `limit` before notes without a path are dropped when
  // `cut_first`, else stopping once `limit` hits were made.
  std::vector<vault::VectorHit> Hits(const std::vector<NoteScore>& ranked, int limit,
                                     bool cut_first, bool static_score);

  VectorCache& cache_;
  const VaultLookups vault_;
  const Clock clock_;
};

// The first kMostQueryChars code points of `query`.
std::string_view CapQuery(std::string_view query);

}  // namespace tavry::vecrank

#endif  // TAVRY_RECONCILE_VECRANK_SEMANTIC_SEARCH_H_
