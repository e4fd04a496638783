// The notes a purge log this device read names, with the earliest purge time of each. It only
// grows while the vault is open: a purged note never comes back.
//
//   purged.Add(at, note);        // true when it was not named before
//   purged.Contains(note);
//
// Thread safety: any thread; one leaf lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_PURGED_NOTES_H_
#define TAVRY_RECONCILE_COORDINATOR_PURGED_NOTES_H_

#include <cstdint>
#include <map>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class PurgedNotes {
 public:
  bool Contains(const vsync::NoteID& note) const {
    base::MutexLock guard(mu_);
    return purged_.contains(note);
  }
  // Whether the note was not named before; the time of an earlier naming stays.
  bool Add(int64_t at, const vsync::NoteID& note) {
    base::MutexLock guard(mu_);
    return purged_.emplace(note, at).second;
  }
  // The set read from every log at once, in place of what was known.
  void Replace(std::map<vsync::NoteID, int64_t> every) {
    base::MutexLock guard(mu_);
    purged_ = std::move(every);
  }

 private:
  mutable base::Mutex mu_;
  std::map<vsync::NoteID, int64_t> purged_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_PURGED_NOTES_H_
