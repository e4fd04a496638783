// EngineState::Removals: vanished note files staged under the digest of their last bytes, committed
// a moment later as trashed notes or held back when too many went at once, and the user's answer to
// the held ones.
#include "reconcile/engine/removals/note_removals.h"

#include <algorithm>

#include "base/beneath_fs.h"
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

void NoteRemovals::StageRemovalLocked(const std::string& rel,
                                      std::optional<vsync::NoteID> displaced) {
  const vsync::Hash32 key = engine_.SeenHashLocked(rel).value_or(UnknownDigest(rel));
  st_.pending_removal.insert_or_assign(key, EngineState::Removal{rel, displaced});
}

base::Result<void> NoteRemovals::RemoveAll(const std::vector<std::string>& rels) {
  if (st_.read_only) return ErrReadOnly;
  if (!st_.plain_files) return base::Ok();
  base::MutexLock guard(mu());
  for (const std::string& rel : rels) {
    engine_.absorbing().ClearPartialLocked(rel);
    if (st_.own_removals.contains(rel)) continue;
    if (!st_.deps.index->IDForPath(rel) && !engine_.SeenHashLocked(rel))
      continue;                                                 // no note's file
    if (base::LstatBeneath(st_.deps.root, rel).ok()) continue;  // back again: its event absorbs it
    StageRemovalLocked(rel, std::nullopt);
  }
  return base::Ok();
}

void NoteRemovals::ExpectOwnRemovals(const std::vector<std::string>& rels) {
  base::MutexLock guard(mu());
  st_.own_removals.insert(rels.begin(), rels.end());
}

void NoteRemovals::ForgetOwnRemovals(const std::vector<std::string>& rels) {
  base::MutexLock guard(mu());
  for (const std::string& rel : rels) st_.own_removals.erase(rel);
}

void NoteRemovals::SetOnRemovalsHeld(std::function<void(size_t)> hook) {
  base::MutexLock guard(mu());
  st_.on_removals_held = std::move(hook);
}

base::Result<void> NoteRemovals::CommitRemovals() {
  std::function<void(size_t)> hook;
  size_t n = 0, held = 0;
  {
    base::MutexLock guard(mu());
    n = st_.pending_removal.size();
    if (n == 0) return base::Ok();
    if (st_.read_only) {
      // Nothing here may be trashed from this device: the notes stay, and so do their files.
      base::ErrorList failures;
      for (const auto& [key, removal] : st_.pending_removal) {
        if (auto back = WriteBackLocked(removal); !back.ok())
          failures.Add(removal.path, back.error());
      }
      st_.pending_removal.clear();
      return failures.Joined();
    }
    if (!HoldsBack(n, st_.deps.index->Len())) {
      while (!st_.pending_removal.empty()) {
        auto it = st_.pending_removal.begin();
        TAVRY_RETURN_IF_ERROR(TrashRemovalLocked(it->second));
        st_.pending_removal.erase(it);
      }
      return base::Ok();
    }
    for (auto& [key, removal] : st_.pending_removal)
      st_.held_removals.insert_or_assign(key, removal);
    st_.pending_removal.clear();
    held = st_.held_removals.size();
    hook = st_.on_removals_held;
  }
  base::Logf("[sync] {} note files are missing at once; holding them instead of trashing the notes",
             n);
  if (hook) hook(held);
  return base::Ok();
}

base::Result<void> NoteRemovals::TrashRemovalLocked(const EngineState::Removal& removal) {
  if (removal.displaced) {
    if (st_.deps.index->PathForID(*removal.displaced)) return base::Ok();  // placed again since
    return TombstoneIDLocked(removal.path, *removal.displaced);
  }
  // A file deleted and then written again (some editors save so) is an edit, not a removal.
  if (base::LstatBeneath(st_.deps.root, removal.path).ok()) return base::Ok();
  return TombstoneLocked(removal.path);
}

