/*
 * Ties one vault's vector cache, the search over it and the indexer's note source together.
 * Vectors flow from the store through the cache to the search, while paths, links and text come
 * from the vault. IndexedText serves both the indexer and the search, so the offsets of a hit
 * refer to the same text the vectors were made from.
 */
#include "reconcile/coordinator/vectors/semantic_index.h"

#include "canvas/board_text.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/projection/projection.h"

namespace tavry::reconcile {

// cache_ is built on store_ and search_ on cache_, so the members must stay declared in that
// order.
SemanticIndex::SemanticIndex(VaultContext& cx, Coordinator& vault, vecrank::Clock clock)
    : cx_(cx),
      vault_(vault),
      store_(cx),
      cache_(store_, clock),
      search_(
          cache_,
          vecrank::VaultLookups{
              .settled = [&vault] { return vault.Settled(); },
              .path_for_id = [&cx](const vecrank::NoteID& id) { return cx.index.PathForID(id); },
              .indexed_text = [this](const vecrank::NoteID& id) { return IndexedText(id); }},
          clock) {}

SemanticIndex* SemanticIndex::Of(const Coordinator& vault) { return vault.Find<SemanticIndex>(); }

bool SemanticIndex::With(Coordinator& vault, const std::function<void(SemanticIndex&)>& fn) {
  // Stays false when the callback is not run and also when the vault has no such part.
  bool ran = false;
  (void)vault.BackgroundWait([&] {
    if (SemanticIndex* part = Of(vault)) {
      fn(*part);
      ran = true;
    }
  });
  return ran;
}

vecrank::SearchAnswer SemanticIndex::SearchVectors(std::string_view query, int limit) {
  return search_.SearchVectors(query, limit);
}

std::optional<std::vector<vault::VectorHit>> SemanticIndex::NoteNeighbors(const std::string& rel,
                                                                          int limit) {
  std::optional<vsync::NoteID> note = cx_.index.IDForPath(rel);
  // No value means the note was not compared; an empty list means it was and nothing came close.
  if (!note || !vault_.Settled()) return std::nullopt;
  return search_.NoteNeighbors(*note, limit);
}

std::vector<std::string> SemanticIndex::LinksFrom(const std::string& rel) {
  return vault_.notes().LinksFrom(rel);
}

std::unique_ptr<NoteSource> SemanticIndex::EmbedSource() {
  // Both callbacks capture this part, so the source must not be used after the part is gone.
  return std::make_unique<NoteSource>(
      cx_, vault_, [this] { vault_.RefreshStates(); },
      [this](const vsync::NoteID& note) { return IndexedText(note); });
}

std::optional<std::string> SemanticIndex::IndexedText(const vsync::NoteID& note) {
  base::Result<Projection> read = vault_.notes().ReadProjection(note);
  if (!read.ok()) return std::nullopt;
  // Empty pieces add no separator: board text "a", no page text and picture text "b" give
  // "a\n\nb".
  const auto follow = [](std::string& text, const std::optional<std::string>& more) {
    if (!more || more->empty()) return;
    if (!text.empty()) text += "\n\n";
    text += *more;
  };
  std::string text = read->body;
  if (read->board) {
    // A board's searchable text replaces the body instead of following it.
    text = canvas::IndexTextOf(read->board->elements, read->board->header);
    if (read->board->header.kind == "document") {
      follow(text, vault_.documents().PageText(read->board->elements));
    }
  }
  // Picture text goes last, so newly recognised words do not shift offsets into the text before
  // them.
  follow(text, vault_.pictures().NoteImageTextOf(note));
  return text;
}

}  // namespace tavry::reconcile
