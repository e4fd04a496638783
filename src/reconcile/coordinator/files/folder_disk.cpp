// Folders changed on disk outside the program, while the vault is open (directory events settled
// after a quiet time) and while it was closed (folders found without their directory at open). A
// move is recognised by the notes: the files in the directory a folder went to claim the ids of
// the notes it held.
#include <sys/stat.h>

#include <algorithm>

#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/folders/disk_walk.h"
#include "reconcile/plain_files_choice.h"

namespace tavry::reconcile {

// Keys are what follows the folder in the path, leading slash included: under "a/b", the note
// "a/b/c/n.md" has the key "/c/n.md". Appending a key to another folder's path gives the place the
// note would have there.
std::map<std::string, vsync::NoteID> FolderTree::NotesUnderFolder(const std::string& folder) {
  std::map<std::string, vsync::NoteID> notes;
  for (const vsync::NoteID& note : cx_.index.IDs()) {
    auto rel = cx_.index.PathForID(note);
    if (rel && rel->size() > folder.size() && IsAtOrUnder(*rel, folder)) {
      notes.emplace(rel->substr(folder.size()), note);
    }
  }
  return notes;
}

// The id that the file at `rel` states for itself, whatever the index says. Anything but a regular
// file, links included, claims nothing, and the size is checked before the read so that an
// oversized file is not loaded.
std::optional<vsync::NoteID> FolderTree::ClaimedIDAt(const std::string& rel) const {
  auto st = base::LstatBeneath(cx_.root, rel);
  if (!st.ok() || !S_ISREG(st->st_mode) || st->st_size > kMaxNoteFileBytes) return std::nullopt;
  auto bytes = base::ReadFileBeneath(cx_.root, rel);
  if (!bytes.ok()) return std::nullopt;
  return HeadFromFile(rel, *bytes).id;
}

bool FolderTree::NoteDirEvent(const std::string& path, bool removed) {
  if (path.empty() || notefile::IsNote(path) || !cx_.engine->PlainFiles()) return false;
  const bool registered = cx_.folders.LiveFolderAt(path).has_value();
  const bool exists = IsDir(cx_.root, path);
  // Only events that disagree with the registry count: a removal needs a registered folder whose
  // directory is really gone, an appearance needs an existing directory that is not registered.
  if (removed ? (!registered || exists) : (registered || !exists)) return false;
  // Noted now because the index may no longer list the notes when the events settle;
  // SettleFolderEvents uses it to tell such a folder from one that was empty.
  const bool held_notes = removed && !NotesUnderFolder(path).empty();
  {
    base::MutexLock guard(dir_events_.mu);
    (removed ? dir_events_.vanished : dir_events_.appeared).insert(path);
    if (held_notes) dir_events_.vanished_with_notes.insert(path);
  }
  // Each event restarts the wait, so a burst of renames settles together and both halves of a move
  // are seen in one pass.
  cx_.timers.Disarm(dir_timer_);
  cx_.timers.Arm(dir_timer_, dir_quiet_, [this] {
    cx_.timers.Disarm(dir_timer_);
    cx_.handlers.Start([this] { SettleFolderEvents(); });
  });
  return true;
}

void FolderTree::SettleFolderEvents() {
  std::set<std::string> vanished, appeared, with_notes;
  {
    // The sets are taken by swap, so the lock is not held during the disk work below, and events
    // arriving meanwhile collect for the next pass.
    base::MutexLock guard(dir_events_.mu);
    vanished.swap(dir_events_.vanished);
    appeared.swap(dir_events_.appeared);
    with_notes.swap(dir_events_.vanished_with_notes);
  }
  if (vanished.empty() || cx_.folders.IsUnread()) return;
  const bool single = vanished.size() == 1 && appeared.size() == 1;
  for (const std::string& gone : vanished) {
    // Checked again, since things may have changed during the wait. The set is sorted, so "a"
    // comes before "a/b", and a move of "a" may already have taken "a/b" along.
    if (!cx_.folders.LiveFolderAt(gone) || IsDir(cx_.root, gone)) continue;
    std::vector<std::string> candidates;
    for (const std::string& c : appeared) {
      if (IsDir(cx_.root, c)) candidates.push_back(c);
    }
    const std::string target = MatchMovedFolder(gone, candidates, single);
    if (!target.empty()) {
      appeared.erase(target);  // one directory is the new place of one folder only
      if (auto moved = FolderMovedOnDisk(gone, target); !moved.ok()) {
        base::Logf("[sync] recording {}'s move to {}: {}", gone, target, moved.error().Text());
      }
      continue;
    }
    // A folder that held no notes and matched no new directory is left registered here.
    if (with_notes.count(gone) != 0 || !NotesUnderFolder(gone).empty()) FolderGoneFromDisk(gone);
  }
}

// Picks the candidate where the most notes sit at their old relative paths with their old ids. If
// "a" held "/x.md" and "/y.md", and "b/x.md" claims the first note's id, "b" counts 1. Returns ""
// for no match.
std::string FolderTree::MatchMovedFolder(const std::string& gone,
                                         const std::vector<std::string>& candidates, bool single) {
  const std::map<std::string, vsync::NoteID> notes = NotesUnderFolder(gone);
  std::string best;
  size_t best_count = 0;
  for (const std::string& c : candidates) {
    if (IsAtOrUnder(c, gone)) continue;
    size_t count = 0;
    for (const auto& [rest, note] : notes) {
      if (ClaimedIDAt(c + rest) == note) ++count;
    }
    // Strictly greater, so a candidate with no matching note is not chosen and the first of equal
    // counts stands.
    if (count > best_count) {
      best = c;
      best_count = count;
    }
  }
  if (best_count > 0) return best;
  // A folder without notes matches by its shape: its subfolders are the new directory's.
  if (!notes.empty() || !single || candidates.size() != 1) return "";
  const std::string& c = candidates[0];
  // The folder held no notes, so a directory containing note files cannot be it.
  if (IsAtOrUnder(c, gone) || !IsDir(cx_.root, c) || !NoteFilesIn(cx_.root + "/" + c).empty()) {
    return "";
  }
  std::set<std::string> subfolders, subdirs;
  for (const std::string& path : cx_.folders.Paths()) {
    if (path.size() > gone.size() && IsAtOrUnder(path, gone)) {
      subfolders.insert(path.substr(gone.size()));
    }
  }
  (void)base::WalkTree(
      cx_.root + "/" + c,
      [&subdirs](const std::string& rel, const struct stat& st) {
        // Dot directories are neither compared nor entered.
        if (!S_ISDIR(st.st_mode) || base::BasePath(rel)[0] == '.') return false;
        // The slash gives the same form as the registry's remainders above, such as "/sub".
        subdirs.insert("/" + rel);
        return true;
      },
      base::WalkErrors::kSkip);
  // Two empty sets are equal too, so an empty folder matches a lone new directory that is empty as
  // well.
  return subfolders == subdirs ? c : "";
}

// Records a move whose files are already in place. The notes are collected first, because once the
// move is recorded the index no longer lists them under `from`. A link rewrite that fails is
// logged and does not undo the move.
base::Result<void> FolderTree::FolderMovedOnDisk(const std::string& from, const std::string& to) {
  const std::map<std::string, vsync::NoteID> notes = NotesUnderFolder(from);
  // The files are where they went already: only the engine, the index and the registry move.
  TAVRY_RETURN_IF_ERROR(cx_.engine->moves().MoveSubtree(from, to, [] { return base::Ok(); }));
  TAVRY_RETURN_IF_ERROR(FolderFollowsMove(from, to));
  for (const auto& [rest, note] : notes) {
    const std::string rel = to + rest;
    if (LinkedPaths done = vault_.edits().RetargetLinksTo(rel, rel); !done.error.ok()) {
      base::Logf("[sync] rewriting the links to {} after its folder moved: {}", rel,
                 done.error.error().Text());
    }
  }
  base::Logf("[sync] {} was moved to {} outside the app; recorded as a move", from, to);
  return base::Ok();
}

// Stages the removal of the folder's notes and remembers the folder in `gone`. The folder itself
// is tombstoned later, by TrashVanishedFolders, once no note is left under it.
void FolderTree::FolderGoneFromDisk(const std::string& path) {
  std::vector<std::string> rels;
  for (const auto& [rest, note] : NotesUnderFolder(path)) rels.push_back(path + rest);
  if (auto staged = cx_.engine->removals().RemoveAll(rels); !staged.ok()) {
    base::Logf("[sync] staging the removals under {}: {}", path, staged.error().Text());
  }
  {
    base::MutexLock guard(dir_events_.mu);
    dir_events_.gone.insert(path);
  }
  vault_.ArmRemovals();
}

// Works through a copy of `gone`, locking only to copy or erase. A path is forgotten when its
// folder is tombstoned, is no longer registered, or has note files on disk again; otherwise it
// stays for the next call.
void FolderTree::TrashVanishedFolders() {
  std::vector<std::string> paths;
  {
    base::MutexLock guard(dir_events_.mu);
    paths.assign(dir_events_.gone.begin(), dir_events_.gone.end());
  }
  auto forget = [this](const std::string& path) {
    base::MutexLock guard(dir_events_.mu);
    dir_events_.gone.erase(path);
  };
  for (const std::string& path : paths) {
    const std::string dir = cx_.root + "/" + path;
    // A folder with a link on the way is gone from the vault, and nothing is walked through it.
    const bool there = IsDir(cx_.root, path);
    if (!cx_.folders.LiveFolderAt(path) || (there && !NoteFilesIn(dir).empty())) {
      forget(path);
      continue;
    }
    if (!NotesUnderFolder(path).empty()) continue;  // their removal is staged or held
    // What is left of the directory holds no note files.
    if (there) RemoveEmptyDirs(dir);
    if (auto trashed = cx_.registry->Trashed(path); !trashed.ok()) {
      base::Logf("[sync] tombstoning {}, whose directory went: {}", path, trashed.error().Text());
      continue;
    }
    forget(path);
  }
}

std::vector<std::string> FolderTree::MissingFolders() {
  std::vector<std::string> paths = cx_.folders.Paths();
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> missing;
  for (const std::string& path : paths) {
    if (!missing.empty() && IsAtOrUnder(path, missing.back())) continue;
    if (!IsDir(cx_.root, path)) missing.push_back(path);
  }
  return missing;
}

// Matches each missing folder to the directory where its notes' ids turned up, and returns the
// folders to be treated as deleted. The tree is walked once, and its claims serve all the missing
// folders.
std::vector<std::string> FolderTree::SettleFoldersMovedWhileClosed() {
  if (!cx_.engine->PlainFiles() || cx_.folders.IsUnread()) return {};
  const std::vector<std::string> missing = MissingFolders();
  if (missing.empty()) return {};
  std::map<vsync::NoteID, std::string> claims;  // claimed id -> the file claiming it
  (void)base::WalkTree(
      cx_.root,
      [&](const std::string& rel, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return !SkipVaultDir(rel);
        // Files the index already knows are passed over: only a file at a new path can be evidence
        // of a move.
        if (!S_ISREG(st.st_mode) || !notefile::IsNote(rel) || cx_.index.IDForPath(rel))
          return false;
        if (auto id = ClaimedIDAt(rel)) claims.emplace(*id, rel);
        return false;
      },
      base::WalkErrors::kSkip);
  std::vector<std::string> deleted;
  for (const std::string& gone : missing) {
    const std::map<std::string, vsync::NoteID> notes = NotesUnderFolder(gone);
    if (notes.empty()) continue;  // the folder pass makes its directory again
    std::map<std::string, int> votes;
    for (const auto& [rest, note] : notes) {
      auto claim = claims.find(note);
      // A file votes only if it kept its path within the folder: for the key "/x.md", a claim at
      // "new/a/x.md" votes for "new/a", while "new/a/z.md" gives no vote.
      if (claim == claims.end() || !claim->second.ends_with(rest)) continue;
      const std::string dir = claim->second.substr(0, claim->second.size() - rest.size());
      if (!dir.empty()) ++votes[dir];
    }
    std::string best;
    int most = 0;
    for (const auto& [dir, n] : votes) {  // byte order: the first of equal counts wins
      if (n > most) {
        best = dir;
        most = n;
      }
    }
    // A target that is already a registered folder is refused: notes put into an existing folder
    // do not make it the missing one.
    if (best.empty() || !IsDir(cx_.root, best) || cx_.folders.LiveFolderAt(best)) {
      deleted.push_back(gone);
      continue;
    }
    if (auto moved = FolderMovedOnDisk(gone, best); !moved.ok()) {
      base::Logf("[sync] recording {}'s move to {} while closed: {}", gone, best,
                 moved.error().Text());
      deleted.push_back(gone);
    }
  }
  return deleted;
}

void FolderTree::TrashFoldersDeletedWhileClosed(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  {
    base::MutexLock guard(dir_events_.mu);
    // Folders whose notes are still indexed after the call below remain in this set.
    dir_events_.gone.insert(paths.begin(), paths.end());
  }
  TrashVanishedFolders();
}

}  // namespace tavry::reconcile
