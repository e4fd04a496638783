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

namespace tavry::app {
namespace {

constexpr size_t kMaxBatch = 200;

}  // namespace

base::Result<Answer> App::Ask(std::string_view question, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("Ask", Subject::None(), caller));
  if (base::TrimSpace(question).empty()) return ErrAskAQuestion;
  Asker* asker = sh_.Assistant();
  if (asker == nullptr) return ErrNoAssistant;
  return asker->AskForAgent(question, [this, &caller](const std::string& path) {
    return Readable(Subject::Note(path), caller);
  });
}

base::Result<std::vector<BatchItem>> AppSuggestions::Batch(std::string_view batch,
                                                           const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(app_.Check("Batch", Subject::None(), caller));
  std::vector<BatchItem> items;
  reconcile::Coordinator* c = app_.sh_.StoreCoordinator();
  if (c == nullptr || batch.empty()) return items;
  std::vector<reconcile::OpenSuggestion> open = c->suggestions().OpenSuggestions();
  std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) {
    return a.thread.last_at < b.thread.last_at;
  });
  for (const reconcile::OpenSuggestion& s : open) {
    if (s.thread.batch != batch) continue;
    if (items.size() >= kMaxBatch) break;
    std::optional<std::string> path = c->notes().NotePath(s.note);
    if (!path) continue;
    auto thread = ThreadOf(*c, *path, s.thread.id);
    if (!thread.ok()) continue;
    BatchItem item;
    item.rel = *path;
    item.title = c->notes().NoteTitle(*path).value_or(TitleFromPath(*path));
    item.thread = s.thread.id;
    item.suggestion = reconcile::ViewOfDocSuggestion(*thread->suggestion, thread->by);
    items.push_back(std::move(item));
  }
  return items;
}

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
      outcome.result = conflict ? "conflict" : "error";
      if (!conflict) outcome.error = decided.error().Text();
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace tavry::app
