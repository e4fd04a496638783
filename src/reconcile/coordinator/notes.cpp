// The coordinator's operations on single notes by path: link rewriting, history, bodies, moves,
// and the hooks and answers of missing files; with the timers that commit removals and
// follow heading renames once things have gone quiet.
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
namespace {

// Changes that record where a note is or what it carries rather than what it says.
bool IsBookkeeping(std::string_view summary) {
  // The whole summary has to match: "path" is bookkeeping, "path changed" is not.
  for (std::string_view kind : {"head", "path", "assets", "delete", "comment", "restore"}) {
    if (summary == kind) return true;
  }
  return false;
}

}  // namespace

// A path without a note gives an empty result and no error. The changed notes come back along with
// the error, so a rewrite that failed partway still reports what it changed.
LinkedPaths Coordinator::RewriteLinksTo(const std::string& rel, const std::string& new_name) {
  auto note = cx_->index.IDForPath(rel);
  if (!note) return {};
  RewrittenLinks done = cx_->engine->links().RewriteLinksTo(new_name, *note);
  return {notes_->PathsOf(done.changed), done.error};
}

LinkedPaths Coordinator::RetargetLinksTo(const std::string& rel, const std::string& new_path) {
  auto note = cx_->index.IDForPath(rel);
  if (!note) return {};
  RewrittenLinks done = cx_->engine->links().RetargetLinksTo(new_path, *note);
  return {notes_->PathsOf(done.changed), done.error};
}

// Unlike the two rewrites above, a path without a note is an error here, and both paths are looked
// up before any link is touched.
base::Result<bool> Coordinator::RepointLinks(const std::string& source, const std::string& target,
                                             const std::string& from, const std::string& to) {
  auto from_note = cx_->index.IDForPath(source);
  if (!from_note) return base::Error::WrapText(source + ": " + ErrNoDocument.Text(), ErrNoDocument);
  auto to_note = cx_->index.IDForPath(target);
  if (!to_note) return base::Error::WrapText(target + ": " + ErrNoDocument.Text(), ErrNoDocument);
  return cx_->engine->links().RepointLinks(from, to, *from_note, *to_note);
}

base::Result<std::vector<vsync::Version>> Coordinator::History(const std::string& rel) {
  auto note = cx_->index.IDForPath(rel);
  if (!note) return std::vector<vsync::Version>{};
  return HistoryByID(*note);
}

base::Result<std::vector<vsync::Version>> Coordinator::HistoryByID(const vsync::NoteID& note) {
  cx_->engine->Checkpoint(note);
  // A failed fetch is only logged: the versions that can be rebuilt from what is here are still
  // listed, so history works without the node but may be shorter.
  if (auto fetched = FetchHistory(note); !fetched.ok()) {
    base::Logf("[sync] fetching the history of {}: {}", vsync::ShortHex(note),
               fetched.error().Text());
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::Version> versions,
                         cx_->docs->ReconstructibleVersions(note));
  // Versions summarised "path", "edit" and "comment" leave just "edit". This hides them from the
  // list only; BodyAtVersionByID doesn't filter by summary.
  std::erase_if(versions, [](const vsync::Version& v) { return IsBookkeeping(v.summary); });
  return versions;
}

// A path without a note gives an empty string, not an error, so an empty answer doesn't show that
// the note exists. PropsAtVersion treats the same case as an error.
base::Result<std::string> Coordinator::BodyAtVersion(const std::string& rel,
                                                     const vsync::Hash32& version) {
  auto note = cx_->index.IDForPath(rel);
  if (!note) return std::string();
  return BodyAtVersionByID(*note, version);
}

base::Result<std::string> Coordinator::BodyAtVersionByID(const vsync::NoteID& note,
                                                         const vsync::Hash32& version) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, DocAtVersion(note, version));
  // Returns the file's text as it is, a whiteboard's included; WordsAtVersion is the one that
  // turns a board into its words.
  return notedoc::FileText(doc);
}

base::Result<void> Coordinator::SetNoteBody(const std::string& rel, std::string_view body) {
  return cx_->engine->edits().SetNoteBody(rel, body);
}

base::Result<void> Coordinator::CreateNote(const std::string& rel, std::string_view body) {
  return cx_->engine->CreateNoteWithHead(rel, "", body);
}

base::Result<void> Coordinator::CreateNoteWithHead(const std::string& rel, std::string_view head,
                                                   std::string_view body) {
  return cx_->engine->CreateNoteWithHead(rel, head, body);
}

