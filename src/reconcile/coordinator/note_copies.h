// The identical copies this opening's duplicate pass put in the trash, each with the note it was
// a copy of, so that an id that named a copy still leads to its note.
//
// Thread safety: any thread; a leaf lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTE_COPIES_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTE_COPIES_H_

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class NoteCopies {
 public:
  // Each pair is (copy, the note it was a copy of).
  void Add(const std::vector<std::pair<vsync::NoteID, vsync::NoteID>>& copies) {
    base::MutexLock guard(mu_);
    for (const auto& [copy, kept] : copies) kept_[copy] = kept;
  }
  std::optional<vsync::NoteID> KeptFor(const vsync::NoteID& copy) const {
    base::MutexLock guard(mu_);
    auto it = kept_.find(copy);
    if (it == kept_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable base::Mutex mu_;
  absl::flat_hash_map<vsync::NoteID, vsync::NoteID> kept_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTE_COPIES_H_