base::Result<void> NoteRemovals::WriteBackLocked(const EngineState::Removal& removal) {
  if (removal.displaced) {
    const vsync::NoteID note = *removal.displaced;
    if (st_.deps.index->PathForID(note)) return base::Ok();
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
    return PlaceAndWriteLocked(FreePathLocked(removal.path), *doc, note);
  }
  auto note = st_.deps.index->IDForPath(removal.path);
  if (!note) return base::Ok();
  return engine_.writing().MaterializeDocLocked(removal.path, *note);
}

void NoteRemovals::DropReturnedLocked() {
  for (auto it = st_.held_removals.begin(); it != st_.held_removals.end();) {
    const EngineState::Removal& removal = it->second;
    bool gone;
    if (removal.displaced) {
      gone = st_.deps.index->PathForID(*removal.displaced).has_value();
    } else {
      gone = !st_.deps.index->IDForPath(removal.path) ||
             base::LstatBeneath(st_.deps.root, removal.path).ok();
    }
    it = gone ? st_.held_removals.erase(it) : std::next(it);
  }
}

std::vector<std::string> NoteRemovals::HeldRemovals() {
  base::MutexLock guard(mu());
  DropReturnedLocked();
  std::vector<std::string> paths;
  paths.reserve(st_.held_removals.size());
  for (const auto& [key, removal] : st_.held_removals) paths.push_back(removal.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

ResolvedRemovals NoteRemovals::ResolveHeldRemovals(bool trash) {
  if (st_.read_only) return {0, ErrReadOnly};
  base::MutexLock guard(mu());
  DropReturnedLocked();
  ResolvedRemovals out;
  base::ErrorList failures;
  for (auto it = st_.held_removals.begin(); it != st_.held_removals.end();) {
    auto done = trash ? TrashRemovalLocked(it->second) : WriteBackLocked(it->second);
    if (!done.ok()) {
      failures.Add(it->second.path, done.error());
      ++it;
      continue;
    }
    ++out.count;
    it = st_.held_removals.erase(it);
  }
  out.failures = failures.Joined();
  return out;
}

void NoteRemovals::DropRemovalsOfLocked(const std::string& rel) {
  for (EngineState::Removals* table : {&st_.pending_removal, &st_.held_removals}) {
    std::erase_if(*table, [&](const auto& entry) { return entry.second.path == rel; });
  }
}

base::Result<void> NoteRemovals::TombstoneNote(const std::string& rel) {
  base::MutexLock guard(mu());
  DropRemovalsOfLocked(rel);
  return TombstoneLocked(rel);
}

base::Result<void> NoteRemovals::TombstoneID(const std::string& rel, const vsync::NoteID& note) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  return TombstoneIDLocked(rel, note);
}

base::Result<void> NoteRemovals::TombstoneLocked(const std::string& rel) {
  auto note = st_.deps.index->IDForPath(rel);
  if (!note) return base::Ok();
  return TombstoneIDLocked(rel, *note);
}

base::Result<void> NoteRemovals::TombstoneIDLocked(const std::string& rel,
                                                   const vsync::NoteID& note) {
  // A note another note's file was moved onto has lost the path: what is there now is not its.
  const bool holds_path = st_.deps.index->IDForPath(rel) == note;
  if (holds_path) {
    TAVRY_RETURN_IF_ERROR(engine_.absorbing().TakeInNowLocked(rel, note));
  } else {
    engine_.absorbing().ClearDirtyLocked(note);
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  TAVRY_ASSIGN_OR_RETURN(const int64_t at, engine_.CommitDeletionLocked(*doc, before, note));
  st_.grave->Set(TrashedNote{note, rel, TitleOf(*doc), at});
  st_.deps.index->Remove(note);
  st_.graph->Remove(note);
  if (st_.deps.tasks != nullptr) st_.deps.tasks->Remove(note);
  st_.heading_edits.erase(note);
  if (holds_path) engine_.writing().ForgetPathLocked(rel);
  engine_.NotifyChange(rel, note);
  if (engine_.on_structural) engine_.on_structural("note.remove", rel, "");
  return base::Ok();
}

}  // namespace tavry::reconcile