base::Result<void> Coordinator::MoveSubtree(const std::string& from, const std::string& to,
                                            const std::function<base::Result<void>()>& move) {
  // A failed move returns here and leaves the registry on the old path. If the registry step fails
  // instead, the error comes back although the move itself is done.
  TAVRY_RETURN_IF_ERROR(cx_->engine->moves().MoveSubtree(from, to, move));
  return FolderFollowsMove(from, to);
}

base::Result<void> Coordinator::FolderFollowsMove(const std::string& from, const std::string& to) {
  // The engine moved the folders in memory only; the registry document must say so too, or the
  // next reading of it would put the notes back under the old path. Nothing for a note moved.
  if (cx_->folders.RegisteredUnder(to).empty()) return base::Ok();
  // Reached only when folders are registered under the new path, where the engine's move has
  // already put them in memory.
  return cx_->registry->MovedInRegistry(from, to);
}

// Points the links at the new paths first, while the index still knows the old ones, and then
// moves. A failure with the links doesn't stop the move; the errors of both steps are returned
// together.
base::Result<void> Coordinator::MoveKeepingLinks(const std::string& from, const std::string& to,
                                                 const std::function<base::Result<void>()>& move) {
  base::ErrorList failures;
  // With an empty or unchanged path there is nothing to retarget, but the move below is still run.
  if (!from.empty() && !to.empty() && from != to) {
    std::vector<std::pair<std::string, vsync::NoteID>> moves;
    for (const vsync::NoteID& note : cx_->index.IDs()) {
      auto rel = cx_->index.PathForID(note);
      // The slash check keeps the match to whole folder names: with `from` "Work", "Work/Notes.md"
      // matches and "Workshop/a.md" doesn't, its character at index 4 being "s". The equality
      // covers a single note moved by its own path.
      if (!rel || !(*rel == from || (rel->starts_with(from) && (*rel)[from.size()] == '/'))) {
        continue;
      }
      // Swaps the prefix: from "Work" to "Archive", substr(4) of "Work/Notes.md" is "/Notes.md",
      // giving "Archive/Notes.md". For a single note the rest is empty and the new path is `to`
      // itself.
      moves.emplace_back(to + rel->substr(from.size()), note);
    }
    RewrittenLinks done = cx_->engine->links().RetargetLinksToAll(moves);
    if (!done.error.ok()) failures.Add("links to the moved notes", done.error.error());
  }
  if (auto moved = cx_->engine->moves().MoveSubtree(from, to, move); !moved.ok()) {
    // The registry follows only a move that succeeded; otherwise it would name a place where the
    // notes aren't.
    failures.Add(moved.error());
  } else if (auto followed = FolderFollowsMove(from, to); !followed.ok()) {
    failures.Add(followed.error());
  }
  return failures.Joined();
}

void Coordinator::SetNoteMovedHandler(
    std::function<void(const vsync::NoteID&, const std::string&, const std::string&)> handler) {
  cx_->engine->moves().SetOnMoved(std::move(handler));
}

// Each call restarts the wait, so a burst of removals is committed once, after removal_commit_ has
// passed without another call. The timer's callback only hands the commit to Background, which
// keeps the work out of the callback.
void Coordinator::ArmRemovals() {
  cx_->timers.Disarm(removal_timer_);
  cx_->timers.Arm(removal_timer_, removal_commit_, [this] {
    cx_->timers.Disarm(removal_timer_);
    Background([this] { CommitRemovalsNow(); });
  });
}

void Coordinator::CommitRemovalsNow() {
  if (auto committed = cx_->engine->removals().CommitRemovals(); !committed.ok()) {
    base::Logf("[sync] committing the removed notes: {}", committed.error().Text());
  }
  // Runs even when the commit failed, and after it, so the folders are looked at once the removed
  // notes have been dealt with.
  folders().TrashVanishedFolders();
}

// Restarts the wait in the same way, so headings are followed only after heading_quiet_ has passed
// without another call.
void Coordinator::ScheduleHeadingRenames() {
  cx_->timers.Disarm(heading_timer_);
  cx_->timers.Arm(heading_timer_, heading_quiet_, [this] {
    cx_->timers.Disarm(heading_timer_);
    Background([this] { FollowHeadingRenames(); });
  });
}

void Coordinator::FollowHeadingRenames() {
  // The flush gets the same quiet time as the timer.
  FlushedHeadings done = cx_->engine->FlushHeadingRenames(heading_quiet_);
  if (!done.error.ok()) {
    base::Logf("reconcile: following a heading rename: {}", done.error.error().Text());
  }
  // Arms the timer again when the flush reports more to do, even after an error; without this the
  // rest would wait for some later call to ScheduleHeadingRenames.
  if (done.more) ScheduleHeadingRenames();
}

}  // namespace tavry::reconcile
