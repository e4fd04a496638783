/*
 * Keeps trashed notes in a map by id behind a reader-writer lock: Set, Remove and Reset write,
 * while Get, List and IDs hand out copies that later changes do not touch.
 */
#include "reconcile/graveyard/graveyard.h"

#include <algorithm>

#include "base/mutex.h"

namespace tavry::reconcile {

void Graveyard::Set(TrashedNote note) {
  base::WriterLock lock(mu_);
  const vsync::NoteID id = note.id;
  notes_[id] = std::move(note);
}

void Graveyard::Remove(const vsync::NoteID& id) {
  base::WriterLock lock(mu_);
  notes_.erase(id);
}

// The new map is filled before the lock is taken, so readers see the old set or the new one whole.
// Of two notes with one id the later stays.
void Graveyard::Reset(std::vector<TrashedNote> notes) {
  absl::flat_hash_map<vsync::NoteID, TrashedNote> fresh;
  for (TrashedNote& note : notes) {
    const vsync::NoteID id = note.id;
    fresh[id] = std::move(note);
  }
  base::WriterLock lock(mu_);
  notes_ = std::move(fresh);
}

std::optional<TrashedNote> Graveyard::Get(const vsync::NoteID& id) const {
  base::ReaderLock lock(mu_);
  auto it = notes_.find(id);
  if (it == notes_.end()) return std::nullopt;
  return it->second;
}

std::vector<TrashedNote> Graveyard::List() const {
  std::vector<TrashedNote> out;
  {
    base::ReaderLock lock(mu_);
    out.reserve(notes_.size());
    for (const auto& [id, note] : notes_) out.push_back(note);
  }
  // Sorting works on the copies after the lock is released: latest deletion first, equal times by
  // path.
  std::sort(out.begin(), out.end(), [](const TrashedNote& a, const TrashedNote& b) {
    if (a.deleted_at != b.deleted_at) return a.deleted_at > b.deleted_at;
    return a.path < b.path;
  });
  return out;
}

std::vector<vsync::NoteID> Graveyard::IDs() const {
  base::ReaderLock lock(mu_);
  std::vector<vsync::NoteID> out;
  out.reserve(notes_.size());
  for (const auto& [id, note] : notes_) out.push_back(id);
  return out;
}

}  // namespace tavry::reconcile
