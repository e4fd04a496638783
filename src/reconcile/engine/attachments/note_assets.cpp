// A note's own record of the attachments it named, kept in its document so that the knowledge
// outlives its thinned history.
#include "notedoc/assets.h"
#include "reconcile/engine/attachments/note_attachments.h"
#include "reconcile/engine/engine.h"

namespace tavry::reconcile {

namespace {

// Keeps absent apart from empty: no heads gives nothing, while an empty list gives an empty
// vector.
std::optional<std::vector<crdt::ChangeHash>> ChangeHashes(
    const std::optional<vsync::Heads>& heads) {
  if (!heads) return std::nullopt;
  std::vector<crdt::ChangeHash> out;
  out.reserve(heads->size());
  for (const vsync::Hash32& h : *heads) out.push_back(vsync::ToChangeHash(h));
  return out;
}

}  // namespace

// A live note is changed and committed through its live document, and the call ends there. Any
// other note is loaded, committed, flushed and then written to its file.
base::Result<void> NoteAttachments::RecordAssets(const std::map<std::string, int64_t>& assets,
                                                 const std::optional<vsync::Heads>& heads,
                                                 const vsync::NoteID& note) {
  if (st_.read_only) return ErrReadOnly;
  const auto through = ChangeHashes(heads);
  base::MutexLock guard(mu());
  if (auto live = engine_.live().LiveOfLocked(note)) {
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.live().DocOfLocked(**live));
    TAVRY_ASSIGN_OR_RETURN(bool changed, notedoc::RecordNoteAssets(*doc, assets, through));
    if (!changed) return base::Ok();
    return engine_.live().CommitLiveLocked(**live, "");
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  auto recorded = notedoc::RecordNoteAssets(*doc, assets, through);
  if (!recorded.ok()) {
    // A failed record may have left the loaded document partly changed, so it is dropped.
    engine_.EvictLocked(note);
    return recorded.error();
  }
  if (!*recorded) return base::Ok();
  if (auto committed = engine_.CommitLocked(*doc, before, note); !committed.ok()) return committed;
  // The flush comes first, so that when it fails no change is announced and no file is written.
  if (auto synced = st_.deps.docs->Flush(note); !synced.ok()) return synced;
  const std::optional<std::string> rel = st_.deps.index->PathForID(note);
  // Without a path there is no file to write, so the commit is counted and reported here.
  if (!rel) {
    ++st_.commits;
    if (engine_.on_commit) engine_.on_commit(note);
    return base::Ok();
  }
  engine_.NotifyChange(*rel, note);
  // The record is already committed and flushed, so an error here concerns the file alone.
  if (auto written = engine_.writing().WriteDocLocked(*rel, *doc, note); !written.ok()) {
    engine_.EvictLocked(note);
    return written.error();
  }
  return base::Ok();
}

}  // namespace tavry::reconcile
