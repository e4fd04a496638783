/*
 * Keeps drafts in a map behind one mutex; each method holds the lock throughout, and readers get
 * copies that later changes to the store can't touch.
 */
#include "app/suggestion_store.h"

#include "base/mutex.h"

namespace tavry::app {

std::optional<SuggestDraft> MemorySuggestions::Draft(const vsync::NoteID& note) const {
  base::MutexLock lock(mu_);
  auto it = drafts_.find(note);
  if (it == drafts_.end()) return std::nullopt;
  return it->second;
}

base::Result<void> MemorySuggestions::SetDraft(const vsync::NoteID& note,
                                               const SuggestDraft& draft) {
  base::MutexLock lock(mu_);
  drafts_[note] = draft;
  return base::Ok();
}

base::Result<void> MemorySuggestions::DropDraft(const vsync::NoteID& note) {
  base::MutexLock lock(mu_);
  // Erasing a note without a draft does nothing, so a repeated drop also answers Ok.
  drafts_.erase(note);
  return base::Ok();
}

std::map<vsync::NoteID, SuggestDraft> MemorySuggestions::Drafts() const {
  base::MutexLock lock(mu_);
  return drafts_;
}

}  // namespace tavry::app
