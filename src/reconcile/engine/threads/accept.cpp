// Accepting a suggestion: the chosen hunks written on the version they were measured in and
// merged into the note, so every change made since outside them stays.
#include <mutex>

#include "base/clock.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/threads/note_suggestions.h"

namespace tavry::reconcile {
namespace {

// The hunks to apply of those chosen (every one when none are named), in the order chosen; the
// chosen indexes are checked in turn and those already in the note skipped.
base::Result<std::vector<int64_t>> HunksToApply(const SuggestionCheck& check,
                                                const std::vector<int64_t>& chosen) {
  std::vector<int64_t> kept;
  for (int64_t i : chosen) {
    if (i < 0 || static_cast<size_t>(i) >= check.conflicts.size()) return notedoc::ErrHunkMoved;
    if (check.conflicts[static_cast<size_t>(i)]) return ErrSuggestionConflict;
    if (!check.applied[static_cast<size_t>(i)]) kept.push_back(i);
  }
  return kept;
}

}  // namespace

base::Result<void> NoteSuggestions::AcceptSuggestion(
    const std::string& handle, std::string_view thread,
    const std::optional<std::vector<int64_t>>& hunks, std::string_view decider) {
  TAVRY_RETURN_IF_ERROR(MayDecideHere());
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(auto found, engine_.threads().LiveDocForHandleLocked(handle));
  auto [live, doc] = found;
  TAVRY_ASSIGN_OR_RETURN(notedoc::Thread t, SuggestionOf(*doc, thread));
  const notedoc::Suggestion& s = *t.suggestion;
  if (!s.state.empty()) return ErrAlreadyDecided;
  TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(*doc));
  const SuggestionCheck check = CheckAgainstLocked(s, body, live->id);
  if (check.stale) return ErrVersionGone;
  std::vector<int64_t> chosen;
  if (hunks && !hunks->empty()) {
    chosen = *hunks;
  } else {
    for (size_t i = 0; i < s.hunks.size(); ++i) chosen.push_back(static_cast<int64_t>(i));
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<int64_t> kept, HunksToApply(check, chosen));
  vsync::Heads heads = live->heads;
  if (!kept.empty()) {
    TAVRY_ASSIGN_OR_RETURN(std::string text, notedoc::ApplyHunks(check.base_body, s.hunks, kept));
    TAVRY_ASSIGN_OR_RETURN(
        heads, engine_.live().AbsorbAgainstBaseLocked(*live, DecodeVersion(s.base), text));
    // The merge may have replaced what the live entry holds.
    TAVRY_ASSIGN_OR_RETURN(doc, engine_.live().DocOfLocked(*live));
  }
  TAVRY_RETURN_IF_ERROR(notedoc::SetSuggestionState(*doc, thread, "accepted", decider,
                                                    base::NowUnixMillis(), false,
                                                    EncodeVersion(heads), chosen));
  return engine_.live().CommitLiveLocked(*live, "");
}

}  // namespace tavry::reconcile
