// Moving notes and folders to the vault's trash.
#include "app/app.h"
#include "base/log.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/trash_bin.h"

namespace tavry::app {
namespace {

void SweepAssets(vault::Vault& v) {
  if (auto [moved, err] = v.assets().SweepAssets(); err) {
    base::Logf("[assets] sweep after trash: {}", err->Text());
  }
}

}  // namespace

base::Result<void> App::MoveToTrash(const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("MoveToTrash", SubjectOf(path), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Vault());
  // Taken before anything moves: the later steps act on these, not on a fresh look.
  const std::vector<std::string> notes = v->moves().NotesUnder(path);
  const bool folder = v->IsDir(path);
  reconcile::Coordinator* c = sh_.Coordinator();
  if (c != nullptr) {
    c->Checkpoint();
    // The files' removal events are the program's own: were they staged, the commit that runs
    // 600 ms after the last of them could fall among the tombstones below and hold the user's own
    // trashing of a large folder as a mass deletion.
    c->trash().ExpectOwnRemovals(notes);
  }
  if (auto trashed = v->moves().MoveToTrash(path); !trashed.ok()) {
    if (c != nullptr) c->trash().ForgetOwnRemovals(notes);
    return trashed.error();
  }
  if (c != nullptr) {
    for (const std::string& note : notes) {
      if (auto done = c->trash().NoteTrashed(note); !done.ok()) {
        base::Logf("[sync] tombstoning note: {}", done.error().Text());
      }
    }
    if (folder) {
      if (auto done = c->folders().FolderTrashed(path); !done.ok()) {
        base::Logf("[sync] tombstoning folder: {}", done.error().Text());
      }
    }
    c->trash().ForgetOwnRemovals(notes);
    c->Background([v] { SweepAssets(*v); });
  } else {
    // Without a coordinator no task of the vault's can own the sweep, so it runs here.
    SweepAssets(*v);
  }
  return base::Ok();
}

base::Result<std::string> App::RestoreNote(const vsync::NoteID& note, const Caller& caller) const {
  reconcile::Coordinator* c = sh_.Coordinator();
  const std::optional<reconcile::TrashedNote> trashed =
      c == nullptr ? std::nullopt : c->trash().FindTrashed(note);
  if (!trashed) return reconcile::ErrNotTrashed;
  TAVRY_RETURN_IF_ERROR(Check("EditNote", Subject::Note(trashed->path), caller));
  return c->trash().RestoreNote(note);
}

}  // namespace tavry::app
