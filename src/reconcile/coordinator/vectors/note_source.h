// The indexer's source of an open vault: its live notes with their titles and body hashes, the
// text to index for each, and the notes whose picture or page text changed. The note records are
// rebuilt before listing when the vault's change generation moved, and at least every 600 s.
//
//   std::unique_ptr<embed::Source> source = SemanticIndex::Of(vault)->EmbedSource();
//
// Thread safety: one task at a time uses a source; the vault's records take their own locks.
#ifndef TAVRY_RECONCILE_COORDINATOR_VECTORS_NOTE_SOURCE_H_
#define TAVRY_RECONCILE_COORDINATOR_VECTORS_NOTE_SOURCE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "embed/indexer/index_source.h"
#include "reconcile/coordinator/context.h"

namespace tavry::reconcile {

class Coordinator;

inline constexpr std::chrono::seconds kFullRefreshEvery{600};

class NoteSource final : public embed::Source, public embed::StaleSource {
 public:
  using IndexedText = std::function<std::optional<std::string>(const vsync::NoteID&)>;
  // `cx` and `vault` outlive the source; `refresh` rebuilds the note records; `text` gives a
  // note's indexable text.
  NoteSource(VaultContext& cx, Coordinator& vault, std::function<void()> refresh, IndexedText text)
      : cx_(cx), vault_(vault), refresh_(std::move(refresh)), text_(std::move(text)) {}

  // Nothing before the vault settled. Leaves out the vault's own documents, deleted notes, notes
  // without a path and the notes of the templates folder.
  std::optional<std::vector<embed::Ref>> Refs() override;
  std::optional<std::string> Body(const std::string& id) override;
  std::vector<std::string> Stale() override;

 private:
  bool InTemplates(const std::string& path) const;

  VaultContext& cx_;
  Coordinator& vault_;
  const std::function<void()> refresh_;
  const IndexedText text_;
  uint64_t seen_gen_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_full_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VECTORS_NOTE_SOURCE_H_
