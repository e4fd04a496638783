#include "reconcile/engine/projections.h"

namespace tavry::reconcile {

void ProjectionCache::Put(const vsync::NoteID& note, Projected projection) {
  std::lock_guard guard(mu_);
  by_note_[note] = std::move(projection);
}

std::optional<Projected> ProjectionCache::Get(const vsync::NoteID& note) const {
  std::lock_guard guard(mu_);
  auto it = by_note_.find(note);
  if (it == by_note_.end() || it->second.deleted || it->second.heads.empty()) return std::nullopt;
  return it->second;
}

void ProjectionCache::Drop(const vsync::NoteID& note) {
  std::lock_guard guard(mu_);
  by_note_.erase(note);
}

}  // namespace tavry::reconcile
