// Moves: a note's file that vanished and turned up elsewhere with the same bytes stays the same
// note, as does one moved onto another note's path; a move made by the program re-points the
// index before the files move, so the watcher's events of the move find nothing left to do.
#include "reconcile/engine/moves/note_moves.h"

#include <algorithm>

#include "base/beneath_fs.h"
#include "base/error_list.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/sha256.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/note_head.h"

namespace tavry::reconcile {
namespace {

// Whether `path` is `from` or lies under the folder `from` ("Plan2/x.md" is not under "Plan").
bool Under(std::string_view path, std::string_view from) {
  return path == from ||
         (path.size() > from.size() && path.starts_with(from) && path[from.size()] == '/');
}

}  // namespace

base::Result<void> NoteMoves::PlaceLocked(crdt::Doc& doc, const std::string& rel,
                                          const vsync::NoteID& note) {
  const std::vector<crdt::ChangeHash> before = doc.Heads();
  auto placed = notedoc::Place(doc, engine_.FolderOf(rel).first, rel);
  if (!placed.ok()) {
    engine_.EvictLocked(note);
    return placed.error();
  }
  if (*placed) TAVRY_RETURN_IF_ERROR(engine_.CommitLocked(doc, before, note));
  return base::Ok();
}

void NoteMoves::RecordPlaceLocked(const std::string& rel, const vsync::NoteID& note) {
  auto doc = engine_.LoadLocked(note);
  if (!doc.ok()) return;
  if (auto placed = PlaceLocked(**doc, rel, note); !placed.ok()) {
    base::Logf("[sync] recording {}'s new place: {}", rel, placed.error().Text());
    return;
  }
  engine_.ContentIsNowLocked(rel, **doc, note);
}

std::optional<vsync::NoteID> NoteMoves::MatchMoveLocked(const std::string& rel,
                                                        const EngineState::FileRead& file) {
  const vsync::Hash32 hash = base::Sha256Of(base::Bytes(file.bytes));
  std::optional<EngineState::Removal> removal;
  for (EngineState::Removals* table : {&st_.held_removals, &st_.pending_removal}) {
    if (auto it = table->find(hash); it != table->end()) {
      removal = it->second;  // the staged entry, read last, wins over a held one
      table->erase(it);
    }
  }
  if (!removal) return std::nullopt;
  std::optional<vsync::NoteID> note;
  if (removal->displaced) {
    if (!st_.deps.index->PathForID(*removal->displaced)) note = removal->displaced;
  } else {
    note = st_.deps.index->IDForPath(removal->path);
  }
  if (!note) return std::nullopt;
  const std::string& old = removal->path;
  if (auto displaced = st_.deps.index->Set(*note, rel))
    engine_.removals().StageRemovalLocked(rel, displaced);
  if (!removal->displaced) {
    st_.deps.expect->Rename(old, rel);
    st_.last_seen.erase(old);
  }
  st_.last_seen[rel] = hash;
  if (auto [entry, has] = st_.deps.expect->Get(rel); has && entry.hash == hash) {
    engine_.writing().RecordWrittenLocked(rel, file.bytes, file.mtime, entry.heads);
  }
  RecordPlaceLocked(rel, *note);
  if (engine_.on_structural) engine_.on_structural("note.move", rel, old);
  return note;
}

std::optional<vsync::NoteID> NoteMoves::MovedOntoLocked(const std::string& rel,
                                                        const EngineState::FileRead& file,
                                                        const vsync::NoteID& known) {
  const std::optional<vsync::NoteID> claimed = HeadFromFile(rel, file.bytes).id;
  if (!claimed || *claimed == known) return std::nullopt;
  const std::optional<std::string> old = st_.deps.index->PathForID(*claimed);
  // A copy of another note's file leaves that file in place: an edit of this note, not a move.
  if (!old || *old == rel || base::LstatBeneath(st_.deps.root, *old).ok()) return std::nullopt;
  // The overwritten note goes the way of a deleted file, staged under its last bytes here.
  engine_.removals().StageRemovalLocked(rel, known);
  engine_.absorbing().ClearDirtyLocked(known);
  st_.deps.index->Remove(known);
  engine_.writing().ForgetPathLocked(rel);
  if (auto moved = MatchMoveLocked(rel, file)) return moved;
  return engine_.absorbing().AdoptClaimedIDLocked(rel, file);
}

void NoteMoves::SetOnMoved(
    std::function<void(const vsync::NoteID&, const std::string&, const std::string&)> hook) {
  base::MutexLock guard(mu());
  st_.on_moved = std::move(hook);
}

std::vector<NoteMoves::Repathed> NoteMoves::StageSubtreeMoveLocked(const std::string& from,
                                                                   const std::string& to) {
  std::vector<Repathed> staged;
  for (const vsync::NoteID& id : st_.deps.index->IDs()) {
    auto path = st_.deps.index->PathForID(id);
    if (!path || !Under(*path, from)) continue;
    staged.push_back(Repathed{id, *path, to + path->substr(from.size())});
  }
  for (const Repathed& entry : staged) {
    if (auto displaced = st_.deps.index->Set(entry.id, entry.rel)) {
      engine_.removals().StageRemovalLocked(entry.rel, displaced);
    }
    st_.deps.expect->CopyTo(entry.old, entry.rel);
  }
  return staged;
}

void NoteMoves::UnstageSubtreeMoveLocked(const std::vector<Repathed>& staged) {
  for (const Repathed& entry : staged) {
    st_.deps.index->Set(entry.id, entry.old);
    engine_.writing().ForgetPathLocked(entry.rel);
  }
}

base::Result<void> NoteMoves::CommitSubtreeMoveLocked(const std::vector<Repathed>& staged,
                                                      const std::string& from) {
  base::ErrorList failures;
  for (const Repathed& entry : staged) {
    if (entry.old != from) continue;  // moved with its folder: folder id and name unchanged
    const std::string what = fmt::format("move {} to {}", entry.old, entry.rel);
    auto doc = engine_.LoadLocked(entry.id);
    if (!doc.ok()) {
      failures.Add(what, doc.error());
      continue;
    }
    if (auto placed = PlaceLocked(**doc, entry.rel, entry.id); !placed.ok()) {
      failures.Add(what, placed.error());
      continue;
    }
    engine_.ContentIsNowLocked(entry.rel, **doc, entry.id);
  }
  // Every moved file whose attachment links are relative to its folder follows the move, those
  // moved with a folder included: their documents stay as they are, but a path written for the
  // old depth would name nothing at the new one.
  for (const Repathed& entry : staged) RewriteMovedEmbedsLocked(entry);
  for (const Repathed& entry : staged) engine_.writing().ForgetPathLocked(entry.old);
  return failures.Joined();
}

void NoteMoves::RewriteMovedEmbedsLocked(const Repathed& entry) {
  if (!st_.plain_files || st_.deps.assets == nullptr) return;
  // The relative form of an attachment's path depends on the folder's depth alone.
  if (std::count(entry.old.begin(), entry.old.end(), '/') ==
      std::count(entry.rel.begin(), entry.rel.end(), '/')) {
    return;
  }
  // The file was in step with its document when the move began (the move takes in deferred edits
  // first), so a file without links needs no document loaded.
  auto bytes = base::ReadFileBeneath(st_.deps.root, entry.rel);
  if (!bytes.ok() || !MayHoldLinks(*bytes)) return;
  auto doc = engine_.LoadLocked(entry.id);
  if (!doc.ok()) return;
  auto text = notedoc::FileText(**doc);
  if (!text.ok() ||
      engine_.AssetsForFile(entry.old, *text) == engine_.AssetsForFile(entry.rel, *text))
    return;
  const std::string file =
      engine_.BodyForFile(entry.rel, notedoc::FileHead(**doc), *text, entry.id, *bytes);
  // A save another program makes meanwhile is put back and taken in on its own event.
  auto written = engine_.writing().SwapInLocked(entry.rel, file, DocHeads(**doc), true);
  if (!written.ok()) {
    base::Logf("[assets] rewriting {} after its move: {}", entry.rel, written.error().Text());
  }
}

base::Result<void> NoteMoves::MoveSubtree(const std::string& from, const std::string& to,
                                          const std::function<base::Result<void>()>& move) {
  if (from.empty() || to.empty() || from == to) return move();
  if (engine_.ensure_folders) TAVRY_RETURN_IF_ERROR(engine_.ensure_folders(to, true));
  engine_.absorbing().CheckpointAll();
  std::vector<Repathed> staged;
  base::Result<void> committed;
  {
    base::MutexLock guard(mu());
    staged = StageSubtreeMoveLocked(from, to);
    if (auto moved = move(); !moved.ok()) {
      UnstageSubtreeMoveLocked(staged);
      return moved;
    }
    // A folder keeps its id when it moves; its notes keep their folder and their documents.
    st_.folders->MoveTree(from, to);
    committed = CommitSubtreeMoveLocked(staged, from);
  }
  for (const Repathed& entry : staged) {
    engine_.NotifyChange(entry.rel, entry.id);
    if (entry.old == from && engine_.on_structural)
      engine_.on_structural("note.move", entry.rel, entry.old);
  }
  return committed;
}

}  // namespace tavry::reconcile
