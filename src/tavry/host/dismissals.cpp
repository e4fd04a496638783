/*
 * Keeps each dismissed pair of note ids smaller id first, in a set that is replaced whole on every
 * change, so that a reader walks its snapshot without holding the lock.
 */
#include "tavry/host/dismissals.h"

#include <map>
#include <mutex>

#include "base/mutex.h"

namespace tavry {

namespace {

std::pair<vsync::NoteID, vsync::NoteID> Ordered(const vsync::NoteID& a, const vsync::NoteID& b) {
  // Dismissing (7, 3) and asking about (3, 7) both come to (3, 7).
  return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

}  // namespace

void Dismissals::Set(const vsync::NoteID& a, const vsync::NoteID& b, bool dismissed) {
  base::MutexLock lock(mu_);
  // Edits a copy: a snapshot handed out earlier shares the old set and must not change under its
  // reader.
  auto next = std::make_shared<Pairs>(*pairs_);
  if (dismissed) {
    next->insert(Ordered(a, b));
  } else {
    next->erase(Ordered(a, b));
  }
  pairs_ = std::move(next);
}

std::shared_ptr<const Dismissals::Pairs> Dismissals::Snapshot() const {
  base::MutexLock lock(mu_);
  return pairs_;
}

bool Dismissals::Holds(const Pairs& pairs, const vsync::NoteID& a, const vsync::NoteID& b) {
  return pairs.count(Ordered(a, b)) > 0;
}

Dismissals& VaultDismissals(const std::string& root) {
  static std::mutex mu;
  // Entries are never erased and the map is never freed, so the returned reference stays valid
  // after the lock is dropped.
  static auto* by_root = new std::map<std::string, std::unique_ptr<Dismissals>>();
  std::lock_guard<std::mutex> lock(mu);
  std::unique_ptr<Dismissals>& d = (*by_root)[root];
  if (d == nullptr) d = std::make_unique<Dismissals>();
  return *d;
}

}  // namespace tavry
