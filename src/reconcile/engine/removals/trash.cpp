// The trash operations on notes: a stored note with no place put in the trash, restoring a
// trashed note at its old path or a free name beside it, and finding that free name.
#include "trash/trash.h"

#include <fmt/format.h>

#include "base/beneath_fs.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/remint.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/asset_map.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/removals/note_removals.h"
#include "vault/assets.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

// A name is taken when either the index or the disk has it: a note can be indexed while its file
// is missing, and a file can exist that is no note's.
std::string NoteRemovals::FreePathLocked(const std::string& wanted) const {
  auto taken = [this](const std::string& rel) {
    return st_.deps.index->IDForPath(rel).has_value() ||
           base::LstatBeneath(st_.deps.root, rel).ok();
  };
  if (!taken(wanted)) return wanted;
  const size_t slash = wanted.rfind('/');
  size_t dot = wanted.rfind('.');
  // A dot before the last slash belongs to a folder, not to an extension: "a.b/note" becomes
  // "a.b/note 2", while "Ideas/Plan.md" becomes "Ideas/Plan 2.md".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = wanted.size();
  const std::string stem = wanted.substr(0, dot), ext = wanted.substr(dot);
  // Ends: each try names a different path, and only so many exist on disk or in the index.
  for (uint64_t n = 2;; ++n) {
    std::string candidate = stem + " " + std::to_string(n) + ext;
    if (!taken(candidate)) return candidate;
  }
}

// Gives the document a path and deletes it in the same commit, so the note goes from having no
// place straight to the trash. The index is never told of it, yet a later restore finds a recorded
// path.
base::Result<std::string> NoteRemovals::TrashUnreachable(const vsync::NoteID& note) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  if (std::string own = NotePathIn(*st_.folders, *doc); !own.empty()) return own;
  // A base the history starts from is not read yet: what looks placeless may be the early part
  // of a note whose place arrives with it.
  if (auto bases = st_.deps.docs->history().HeldBases(note); bases.ok() && !bases->empty()) {
    return base::Error::New(fmt::format(
        "vsync: note {} holds its beginning unread; it is read again, not put in the trash",
        vsync::ShortHex(note)));
  }
  const bool board = notedoc::HasCanvas(*doc);
  const std::string title = TitleOf(*doc);
  std::string name =
      title.empty() ? "Recovered record " + vsync::ShortHex(note) : notefile::NameForTitle(title);
  const std::string rel = FreePathLocked(name + (board ? ".svg" : ".md"));
  // Read before the document is changed, so that the commit is given the heads the change started
  // from.
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  auto placed = notedoc::Reconstitute(*doc, rel, "");
  if (!placed.ok()) {
    // The loaded document may be partly changed by now; dropping it keeps a later load from seeing
    // an edit that was never committed.
    engine_.EvictLocked(note);
    return placed.error();
  }
  TAVRY_ASSIGN_OR_RETURN(const int64_t at, engine_.CommitDeletionLocked(*doc, before, note));
  // Listed in the graveyard only after the commit has gone through, so a failure leaves no entry
  // for a note that was not trashed.
  st_.grave->Set(TrashedNote{note, rel, title, at});
  engine_.NotifyChange(rel, note);
  return rel;
}

base::Result<std::string> NoteRemovals::Restore(const vsync::NoteID& note) {
  if (st_.read_only) return ErrReadOnly;
  std::string path;
  // RestoreOnce takes the engine lock itself, so it must not be held here.
  auto restored = engine_.Placing(true, [&]() -> base::Result<void> {
    TAVRY_ASSIGN_OR_RETURN(path, RestoreOnce(note));
    return base::Ok();
  });
  if (!restored.ok()) return restored.error();
  return path;
}

