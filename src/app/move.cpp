// Renaming and moving notes and folders. With a history layer every move goes the same way: the
// links that name what moves are rewritten first, then the move is recorded while the file moves,
// then the folder registry and the templates folder follow.
#include <map>

#include "app/app.h"
#include "base/log.h"
#include "notedoc/note.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vault/move_intent.h"

namespace tavry::app {
namespace {

// The Markdown notes linking to the notes at `targets`, with their heads before any rewrite, so
// that a move that fails after its links were rewritten can put them back.
class LinkSnapshot {
 public:
  LinkSnapshot(reconcile::Coordinator& c, const std::vector<std::string>& targets) : c_(c) {
    for (const std::string& target : targets) {
      for (const std::string& source :
           c.notes().Backlinks(target).value_or(std::vector<std::string>{})) {
        if (!notefile::IsNote(source) || notefile::IsWhiteboard(source)) continue;
        auto note = c.notes().NoteIDForPath(source);
        if (!note || before_.contains(*note)) continue;
        if (auto heads = c.history().NoteHeads(*note)) before_.emplace(*note, *std::move(heads));
      }
    }
  }

  // Puts back the bodies of the notes at `changed` (their paths now) as they were.
  void PutBack(const std::vector<std::string>& changed) {
    for (const std::string& rel : changed) {
      auto note = c_.notes().NoteIDForPath(rel);
      if (!note) continue;
      auto it = before_.find(*note);
      if (it == before_.end()) continue;
      auto restored = [&]() -> base::Result<void> {
        TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, c_.history().NoteAtHeads(it->second, *note));
        TAVRY_ASSIGN_OR_RETURN(const std::string body, notedoc::Body(doc));
        return c_.edits().SetNoteBody(rel, body);
      }();
      if (!restored.ok()) {
        base::Logf("[sync] putting back the links in {} after a failed move: {}", rel,
                   restored.error().Text());
      }
    }
  }

 private:
  reconcile::Coordinator& c_;
  std::map<vsync::NoteID, vsync::Heads> before_;
};

// The links to the note at `from`, or to every note under the folder `from`, retargeted to their
// paths under `to`. The paths of the notes rewritten, with the first error, which ends the walk.
reconcile::LinkedPaths RetargetLinks(Shell& shell, reconcile::Coordinator& c,
                                     const std::string& from, const std::string& to, bool folder) {
  if (!folder) return c.edits().RetargetLinksTo(from, to);
  reconcile::LinkedPaths all;
  auto v = shell.Vault();
  if (!v.ok()) {
    all.error = v.error();
    return all;
  }
  for (const std::string& note : (*v)->moves().NotesUnder(from)) {
    reconcile::LinkedPaths done = c.edits().RetargetLinksTo(note, to + note.substr(from.size()));
    all.paths.insert(all.paths.end(), done.paths.begin(), done.paths.end());
    if (!done.error.ok()) {
      all.error = done.error;
      break;
    }
  }
  return all;
}

// MoveSubtree after `links` rewrote links; when the move fails, the rewritten links go back.
base::Result<void> MoveAfterLinks(reconcile::Coordinator& c, LinkSnapshot& snapshot,
                                  const reconcile::LinkedPaths& links, const std::string& from,
                                  const std::string& to,
                                  const std::function<base::Result<void>()>& move) {
  if (!links.error.ok()) {
    snapshot.PutBack(links.paths);
    return links.error;
  }
  auto moved = c.edits().MoveSubtree(from, to, move);
  if (!moved.ok()) snapshot.PutBack(links.paths);
  return moved;
}

// Runs `move` with its record on disk, so that a kill during it leaves what the next open needs
// to finish it (app/interrupted_move.h).
template <typename Fn>
auto Recorded(vault::Vault& v, const std::string& from, const std::string& to, Fn move)
    -> decltype(move()) {
  TAVRY_RETURN_IF_ERROR(vault::RecordMoveIntent(v, {from, to}));
  auto done = move();
  vault::ClearMoveIntent(v);
  return done;
}

std::vector<std::string> NotesAt(Shell& shell, const std::string& path, bool folder) {
  if (!folder) return {path};
  auto v = shell.Vault();
  return v.ok() ? (*v)->moves().NotesUnder(path) : std::vector<std::string>{};
}

}  // namespace

base::Result<void> MoveOnDisk(Shell& shell, const std::string& from, const std::string& to,
                              bool folder, const std::function<base::Result<void>()>& move) {
  TAVRY_ASSIGN_OR_RETURN(reconcile::Coordinator * c, shell.StructuralCoordinator());
  if (c == nullptr) return move();
  LinkSnapshot snapshot(*c, NotesAt(shell, from, folder));
  const reconcile::LinkedPaths links = RetargetLinks(shell, *c, from, to, folder);
  TAVRY_RETURN_IF_ERROR(MoveAfterLinks(*c, snapshot, links, from, to, move));
  if (folder) {
    if (auto followed = c->folders().FolderMovedInRegistry(from, to); !followed.ok()) {
      base::Logf("[sync] folder registry after move: {}", followed.error().Text());
    }
    shell.TemplatesFolderMoved(from, to);
  }
  return base::Ok();
}

base::Result<std::string> App::RenameNote(const std::string& path, std::string_view new_name,
                                          const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("RenameNote", Subject::Note(path), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Vault());
  TAVRY_ASSIGN_OR_RETURN(reconcile::Coordinator * c, sh_.StructuralCoordinator());
  TAVRY_ASSIGN_OR_RETURN(std::string planned, v->moves().PlanRename(path, new_name));
  if (planned == path) return planned;
  if (c == nullptr) {
    TAVRY_ASSIGN_OR_RETURN(std::string renamed, Recorded(*v, path, planned, [&] {
                             return v->moves().RenameNote(path, new_name);
                           }));
    if (renamed != path) {
      sh_.NotifyOwnWrite(path, true);
      sh_.NotifyOwnWrite(renamed, false);
    }
    return renamed;
  }
  TAVRY_RETURN_IF_ERROR(Recorded(*v, path, planned, [&]() -> base::Result<void> {
    LinkSnapshot snapshot(*c, {path});
    const reconcile::LinkedPaths links =
        c->edits().RewriteLinksTo(path, notefile::BaseName(planned));
    return MoveAfterLinks(*c, snapshot, links, path, planned,
                          [&] { return v->moves().MoveNoteFile(path, planned); });
  }));
  return planned;
}

base::Result<std::string> App::Move(const std::string& path, const std::string& target,
                                    const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("Move", SubjectOf(path), caller));
  TAVRY_RETURN_IF_ERROR(Check("Move", Subject::Folder(target), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Vault());
  TAVRY_ASSIGN_OR_RETURN(std::string planned, v->moves().PlanMove(path, target));
  if (planned == path) return planned;
  const bool folder = !vault::IsNoteFile(path);
  TAVRY_RETURN_IF_ERROR(Recorded(*v, path, planned, [&] {
    return MoveOnDisk(sh_, path, planned, folder,
                      [&] { return v->moves().CommitMove(path, planned); });
  }));
  sh_.NotifyOwnWrite(path, true);
  sh_.NotifyOwnWrite(planned, false);
  return planned;
}

}  // namespace tavry::app
