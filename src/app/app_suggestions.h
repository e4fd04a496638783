// AppSuggestions: the suggestions of one App's call: changes of a note's body proposed as
// threads through an editor handle, decided whole, by hunk or as edited, withdrawn or revised;
// the open ones by note and this device's drafts; the ones agents file under their provenance;
// and the batches agents file together, reviewed and decided as one.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string thread,
//                          app.suggestions().ProposeEdit(handle, version, text, "", caller));
//
// Each operation passes the App's Check under its own name first. Thread safety: as the App it
// is made from, which must outlive it; make one per use (it holds only the App).
#ifndef TAVRY_APP_APP_SUGGESTIONS_H_
#define TAVRY_APP_APP_SUGGESTIONS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/agent.h"
#include "app/agent_text.h"
#include "app/caller.h"
#include "app/suggestion_store.h"
#include "app/thread_view.h"
#include "base/result.h"
#include "notedoc/comments.h"

namespace tavry::reconcile {
class Coordinator;
}  // namespace tavry::reconcile

namespace tavry::app {

class App;

// A draft merged into the note as it is now.
struct Preview {
  std::string body;     // "" when the base is gone
  std::string version;  // the note's current version
  std::string now;      // the note's current body
  bool base_gone = false;
};

// One suggestion of a batch, for review.
struct BatchItem {
  std::string rel;
  std::string title;
  std::string thread;
  SuggestionView suggestion;
};

// One decision asked of DecideBatch.
struct BatchPick {
  std::string rel;
  std::string thread;
  std::optional<std::vector<int64_t>> hunks;  // all when none are named
  bool decline = false;
};

struct BatchOutcome {
  std::string rel;
  std::string thread;
  std::string result;  // "accepted", "declined", "conflict" or "error"
  std::string error;
};

class AppSuggestions {
 public:
  explicit AppSuggestions(const App& app) : app_(app) {}

  // ---- Suggestions through an editor handle (reconcile::ErrUnknownHandle for an empty one) ----
  // Each answers the thread id: the new one, or the one given. A suggestion is measured against
  // the note's current version (ErrMovedPast otherwise) and must change something.
  base::Result<std::string> ProposeEdit(const std::string& handle, std::string_view version,
                                        std::string_view text, std::string_view summary,
                                        const Caller& caller) const;
  base::Result<std::string> WithdrawSuggestion(const std::string& handle, std::string_view thread,
                                               const Caller& caller) const;
  // The chosen hunks (all for none) applied to the note as it is; ErrSuggestionConflict when
  // the note changed where they change it, ErrAlreadyDecided.
  base::Result<std::string> AcceptSuggestion(const std::string& handle, std::string_view thread,
                                             const std::optional<std::vector<int64_t>>& hunks,
                                             const Caller& caller) const;
  base::Result<std::string> DeclineSuggestion(const std::string& handle, std::string_view thread,
                                              const Caller& caller) const;
  base::Result<std::string> ReviseSuggestion(const std::string& handle, std::string_view thread,
                                             std::string_view version, std::string_view text,
                                             const Caller& caller,
                                             std::string_view summary = "") const;
  // The reviewer's text in place of the suggestion's, edited from `version`.
  base::Result<std::string> AcceptSuggestionEdited(const std::string& handle,
                                                   std::string_view thread,
                                                   std::string_view version, std::string_view text,
                                                   const Caller& caller) const;
  base::Result<SuggestDraft> SuggestionAsDraft(const std::string& handle, std::string_view thread,
                                               const Caller& caller) const;
  // A draft whose base is no longer known answers base_gone, with the note as it is now.
  base::Result<Preview> PreviewDraft(const std::string& handle, std::string_view base,
                                     std::string_view draft, const Caller& caller) const;

  // ---- Suggestions by note ----
  // The open suggestions across the vault, those of readable notes for an agent; empty while
  // the vault has no coordinator.
  base::Result<std::vector<CommentRef>> SuggestionsForMe(const Caller& caller) const;
  // The version each accepted suggestion of the note was applied at, to its author.
  base::Result<std::map<std::string, std::string>> DraftedBy(const std::string& path,
                                                             const Caller& caller) const;
  // This device's draft of the note, and whether there is one.
  base::Result<std::pair<SuggestDraft, bool>> SuggestDraftOf(const std::string& path,
                                                             const Caller& caller) const;
  // reconcile::ErrUnknownHandle for a note this device does not index.
  base::Result<void> SaveSuggestDraft(const std::string& path, const Caller& caller,
                                      const SuggestDraft& draft) const;
  base::Result<void> DropSuggestDraft(const std::string& path, const Caller& caller) const;

  // ---- Agent suggestions: a change filed for a person to accept instead of written ----
  // StaleError for any version but the current one; `edits`, else `whole`, else
  // ErrNothingProposed.
  base::Result<Written> SuggestEdit(std::string_view reference, std::string_view version,
                                    const std::vector<Edit>& edits, const Caller& caller,
                                    std::string_view whole = "", std::string_view summary = "",
                                    std::string_view batch = "") const;
  // What AppendToNote would write, as a suggestion; unchanged when the section holds the lines.
  base::Result<Written> SuggestAppend(std::string_view reference, std::string_view heading,
                                      std::string_view text, std::string_view batch,
                                      const Caller& caller) const;
  base::Result<SuggestionView> SuggestionStatus(std::string_view reference, std::string_view thread,
                                                const Caller& caller) const;
  // As SuggestionStatus, with each hunk judged against the note's body now: a conflict while open
  // when others changed its text, applied when a person took it.
  base::Result<ThreadView> SuggestionStatusNow(std::string_view reference, std::string_view thread,
                                               const Caller& caller) const;

  // The batch's open suggestions, oldest first, at most 200.
  base::Result<std::vector<BatchItem>> Batch(std::string_view batch, const Caller& caller) const;
  // One outcome per pick, in order; ErrBatchTooLarge past 200 picks, deciding none.
  base::Result<std::vector<BatchOutcome>> DecideBatch(const std::vector<BatchPick>& picks,
                                                      const Caller& caller) const;

 private:
  // The suggestion thread `thread` of the note at `path`; ErrNoSuchSuggestion when there is none.
  base::Result<notedoc::Thread> ThreadOf(reconcile::Coordinator& c, const std::string& path,
                                         std::string_view thread) const;
  // What a suggestion operation on an editor handle works on.
  struct SuggestionPlace {
    reconcile::Coordinator* c = nullptr;
    vsync::NoteID note{};
    std::string path;
  };
  // The handle checked under `op` and resolved to its note.
  base::Result<SuggestionPlace> SuggestionGate(std::string_view op, const std::string& handle,
                                               const Caller& caller) const;
  // Files an agent's suggestion under its provenance: `make` turns the current body into the
  // proposed one, once `version` is found current (StaleError otherwise).
  base::Result<Written> FileForAgent(
      reconcile::Coordinator& c, const std::string& path, std::string_view version,
      const std::function<base::Result<BodyChange>(const std::string& body)>& make,
      std::string_view summary, std::string_view batch, const Caller& caller) const;
  // The note's path, handle opened for the length of `fn` and its result.
  base::Result<std::string> WithNoteHandle(
      reconcile::Coordinator& c, const std::string& path,
      const std::function<base::Result<std::string>(const std::string&)>& fn) const;

  const App& app_;
};

}  // namespace tavry::app

#endif  // TAVRY_APP_APP_SUGGESTIONS_H_