// The path comes from the document, not from the graveyard entry. The trash copy and the graveyard
// entry go last, so a failure on the way leaves both in place.
base::Result<std::string> NoteRemovals::RestoreOnce(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  const std::string recorded = NotePathIn(*st_.folders, *doc);
  // A note that is neither deleted nor indexed falls through and is placed like a trashed one.
  if (notedoc::DeletedAt(*doc) <= 0) {
    if (auto live = st_.deps.index->PathForID(note)) return *live;
  }
  if (recorded.empty()) return ErrNoRecordedPath;
  // Refused rather than restored somewhere else when the document names a folder that is not known
  // here. A note that names no folder passes.
  if (auto folder = notedoc::Folder(*doc);
      folder && !folder->empty() && !st_.folders->PathOf(*folder))
    return ErrFolderNotHere;
  const std::string rel = FreePathLocked(recorded);
  if (st_.plain_files) BringBackAttachmentsLocked(rel, *doc);
  // The layout is read from the trashed copy, so this has to come before the copy is discarded.
  TAVRY_RETURN_IF_ERROR(PlaceAndWriteLocked(rel, *doc, note, TrashedLayoutLocked(recorded)));
  st_.grave->Remove(note);
  // The copy lies under the old path even when the note came back under another: for "Ideas/Plan
  // 2.md" it is "Ideas/Plan.md" that is discarded.
  if (st_.plain_files) trash::Discard(st_.deps.root, recorded);
  if (engine_.on_structural) engine_.on_structural("note.restore", rel, "");
  return rel;
}

// Returns nothing because a missing attachment must not stop the note from coming back; each one
// that cannot be fetched is passed over.
void NoteRemovals::BringBackAttachmentsLocked(const std::string& rel, const crdt::Doc& doc) {
  auto text = notedoc::FileText(doc);
  if (!text.ok()) return;
  const std::string& root = st_.deps.root;
  const std::string trash_abs = trash::TrashRoot(root);
  // Counts on a root without a trailing slash: with root "/v" and trash "/v/t", cutting 3
  // characters leaves "t".
  const std::string trash_rel = trash_abs.substr(root.size() + 1);  // '<root>/' comes first
  const std::string linked = engine_.AssetsForFile(rel, *text);
  for (const std::string& path :
       vault::PathsIn(linked, rel, vault::TargetPatterns::kMarkdownAndSvg)) {
    // Goes on only when the path is known not to exist. A file already there, or a lookup that
    // failed for another reason, leaves the path untouched.
    if (auto here = base::LstatBeneath(root, path);
        here.ok() || !base::Is(here.error(), base::ErrNotExist)) {
      continue;
    }
    const std::string trashed = trash_rel + "/" + path;
    if (!base::LstatBeneath(root, trashed).ok()) continue;
    if (st_.deps.assets != nullptr) {
      const std::optional<std::string> named = st_.deps.assets->DigestFor(path);
      const std::optional<vsync::AssetRef> held = AssetRefOfFile(root, trashed);
      // When a digest is recorded for the path, a file that differs or cannot be hashed stays in
      // the trash. Without a recorded digest there is nothing to compare, and the file is taken
      // back.
      if (named && (!held || base::Hex(*held) != *named)) continue;
    }
    if (auto back = trash::Restore(root, trash_abs + "/" + path, path); !back.ok()) {
      base::Logf("[assets] bringing {} back from the trash: {}", path, back.error().Text());
    }
  }
}

std::optional<std::string> NoteRemovals::TrashedLayoutLocked(const std::string& recorded) const {
  if (!st_.plain_files) return std::nullopt;
  const std::string& root = st_.deps.root;
  const std::string trashed = trash::TrashRoot(root).substr(root.size() + 1) + "/" + recorded;
  if (!base::LstatBeneath(root, trashed).ok()) return std::nullopt;
  return engine_.FileLayoutAt(trashed);
}

// Also used to write back a displaced note that was never deleted, hence the check before the
// deletion is undone. An unregistered folder is refused before the document is touched.
base::Result<void> NoteRemovals::PlaceAndWriteLocked(const std::string& rel, crdt::Doc& doc,
                                                     const vsync::NoteID& note,
                                                     const std::optional<std::string>& like) {
  auto [folder, registered] = engine_.FolderOf(rel);
  if (!registered) return UnplacedError(rel);
  const std::vector<crdt::ChangeHash> before = doc.Heads();
  if (notedoc::DeletedAt(doc) > 0) notedoc::Restore(doc);
  auto placed = notedoc::Place(doc, folder, rel);
  if (!placed.ok()) {
    engine_.EvictLocked(note);
    return placed.error();
  }
  TAVRY_RETURN_IF_ERROR(engine_.CommitLocked(doc, before, note));
  // Follows the commit, so a failed commit never leaves the index pointing at a place the store
  // does not have.
  st_.deps.index->Set(note, rel);
  engine_.ContentIsNowLocked(rel, doc, note);
  engine_.NotifyChange(rel, note);
  // Comes last: when the write fails, the error is returned with the note already committed and
  // indexed at `rel`.
  return engine_.writing().MaterializeDocLocked(rel, note, like);
}

}  // namespace tavry::reconcile
