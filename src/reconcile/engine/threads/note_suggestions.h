// Suggested edits of the notes open in editors, kept as suggestion threads of the note's own
// document: proposed against the note's current version, withdrawn by their author, declined, or
// accepted hunk by hunk onto the version they were measured in and merged with everything the
// note gained since; checked against the note as it is now; and a note's suggestions with who
// signed them.
//
//   auto id = engine.suggestions().ProposeEdit(opened.handle, opened.version, text, "", me);
//   engine.suggestions().AcceptSuggestion(opened.handle, *id, std::vector<int64_t>{0, 2}, me);
//
// Proposing and withdrawing are comment writes (ThreadWrites::CommentWrite); declining and
// accepting are refused on every read-only copy (ErrReadOnly), the comment right notwithstanding.
// Every check is made before the note's text or threads are touched, so a refused operation
// leaves the note as it was. Who may decline or accept is the caller's to settle.
//
// Thread safety: any thread; each call takes the engine lock itself.
#ifndef TAVRY_RECONCILE_ENGINE_THREADS_NOTE_SUGGESTIONS_H_
#define TAVRY_RECONCILE_ENGINE_THREADS_NOTE_SUGGESTIONS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "notedoc/comments.h"
#include "reconcile/engine/engine_state.h"
#include "reconcile/engine/revert.h"
#include "reconcile/engine/threads/base_bodies.h"
#include "reconcile/engine/threads/signers.h"
#include "reconcile/engine/threads/thread_errors.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

// A note's threads as the engine reads them, with who signed what, for a view or a decision.
struct EngineThreads {
  vsync::NoteID note{};
  std::string version;  // the live document's, for a view; "" otherwise
  // Every thread, oldest first, for a view; SuggestionsOfNote keeps only suggestion threads.
  std::vector<notedoc::Thread> threads;
  std::vector<notedoc::Span> spans;  // one per thread, for a view
  Signers signers;
  // Thread id to the signer of its decision, for decisions with a valid signer.
  std::map<std::string, SignedState> states;
  // Thread id to its check against the body at `version`, for the open suggestions a view
  // checked (newest first, at most kChecksPerView made anew).
  std::map<std::string, SuggestionCheck> checks;
  int checks_made = 0;  // how many of those were made anew rather than kept from an earlier view
};

// How many suggestions one view checks anew, so that a note flooded with suggestions still
// opens at once; the others are checked when asked for (CheckSuggestion).
inline constexpr int kChecksPerView = 64;

// A draft merged into the note as it is now, without touching the note. `error` is
// ErrVersionGone when the draft's base cannot be rebuilt, with `version` and `now` still set.
struct DraftPreview {
  std::string body;     // the draft merged into the note now
  std::string version;  // the note's current version
  std::string now;      // the note's current body
  base::Result<void> error;
};

// An open suggestion as the whole text it proposes, measured in its base.
struct SuggestionText {
  std::string base;
  std::string body;
  std::string thread;
};

