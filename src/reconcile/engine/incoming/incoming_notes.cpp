// Placing what arrived from other devices: a note changed elsewhere is written out at the path
// its document now gives it, a note deleted elsewhere goes to the trash here.
#include "reconcile/engine/incoming/incoming_notes.h"

#include <fmt/format.h>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "trash/trash.h"

namespace tavry::reconcile {

base::Result<void> IncomingNotes::ApplyIncoming(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  if (notedoc::DeletedAt(*doc) > 0) return ApplyRemoteTombstoneLocked(*doc, note);
  const std::string rel = NotePathIn(*st_.folders, *doc);
  if (rel.empty()) return base::Ok();  // its folder has not arrived yet
  // The file needs somewhere to go before anything of the note moves: a file standing where its
  // folder goes fails the placement with the old file and the note's place as they were.
  if (st_.plain_files) {
    TAVRY_RETURN_IF_ERROR(base::MakeDirsBeneath(st_.deps.root, base::DirPath(rel), 0755));
  }
  if (st_.grave->Get(note)) {
    st_.grave->Remove(note);
    if (st_.plain_files) trash::Discard(st_.deps.root, rel);
  }
  bool told_moved = false;
  std::string old;
  if (auto known = st_.deps.index->PathForID(note); known && *known != rel) {
    old = *known;
    // An edit of the old file not taken in yet is committed first, or kept in the trash when it
    // cannot be: a peer's move never loses what was typed here.
    auto ahead = engine_.writing().AbsorbDiskAheadLocked(old, note);
    engine_.absorbing().ClearDirtyLocked(note);
    if (st_.plain_files) {
      if (!ahead.ok() || ahead->put_off) {
        TAVRY_RETURN_IF_ERROR(TrashFileLocked(old));
      } else if (auto gone = base::RemoveBeneath(st_.deps.root, old);
                 !gone.ok() && !base::Is(gone.error(), base::ErrNotExist)) {
        return gone.error();
      }
      trash::PruneEmptyUnder(st_.deps.root, base::DirPath(old));
    }
    engine_.writing().ForgetPathLocked(old);
    told_moved = true;
  }
  st_.deps.index->Set(note, rel);
  if (told_moved && st_.on_moved) st_.on_moved(note, old, rel);
  TAVRY_RETURN_IF_ERROR(engine_.writing().MaterializeDocLocked(rel, note));
  TAVRY_ASSIGN_OR_RETURN(doc, engine_.LoadLocked(note));
  engine_.ContentIsNowLocked(rel, *doc, note);
  if (st_.deps.on_change) st_.deps.on_change(note, rel);
  if (engine_.on_remote) engine_.on_remote(note, rel);
  return base::Ok();
}

base::Result<void> IncomingNotes::ApplyRemoteTombstoneLocked(const crdt::Doc& doc,
                                                             const vsync::NoteID& note) {
  std::string rel;
  if (auto known = st_.deps.index->PathForID(note)) {
    rel = *known;
    TAVRY_RETURN_IF_ERROR(TrashFileLocked(rel));
    engine_.writing().ForgetPathLocked(rel);
  } else {
    rel = NotePathIn(*st_.folders, doc);
  }
  if (!rel.empty()) st_.grave->Set(TrashedNote{note, rel, TitleOf(doc), notedoc::DeletedAt(doc)});
  engine_.absorbing().ClearDirtyLocked(note);
  engine_.live().DropLiveLocked(note);
  st_.deps.index->Remove(note);
  st_.graph->Remove(note);
  if (st_.deps.tasks != nullptr) st_.deps.tasks->Remove(note);
  st_.heading_edits.erase(note);
  if (st_.deps.on_change) st_.deps.on_change(note, "");
  if (engine_.on_remote) engine_.on_remote(note, "");
  return base::Ok();
}

base::Result<void> IncomingNotes::Evict(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  auto rel = st_.deps.index->PathForID(note);
  if (!rel) return base::Ok();
  TAVRY_RETURN_IF_ERROR(TrashFileLocked(*rel));
  engine_.writing().ForgetPathLocked(*rel);
  engine_.absorbing().ClearDirtyLocked(note);
  engine_.live().DropLiveLocked(note);
  st_.deps.index->Remove(note);
  st_.graph->Remove(note);
  if (st_.deps.tasks != nullptr) st_.deps.tasks->Remove(note);
  engine_.NotifyChange(*rel, note);
  return base::Ok();
}

base::Result<void> IncomingNotes::WithdrawFile(
    const vsync::NoteID& note, const std::function<bool(const std::string&)>& owns,
    const std::function<base::Result<void>(std::string_view bytes)>& keep) {
  base::MutexLock guard(mu());
  auto rel = st_.deps.index->PathForID(note);
  if (!rel || !owns(*rel)) return base::Ok();
  // An edit on disk not taken in yet lives on in what `keep` holds.
  auto bytes = base::ReadFileBeneath(st_.deps.root, *rel);
  if (!bytes.ok() && !base::Is(bytes.error(), base::ErrNotExist)) return bytes.error();
  if (bytes.ok()) {
    TAVRY_RETURN_IF_ERROR(keep(*bytes));
    // Counted as our own before it goes, so that the watcher's word of it trashes nothing.
    st_.own_removals.insert(*rel);
    if (auto gone = base::RemoveBeneath(st_.deps.root, *rel);
        !gone.ok() && !base::Is(gone.error(), base::ErrNotExist)) {
      st_.own_removals.erase(*rel);
      return gone.error();
    }
  }
  engine_.writing().ForgetPathLocked(*rel);
  return base::Ok();
}

base::Result<void> IncomingNotes::LetGo(const vsync::NoteID& note) {
  std::optional<std::string> rel = st_.deps.index->PathForID(note);
  TAVRY_RETURN_IF_ERROR(Evict(note));
  if (rel) {
    base::MutexLock guard(mu());
    st_.own_removals.erase(*rel);
  }
  return base::Ok();
}

base::Result<void> IncomingNotes::TrashFileLocked(const std::string& rel) {
  if (!st_.plain_files || !base::LstatBeneath(st_.deps.root, rel).ok()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(std::string moved, trash::Move(st_.deps.root, rel));
  (void)moved;
  trash::PruneEmptyUnder(st_.deps.root, base::DirPath(rel));
  return base::Ok();
}

}  // namespace tavry::reconcile
