/*
 * Two kinds of state say whose change is being committed: maps guarded by mu_, and a thread-local
 * pointer to the editor lock the running edit holds. With and Creating write the record, run the
 * edit with mu_ released, then put the earlier state back. Of reads the same maps in between, so
 * an edit can reach it without deadlock.
 */
#include "reconcile/coordinator/provenances.h"

#include <utility>

namespace tavry::reconcile {
namespace {

// The editor lock this thread holds inside With: the edit's own writes of that note (a property
// set on the agent's behalf) must not wait on the lock their caller holds.
thread_local const std::mutex* held_turn = nullptr;

}  // namespace

bool Provenances::HeldHere(const std::mutex* lock) { return held_turn == lock; }

std::shared_ptr<std::mutex> Provenances::LockFor(const vsync::NoteID& note) {
  base::MutexLock guard(mu_);
  // The reference points into the map and is good only under mu_; the caller gets its own
  // shared_ptr copy.
  std::shared_ptr<std::mutex>& lock = locks_[note];
  if (!lock) lock = std::make_shared<std::mutex>();
  return lock;
}

base::Result<void> Provenances::With(const vsync::NoteID& note, const vsync::Provenance& prov,
                                     const Edit& edit) {
  if (prov.IsZero()) return edit();
  std::shared_ptr<std::mutex> lock = LockFor(note);
  // A nested With on the same note gets an empty unique_lock, which owns nothing and so leaves the
  // outer call's lock held on return.
  std::unique_lock turn =
      HeldHere(lock.get()) ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(*lock);
  // Kept for nesting: run-2 inside run-1 on one note must leave run-1 in by_ when it ends, not an
  // empty slot.
  std::optional<vsync::Provenance> outer;
  {
    base::MutexLock guard(mu_);
    if (auto it = by_.find(note); it != by_.end()) outer = it->second;
    by_[note] = prov;
  }
  const std::mutex* outer_turn = std::exchange(held_turn, lock.get());
  base::Result<void> done = edit();
  held_turn = outer_turn;
  // Declared after `turn`, so released before it: the next edit waiting for this note finds the
  // record already restored.
  base::MutexLock guard(mu_);
  if (outer) {
    by_[note] = *std::move(outer);
  } else {
    by_.erase(note);
  }
  return done;
}

base::Result<void> Provenances::Creating(const vsync::Provenance& prov, const Edit& edit) {
  if (prov.IsZero()) return edit();
  std::lock_guard hold(create_);
  {
    base::MutexLock guard(mu_);
    creating_ = prov;
    creating_thread_ = std::this_thread::get_id();
  }
  base::Result<void> done = edit();
  base::MutexLock guard(mu_);
  creating_.reset();
  creating_thread_ = {};
  created_.clear();
  return done;
}

void Provenances::NoteCreating(const vsync::NoteID& note) {
  base::MutexLock guard(mu_);
  if (creating_ && creating_thread_ == std::this_thread::get_id()) created_.insert(note);
}

vsync::Provenance Provenances::Of(const vsync::NoteID& note) const {
  base::MutexLock guard(mu_);
  // The note's own record comes first, so a With inside a creating edit overrides the creating
  // record for that note.
  if (auto it = by_.find(note); it != by_.end()) return it->second;
  if (creating_ && created_.contains(note)) return *creating_;
  return {};
}

}  // namespace tavry::reconcile