class NoteSuggestions {
 public:
  // TODO(split): `engine` rebuilds bases and merges branches until that is a part of its own.
  NoteSuggestions(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  NoteSuggestions(const NoteSuggestions&) = delete;
  NoteSuggestions& operator=(const NoteSuggestions&) = delete;

  // Files `text` as a suggestion against `base`, which must be the note's current version
  // (ErrPassageMovedPast); the new thread's id. notedoc::ErrNothingSuggested when it equals the
  // body.
  base::Result<std::string> ProposeEditIn(const std::string& handle, std::string_view base,
                                          std::string_view text, std::string_view summary,
                                          std::string_view batch, std::string_view via,
                                          std::string_view author);
  base::Result<std::string> ProposeEdit(const std::string& handle, std::string_view base,
                                        std::string_view text, std::string_view summary,
                                        std::string_view author) {
    return ProposeEditIn(handle, base, text, summary, "", "", author);
  }
  // Files a suggestion kept elsewhere under its own thread id and base, opening the note live
  // when it is not: ErrVersionGone when the note does not rebuild at the base or the hunks do not
  // apply there; nothing when the note holds the thread already. Passage-marked only while the
  // body reads as at the base. ErrReadOnly as a proposal.
  base::Result<void> FileKept(const vsync::NoteID& note, std::string_view thread,
                              const notedoc::ProposedEdit& edit, std::string_view author,
                              int64_t at);
  // By the suggestion's exact author (ErrNotCommentAuthor) while it is open (ErrAlreadyDecided).
  base::Result<void> WithdrawSuggestion(const std::string& handle, std::string_view thread,
                                        std::string_view author);
  base::Result<void> DeclineSuggestion(const std::string& handle, std::string_view thread,
                                       std::string_view decider);
  // The chosen hunks (every one when none are named) onto the base, merged into the note.
  // ErrVersionGone when the base cannot be rebuilt; notedoc::ErrHunkMoved for an index outside
  // the list; ErrSuggestionConflict when the note changed where a chosen hunk changes it (nothing
  // is applied); a hunk already in the note is not applied again.
  base::Result<void> AcceptSuggestion(const std::string& handle, std::string_view thread,
                                      const std::optional<std::vector<int64_t>>& hunks,
                                      std::string_view decider);
  // ---- Drafts and edited acceptance ----
  // How the draft, edited from `base`, reads merged into the note now. ErrUnknownHandle,
  // ErrNoTextToSuggestIn for a whiteboard, the merge's errors; ErrVersionGone in the answer.
  DraftPreview PreviewDraft(const std::string& handle, std::string_view base,
                            std::string_view draft);
  // The author's open suggestion replaced by `text` measured in `version`, which must be the
  // note's current one. The refusals of a proposal and of a withdrawal.
  base::Result<void> ReviseSuggestion(const std::string& handle, std::string_view thread,
                                      std::string_view version, std::string_view text,
                                      std::string_view summary, std::string_view author);
  // ErrAlreadyDecided, ErrVersionGone, notedoc::ErrHunkMoved.
  base::Result<SuggestionText> SuggestionAsDraft(const std::string& handle,
                                                 std::string_view thread);
  // The decider's text, edited from `base`, merged into the note in place of the suggestion's
  // hunks. ErrReadOnly, ErrAlreadyDecided, ErrPassageMovedPast for a base that does not decode or
  // rebuild.
  base::Result<void> AcceptSuggestionEdited(const std::string& handle, std::string_view thread,
                                            std::string_view base, std::string_view text,
                                            std::string_view decider);

  // The suggestion against the note now; the empty check on any failure. Kept by thread and
  // version, so asking again before the note changes costs nothing.
  SuggestionCheck CheckSuggestion(const std::string& handle, std::string_view thread);
  // Every thread of the handle's note with its spans, signers and decisions' signers, and the
  // checks of its open suggestions (see EngineThreads::checks), read at one version.
  // ErrUnknownHandle; the errors of reading the threads, their spans and the body.
  base::Result<EngineThreads> NoteThreads(const std::string& handle);
  // The note's suggestion threads, from its live document when open, else the store's.
  base::Result<EngineThreads> SuggestionsOfNote(const vsync::NoteID& note);

  // The suggestion thread `thread` of the document: notedoc::ErrNoSuchThread,
  // notedoc::ErrNotASuggestion.
  static base::Result<notedoc::Thread> SuggestionOf(const crdt::Doc& doc, std::string_view thread);
  // The suggestion against `current`, its base rebuilt from the store.
  SuggestionCheck CheckAgainstLocked(const notedoc::Suggestion& suggestion,
                                     std::string_view current, const vsync::NoteID& note) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Lets the rebuilt bases kept for the note go, once it is no longer live. Under the engine lock.
  void DropBasesLocked(const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu()) {
    base_bodies_.DropNote(note);
  }

 private:
  base::Result<void> FileKeptLocked(LiveEntry& live, std::string_view thread,
                                    const notedoc::ProposedEdit& edit, std::string_view author,
                                    int64_t at) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Suggestion base to the body there (none when it does not rebuild), filled as needed so
  // that one caller's run rebuilds each base once.
  using BaseBodies = std::map<std::string, std::optional<std::string>>;
  const std::optional<std::string>& BaseBodyLocked(const notedoc::Suggestion& suggestion,
                                                   const vsync::NoteID& note,
                                                   BaseBodies& bases) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  static SuggestionCheck CheckOnBase(const notedoc::Suggestion& suggestion,
                                     std::string_view current,
                                     const std::optional<std::string>& base_body);
  // The check of an open suggestion at the note's `version`: kept from before, or made now
  // (`*made` set) with its base body read through `bases`.
  SuggestionCheck CheckKeptLocked(const vsync::NoteID& note, const notedoc::Thread& thread,
                                  std::string_view version, std::string_view current,
                                  BaseBodies& bases, bool* made)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Declining's and accepting's refusal on any read-only copy.
  base::Result<void> MayDecideHere() const;

  static constexpr size_t kMaxKeptChecks = 4096;
  struct KeptCheck {
    std::string version;
    SuggestionCheck check;
  };

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
  // Note hex and thread id to the last check made.
  std::map<std::string, KeptCheck> kept_checks_ ABSL_GUARDED_BY(kEngineLock);
  // Bodies at suggestion bases rebuilt by earlier views.
  mutable BaseBodyCache base_bodies_ ABSL_GUARDED_BY(kEngineLock);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_THREADS_NOTE_SUGGESTIONS_H_
