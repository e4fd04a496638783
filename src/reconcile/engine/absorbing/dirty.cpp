// Deferred absorbs: a change event for a known note re-arms a 60 s timer, capped at 300 s after
// the first, so a burst of saves costs one read and one absorb.
#include "base/fs.h"
#include "reconcile/engine/engine.h"

namespace tavry::reconcile {

void FileAbsorbs::MarkDirtyLocked(const vsync::NoteID& note) {
  auto [it, made] = st_.dirty.try_emplace(note);
  if (made)
    it->second.max =
        engine_.timers_.Start(st_.delays.dirty_max, [this, note] { Checkpoint(note); });
  if (it->second.idle != 0) engine_.timers_.Stop(it->second.idle);
  it->second.idle =
      engine_.timers_.Start(st_.delays.dirty_idle, [this, note] { Checkpoint(note); });
}

void FileAbsorbs::ClearDirtyLocked(const vsync::NoteID& note) {
  auto it = st_.dirty.find(note);
  if (it == st_.dirty.end()) return;
  engine_.timers_.Stop(it->second.idle);
  engine_.timers_.Stop(it->second.max);
  st_.dirty.erase(it);
}

bool FileAbsorbs::IsDirty(const vsync::NoteID& note) const {
  base::MutexLock guard(mu());
  return st_.dirty.contains(note);
}

void FileAbsorbs::Checkpoint(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  CheckpointLocked(note);
}

void FileAbsorbs::CheckpointLocked(const vsync::NoteID& note) {
  if (!st_.dirty.contains(note)) return;
  ClearDirtyLocked(note);
  auto rel = st_.deps.index->PathForID(note);
  if (!rel || !st_.plain_files) return;
  auto file = ReadNoteFileLocked(*rel, note);
  if (!file.ok() || !file->has_value()) return;
  (void)AbsorbIntoLocked(*rel, **file, note);
}

void FileAbsorbs::CheckpointAll() {
  std::vector<vsync::NoteID> notes;
  {
    base::MutexLock guard(mu());
    for (const auto& [note, state] : st_.dirty) notes.push_back(note);
  }
  for (const vsync::NoteID& note : notes) Checkpoint(note);
}

}  // namespace tavry::reconcile
