// Removals: vanished note files staged under the digest of their last bytes, committed a moment
// later as trashed notes or held back when too many went at once, and the user's answer to the
// held ones.
#include <algorithm>

#include "base/clock.h"
#include "base/error_list.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/sha256.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {
namespace {

// Whether n vanished notes of a vault of `total` are too many to trash without asking: more than
// 20, or 5 or more that make at least a quarter of the vault.
bool HoldsBack(size_t n, size_t total) { return n > 20 || (n >= 5 && 4 * n >= total); }

// The key of a vanished file whose last bytes are unknown, so that it is staged and counted like
// the others. It never equals a note file's digest: the bytes it is the digest of hold a NUL,
// which a note's text never does.
vsync::Hash32 UnknownDigest(const std::string& rel) {
  const std::string tag = std::string("\0vanished\0", 10) + rel;
  return base::Sha256Of(base::Bytes(tag));
}

}  // namespace

void Engine::StageRemovalLocked(const std::string& rel, std::optional<vsync::NoteID> displaced) {
  const vsync::Hash32 key = SeenHashLocked(rel).value_or(UnknownDigest(rel));
  pending_removal_.insert_or_assign(key, Removal{rel, displaced});
}

base::Result<void> Engine::RemoveAll(const std::vector<std::string>& rels) {
  if (read_only_) return ErrReadOnly;
  if (!plain_files_) return base::Ok();
  std::lock_guard guard(mu_);
  for (const std::string& rel : rels) {
    ClearPartialLocked(rel);
    if (own_removals_.contains(rel)) continue;
    if (!deps_.index->IDForPath(rel) && !SeenHashLocked(rel)) continue;  // no note's file
    if (base::Lstat(deps_.root + "/" + rel).ok()) continue;  // back again: its event absorbs it
    StageRemovalLocked(rel, std::nullopt);
  }
  return base::Ok();
}

void Engine::ExpectOwnRemovals(const std::vector<std::string>& rels) {
  std::lock_guard guard(mu_);
  own_removals_.insert(rels.begin(), rels.end());
}

void Engine::ForgetOwnRemovals(const std::vector<std::string>& rels) {
  std::lock_guard guard(mu_);
  for (const std::string& rel : rels) own_removals_.erase(rel);
}

void Engine::SetOnRemovalsHeld(std::function<void(size_t)> hook) {
  std::lock_guard guard(mu_);
  on_removals_held_ = std::move(hook);
}

base::Result<void> Engine::CommitRemovals() {
  std::function<void(size_t)> hook;
  size_t n = 0, held = 0;
  {
    std::lock_guard guard(mu_);
    n = pending_removal_.size();
    if (n == 0) return base::Ok();
    if (read_only_) {
      // Nothing here may be trashed from this device: the notes stay, and so do their files.
      base::ErrorList failures;
      for (const auto& [key, removal] : pending_removal_) {
        if (auto back = WriteBackLocked(removal); !back.ok())
          failures.Add(removal.path, back.error());
      }
      pending_removal_.clear();
      return failures.Joined();
    }
    if (!HoldsBack(n, deps_.index->Len())) {
      while (!pending_removal_.empty()) {
        auto it = pending_removal_.begin();
        TAVRY_RETURN_IF_ERROR(TrashRemovalLocked(it->second));
        pending_removal_.erase(it);
      }
      return base::Ok();
    }
    for (auto& [key, removal] : pending_removal_) held_removals_.insert_or_assign(key, removal);
    pending_removal_.clear();
    held = held_removals_.size();
    hook = on_removals_held_;
  }
  base::Logf("[sync] {} note files are missing at once; holding them instead of trashing the notes",
             n);
  if (hook) hook(held);
  return base::Ok();
}

base::Result<void> Engine::TrashRemovalLocked(const Removal& removal) {
  if (removal.displaced) {
    if (deps_.index->PathForID(*removal.displaced)) return base::Ok();  // placed again since
    return TombstoneIDLocked(removal.path, *removal.displaced);
  }
  // A file deleted and then written again (some editors save so) is an edit, not a removal.
  if (base::Lstat(deps_.root + "/" + removal.path).ok()) return base::Ok();
  return TombstoneLocked(removal.path);
}

