/*
 * Feeds the note indexer with what an open vault holds. Refs lists the notes to index, Body turns
 * one of those ids back into text, and Stale empties the vault's marks of notes whose picture text
 * changed. Refs keeps two marks of its own, so unchanged note records are not rebuilt on every
 * call.
 */
#include "reconcile/coordinator/vectors/note_source.h"

#include "base/crypto.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/coordinator.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

std::optional<std::vector<embed::Ref>> NoteSource::Refs() {
  if (!vault_.Settled()) return std::nullopt;
  // Read before the refresh: a change that lands during it leaves the counter ahead of seen_gen_,
  // so the next call refreshes again.
  const uint64_t gen = cx_.change_gen.load();
  const auto now = std::chrono::steady_clock::now();
  if (gen != seen_gen_ || !last_full_ || now - *last_full_ > kFullRefreshEvery) {
    refresh_();
    seen_gen_ = gen;
    last_full_ = now;
  }
  std::vector<embed::Ref> out;
  for (const auto& [note, rec] : cx_.states.All()) {
    if (vsync::IsReserved(note) || rec.deleted || rec.path.empty() || InTemplates(rec.path)) {
      continue;
    }
    out.push_back({.id = base::Hex(note), .title = rec.title, .body_hash = rec.body_hash});
  }
  return out;
}

bool NoteSource::InTemplates(const std::string& path) const {
  std::shared_ptr<const std::string> folder = cx_.templates_folder.load();
  if (!folder || folder->empty()) return false;
  // With folder "Templates", "Templates/Daily.md" matches but "TemplatesOld/a.md" has 'O' at index
  // 9. The size test keeps that index in range.
  return path.size() > folder->size() && path.compare(0, folder->size(), *folder) == 0 &&
         path[folder->size()] == '/';
}

std::optional<std::string> NoteSource::Body(const std::string& id) {
  std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(id);
  if (!note) return std::nullopt;
  return text_(*note);
}

std::vector<std::string> NoteSource::Stale() {
  std::set<std::string> marked = vault_.pictures().TakeVectorStale();
  return {marked.begin(), marked.end()};
}

}  // namespace tavry::reconcile
