// The edits of single notes by path that the engine makes: link rewriting, bodies, notes created
// and moved with the folder registry following.
#include "reconcile/coordinator/notes/note_edits.h"

#include <algorithm>

#include "base/error_list.h"
#include "base/log.h"
#include "notedoc/board.h"
#include "notedoc/props.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "wikilink/tag.h"

namespace tavry::reconcile {
// Passes edits of single notes to the engine, and adds what the engine's calls leave to the
// coordinator: turning paths into note ids and back, and making the folder registry follow a move.
// Methods that take an id go straight through, while the link methods look their paths up in the
// index first. A move has an order to keep: links are retargeted while the index still has the old
// paths, then the files move, then the folders follow.
base::Result<void> NoteEdits::SetNoteBodyByID(std::string_view body, const vsync::NoteID& note) {
  return cx_.engine->edits().SetNoteBodyByID(body, note);
}

base::Result<void> NoteEdits::ReshapeByID(const std::function<base::Result<bool>(crdt::Doc&)>& fn,
                                          const vsync::NoteID& note) {
  return cx_.engine->edits().ReshapeByID(fn, note);
}

base::Result<void> NoteEdits::TrashByID(const vsync::NoteID& note) {
  return cx_.engine->edits().TrashByID(note);
}

base::Result<void> NoteEdits::CreateByID(const vsync::NoteID& note, std::string_view body,
                                         std::string_view name, std::string_view folder) {
  return cx_.engine->edits().CreateByID(note, body, name, folder);
}

base::Result<bool> NoteEdits::RetitleWhiteboard(crdt::Doc& doc, const std::string& title) {
  return cx_.engine->edits().RetitleWhiteboard(doc, title);
}

LinkedPaths NoteEdits::RewriteLinksTo(const std::string& rel, const std::string& new_name) {
  auto note = cx_.index.IDForPath(rel);
  // A path with no note gives an empty result without an error, so the caller sees it as nothing
  // to rewrite.
  if (!note) return {};
  RewrittenLinks done = cx_.engine->links().RewriteLinksTo(new_name, *note);
  // The paths are returned along with the error, so notes changed before a failure are still
  // named.
  return {notes_.PathsOf(done.changed), done.error};
}

LinkedPaths NoteEdits::RetargetLinksTo(const std::string& rel, const std::string& new_path) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return {};
  RewrittenLinks done = cx_.engine->links().RetargetLinksTo(new_path, *note);
  return {notes_.PathsOf(done.changed), done.error};
}

base::Result<bool> NoteEdits::RepointLinks(const std::string& source, const std::string& target,
                                           const std::string& from, const std::string& to) {
  // The source is looked up first, so when both paths are unknown the error names the source.
  auto from_note = cx_.index.IDForPath(source);
  if (!from_note) return base::Error::WrapText(source + ": " + ErrNoDocument.Text(), ErrNoDocument);
  auto to_note = cx_.index.IDForPath(target);
  if (!to_note) return base::Error::WrapText(target + ": " + ErrNoDocument.Text(), ErrNoDocument);
  return cx_.engine->links().RepointLinks(from, to, *from_note, *to_note);
}

base::Result<void> NoteEdits::SetNoteBody(const std::string& rel, std::string_view body) {
  return cx_.engine->edits().SetNoteBody(rel, body);
}

base::Result<void> NoteEdits::CreateNote(const std::string& rel, std::string_view body) {
  return cx_.engine->CreateNoteWithHead(rel, "", body);
}

base::Result<void> NoteEdits::CreateNoteWithHead(const std::string& rel, std::string_view head,
                                                 std::string_view body, OnTaken taken) {
  return cx_.engine->CreateNoteWithHead(rel, head, body, taken);
}

base::Result<void> NoteEdits::MoveSubtree(const std::string& from, const std::string& to,
                                          const std::function<base::Result<void>()>& move) {
  // A failed move returns here and leaves the folder registry alone. An error from the next step,
  // however, comes after the files have moved.
  TAVRY_RETURN_IF_ERROR(cx_.engine->moves().MoveSubtree(from, to, move));
  return folders_.FolderFollowsMove(from, to);
}

base::Result<void> NoteEdits::MoveKeepingLinks(const std::string& from, const std::string& to,
                                               const std::function<base::Result<void>()>& move) {
  // Failures are gathered instead of returned at once, because trouble with the links must not
  // stop the move itself.
  base::ErrorList failures;
  if (!from.empty() && !to.empty() && from != to) {
    std::vector<std::pair<std::string, vsync::NoteID>> moves;
    for (const vsync::NoteID& note : cx_.index.IDs()) {
      auto rel = cx_.index.PathForID(note);
      // Takes the note at `from` itself and those below it. With `from` "Work", "Work/a.md" has
      // '/' at index 4 and counts, while "Workshop/b.md" has 's' there and does not. The equality
      // test comes first, so the index is reached only for a longer path.
      if (!rel || !(*rel == from || (rel->starts_with(from) && (*rel)[from.size()] == '/'))) {
        continue;
      }
      // Moving "Work" to "Old/Work" keeps the rest "/a.md" and gives "Old/Work/a.md"; for an exact
      // match the rest is empty and the new path is `to`.
      moves.emplace_back(to + rel->substr(from.size()), note);
    }
    RewrittenLinks done = cx_.engine->links().RetargetLinksToAll(moves);
    if (!done.error.ok()) failures.Add("links to the moved notes", done.error.error());
  }
  // Runs even when the links were skipped or failed, and the folders follow only a move that
  // succeeded.
  if (auto moved = cx_.engine->moves().MoveSubtree(from, to, move); !moved.ok()) {
    failures.Add(moved.error());
  } else if (auto followed = folders_.FolderFollowsMove(from, to); !followed.ok()) {
    failures.Add(followed.error());
  }
  // An error here does not mean that nothing moved: the links or the folder registry alone may
  // have failed.
  return failures.Joined();
}

void NoteEdits::SetCopyReadOnly(bool read_only, bool may_comment) {
  // A read-only copy overrides both arguments: asked for false and true, it still ends up
  // read-only and without comments. On other copies the two are independent, so true and true
  // locks the edits but lets comments through.
  const bool can_sign = !cx_.ReadOnlyCopy();
  cx_.engine->SetReadOnly(read_only || !can_sign);
  cx_.engine->SetMayComment(may_comment && can_sign);
}

void NoteEdits::SetNoteMovedHandler(
    std::function<void(const vsync::NoteID&, const std::string&, const std::string&)> handler) {
  cx_.engine->moves().SetOnMoved(std::move(handler));
}

}  // namespace tavry::reconcile