base::Result<void> Engine::WriteBackLocked(const Removal& removal) {
  if (removal.displaced) {
    const vsync::NoteID note = *removal.displaced;
    if (deps_.index->PathForID(note)) return base::Ok();
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, LoadLocked(note));
    return PlaceAndWriteLocked(FreePathLocked(removal.path), *doc, note);
  }
  auto note = deps_.index->IDForPath(removal.path);
  if (!note) return base::Ok();
  return MaterializeDocLocked(removal.path, *note);
}

void Engine::DropReturnedLocked() {
  for (auto it = held_removals_.begin(); it != held_removals_.end();) {
    const Removal& removal = it->second;
    bool gone;
    if (removal.displaced) {
      gone = deps_.index->PathForID(*removal.displaced).has_value();
    } else {
      gone = !deps_.index->IDForPath(removal.path) ||
             base::Lstat(deps_.root + "/" + removal.path).ok();
    }
    it = gone ? held_removals_.erase(it) : std::next(it);
  }
}

std::vector<std::string> Engine::HeldRemovals() {
  std::lock_guard guard(mu_);
  DropReturnedLocked();
  std::vector<std::string> paths;
  paths.reserve(held_removals_.size());
  for (const auto& [key, removal] : held_removals_) paths.push_back(removal.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

ResolvedRemovals Engine::ResolveHeldRemovals(bool trash) {
  if (read_only_) return {0, ErrReadOnly};
  std::lock_guard guard(mu_);
  DropReturnedLocked();
  ResolvedRemovals out;
  base::ErrorList failures;
  for (auto it = held_removals_.begin(); it != held_removals_.end();) {
    auto done = trash ? TrashRemovalLocked(it->second) : WriteBackLocked(it->second);
    if (!done.ok()) {
      failures.Add(it->second.path, done.error());
      ++it;
      continue;
    }
    ++out.count;
    it = held_removals_.erase(it);
  }
  out.failures = failures.Joined();
  return out;
}

void Engine::DropRemovalsOfLocked(const std::string& rel) {
  for (Removals* table : {&pending_removal_, &held_removals_}) {
    std::erase_if(*table, [&](const auto& entry) { return entry.second.path == rel; });
  }
}

base::Result<void> Engine::TombstoneNote(const std::string& rel) {
  std::lock_guard guard(mu_);
  DropRemovalsOfLocked(rel);
  return TombstoneLocked(rel);
}

base::Result<void> Engine::TombstoneID(const std::string& rel, const vsync::NoteID& note) {
  if (read_only_) return ErrReadOnly;
  std::lock_guard guard(mu_);
  return TombstoneIDLocked(rel, note);
}

base::Result<void> Engine::TombstoneLocked(const std::string& rel) {
  auto note = deps_.index->IDForPath(rel);
  if (!note) return base::Ok();
  return TombstoneIDLocked(rel, *note);
}

base::Result<void> Engine::TombstoneIDLocked(const std::string& rel, const vsync::NoteID& note) {
  // A note another note's file was moved onto has lost the path: what is there now is not its.
  const bool holds_path = deps_.index->IDForPath(rel) == note;
  if (holds_path) {
    TAVRY_RETURN_IF_ERROR(TakeInNowLocked(rel, note));
  } else {
    ClearDirtyLocked(note);
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, LoadLocked(note));
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  TAVRY_ASSIGN_OR_RETURN(const int64_t at, CommitDeletionLocked(*doc, before, note));
  grave_->Set(TrashedNote{note, rel, TitleOf(*doc), at});
  deps_.index->Remove(note);
  graph_->Remove(note);
  if (deps_.tasks != nullptr) deps_.tasks->Remove(note);
  heading_edits_.erase(note);
  if (holds_path) ForgetPathLocked(rel);
  NotifyChange(rel, note);
  if (on_structural) on_structural("note.remove", rel, "");
  return base::Ok();
}

}  // namespace tavry::reconcile
