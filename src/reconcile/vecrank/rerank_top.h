// Re-ranking of a search's best notes: the re-ranker reads the query beside the representative
// passage of each of the 20 best notes by e5 (and, in a vault with fewer than 20 candidates,
// further chunks of them, up to 40 passages in all), each note keeps its best score, and notes
// with several scored passages get the best of them as their range (PickPassages).
//
//   RerankModels m{.reranker = rr, .passage_texts = reader, .path_for_id = paths};
//   bool reranked = RerankTop(query, cands, m);   // false leaves cands unchanged
#ifndef TAVRY_RECONCILE_VECRANK_RERANK_TOP_H_
#define TAVRY_RECONCILE_VECRANK_RERANK_TOP_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embed/models.h"
#include "reconcile/vecrank/note_score.h"
#include "vault/passage_types.h"

namespace tavry::vecrank {

inline constexpr size_t kRerankNotes = 20;
inline constexpr size_t kRerankPassages = 40;

using PassageTexts = std::function<std::vector<std::string>(const std::vector<vault::PassageRef>&)>;
using PathForID = std::function<std::optional<std::string>(const NoteID&)>;

// What re-ranking reads, taken by the caller under its own lock; called without any lock.
struct RerankModels {
  embed::Reranker* reranker = nullptr;  // none: no re-ranking
  PassageTexts passage_texts;           // empty: no re-ranking
  PathForID path_for_id;                // REQUIRES: set when the two above are
};

// Sets rerank and reranked of the notes whose passages were scored and, through PickPassages,
// some ranges. False, with `cands` unchanged, when a model or the reader is missing, nothing is
// to be read, or the re-ranker did not run, failed or gave a score count other than the texts'.
bool RerankTop(std::string_view query, std::vector<NoteScore>& cands, const RerankModels& models);

}  // namespace tavry::vecrank

#endif  // TAVRY_RECONCILE_VECRANK_RERANK_TOP_H_
