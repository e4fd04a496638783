#include "app/suggestion_store.h"

#include "base/mutex.h"

namespace tavry::app {

base::Result<void> MemorySuggestions::Put(const SuggestionRecord& record) {
  base::MutexLock lock(mu_);
  for (SuggestionRecord& kept : records_) {
    if (kept.note == record.note && kept.thread == record.thread) {
      kept = record;
      return base::Ok();
    }
  }
  records_.push_back(record);
  return base::Ok();
}

std::optional<SuggestionRecord> MemorySuggestions::Get(const vsync::NoteID& note,
                                                       const std::string& thread) const {
  base::MutexLock lock(mu_);
  for (const SuggestionRecord& kept : records_) {
    if (kept.note == note && kept.thread == thread) return kept;
  }
  return std::nullopt;
}

std::vector<SuggestionRecord> MemorySuggestions::All() const {
  base::MutexLock lock(mu_);
  return records_;
}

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
  drafts_.erase(note);
  return base::Ok();
}

std::map<vsync::NoteID, SuggestDraft> MemorySuggestions::Drafts() const {
  base::MutexLock lock(mu_);
  return drafts_;
}

}  // namespace tavry::app
