// Work across many notes at once: a question to the device's assistant from the notes a caller
// may read, and the suggestions an agent filed together, reviewed and decided as one batch.
#include <algorithm>

#include "app/app.h"
#include "app/app_suggestions.h"
#include "base/trim_space.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notes/suggested_edits.h"
#include "reconcile/coordinator/notes/thread_views.h"
#include "reconcile/coordinator/notices/comment_lists.h"

namespace tavry::app {
namespace {

// Batch stops filling its list at this many items without an error, while DecideBatch refuses a
// longer request outright, so 200 picks are decided and 201 are not.
constexpr size_t kMaxBatch = 200;

}  // namespace

base::Result<Answer> App::Ask(std::string_view question, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("Ask", Subject::None(), caller));
  if (base::TrimSpace(question).empty()) return ErrAskAQuestion;
  Asker* asker = sh_.Assistant();
  if (asker == nullptr) return ErrNoAssistant;
  // The predicate holds `caller` by reference, so it may be called only while Ask is still
  // running. It judges each note separately, because the check above had no subject and said
  // nothing about single notes.
  return asker->AskForAgent(question, [this, &caller](const std::string& path) {
    return Readable(Subject::Note(path), caller);
  });
}

base::Result<std::vector<BatchItem>> AppSuggestions::Batch(std::string_view batch,
                                                           const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(app_.Check("Batch", Subject::None(), caller));
  std::vector<BatchItem> items;
  reconcile::Coordinator* c = app_.sh_.StoreCoordinator();
  // With no coordinator yet, or no batch named, the answer is an empty list and not an error.
  if (c == nullptr || batch.empty()) return items;
  for (const CommentRef& s :
       reconcile::CommentLists::Of(*c).SuggestionsInBatch(std::string(batch))) {
    // The cap counts items kept, not suggestions visited, so a thread skipped below takes no place
    // in the list.
    if (items.size() >= kMaxBatch) break;
    auto thread = ThreadOf(*c, s.rel, s.thread);
    if (!thread.ok()) continue;
    BatchItem item;
    item.rel = s.rel;
    item.title = c->notes().NoteTitle(s.rel).value_or(TitleFromPath(s.rel));
    item.thread = s.thread;
    item.suggestion = reconcile::ViewOfDocSuggestion(*thread->suggestion, thread->by);
    items.push_back(std::move(item));
  }
  return items;
}

// Each pick is decided independently and in the order given. A failed pick is recorded in its own
// outcome and neither stops the later ones nor undoes the earlier ones, so an ok result still has
// to be read outcome by outcome.
base::Result<std::vector<BatchOutcome>> AppSuggestions::DecideBatch(
    const std::vector<BatchPick>& picks, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(app_.Check("DecideBatch", Subject::None(), caller));
  if (picks.size() > kMaxBatch) return ErrBatchTooLarge;
  reconcile::Coordinator* c = app_.sh_.StoreCoordinator();
  if (c == nullptr) return ErrNoHistoryLayer;
  std::vector<BatchOutcome> outcomes;
  outcomes.reserve(picks.size());
  for (const BatchPick& pick : picks) {
    auto decided = WithNoteHandle(*c, pick.rel, [&](const std::string& handle) {
      return pick.decline ? DeclineSuggestion(handle, pick.thread, caller)
                          : AcceptSuggestion(handle, pick.thread, pick.hunks, caller);
    });
    BatchOutcome outcome{pick.rel, pick.thread, pick.decline ? "declined" : "accepted", ""};
    if (!decided.ok()) {
      const bool conflict = base::Is(decided.error(), ErrSuggestionConflict);
      // A conflict is told by `result` alone and leaves `error` empty; any other failure carries
      // its text.
      outcome.result = conflict ? "conflict" : "error";
      if (!conflict) outcome.error = decided.error().Text();
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace tavry::app
