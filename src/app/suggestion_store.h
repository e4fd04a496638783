// What the operations layer shows of suggestions, and where this device keeps its suggestion
// drafts (the suggestions themselves are threads of their notes' documents): a store in memory
// for the life of the vault's runtime (SealedSuggestions keeps them on disk).
//
//   MemorySuggestions store;
//   store.SetDraft(note, draft);              // replaces the note's earlier draft
//   store.Draft(note);                        // the draft as kept
//
// Thread safety: MemorySuggestions may be called from any thread.
#ifndef TAVRY_APP_SUGGESTION_STORE_H_
#define TAVRY_APP_SUGGESTION_STORE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "notedoc/suggestions.h"
#include "reconcile/coordinator/notes/thread_view.h"
#include "reconcile/coordinator/notices/comment_lists.h"
#include "vsync/ids/note_ids.h"

namespace tavry::app {

using reconcile::SuggestionView;

// A draft of a suggestion kept on this device for one note.
struct SuggestDraft {
  std::string base;
  std::string body;
  std::string thread;
  bool accept = false;
  int64_t at = 0;
  friend bool operator==(const SuggestDraft&, const SuggestDraft&) = default;
};

// A thread or an open suggestion in a list across the vault.
using reconcile::CommentRef;

class SuggestionStore {
 public:
  virtual ~SuggestionStore() = default;
  virtual std::optional<SuggestDraft> Draft(const vsync::NoteID& note) const = 0;
  // Replaces the note's draft. A store that keeps its drafts on disk answers the write's error;
  // the draft is kept in memory either way.
  virtual base::Result<void> SetDraft(const vsync::NoteID& note, const SuggestDraft& draft) = 0;
  virtual base::Result<void> DropDraft(const vsync::NoteID& note) = 0;
};

class MemorySuggestions final : public SuggestionStore {
 public:
  std::optional<SuggestDraft> Draft(const vsync::NoteID& note) const override;
  base::Result<void> SetDraft(const vsync::NoteID& note, const SuggestDraft& draft) override;
  base::Result<void> DropDraft(const vsync::NoteID& note) override;
  // Every draft, by note.
  std::map<vsync::NoteID, SuggestDraft> Drafts() const;

 private:
  mutable base::Mutex mu_;
  std::map<vsync::NoteID, SuggestDraft> drafts_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::app

#endif  // TAVRY_APP_SUGGESTION_STORE_H_
