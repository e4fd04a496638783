// A note's comment threads as an editor or an agent is shown them: every claim of who wrote what
// checked against who signed it, where each subject stands now, reactions grouped by emoji, and
// for a suggestion its hunks judged against the note as it is now.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_THREAD_VIEW_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_THREAD_VIEW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "notedoc/suggestions.h"

namespace tavry::reconcile {

struct ReactionView {
  std::string emoji;
  std::vector<std::string> by;  // the recorded ids, in the order they reacted
  bool mine = false;
};

struct CommentView {
  std::string id, by;
  int64_t at = 0;
  int64_t edited = 0;  // 0 when never edited
  std::string text;
  bool gone = false;
  bool mine = false;
  // Someone other than its recorded author signed its making, its text or its removal.
  bool unverified = false;
  std::vector<ReactionView> reactions;  // only those their signer could have made
};

struct HunkView {
  std::string del, ins;
  std::string before, after;  // up to 32 code points of the base around the hunk
  bool conflict = false;      // its text is no longer where it was
  bool applied = false;       // in the note already, or taken when accepted
};

// The state of one suggestion. A decision shows only when its signer could make it; `state_by`
// is then that signer's id, not the recorded one.
struct SuggestionView {
  std::string author;
  std::string base;  // the version it was measured against
  std::string summary, batch, via;
  std::vector<notedoc::Hunk> hunks;
  std::string state;  // "" while open, "accepted", "declined", "withdrawn"
  std::string state_by;
  int64_t state_at = 0;                          // Unix ms
  std::optional<std::vector<int64_t>> accepted;  // the hunks taken; all when none are named
  bool edited = false;                           // accepted as the reviewer changed it
  std::string accept_version;                    // the note's version once accepted
  // Someone other than the proposer signed part of the proposal.
  bool unverified = false;
};

struct ThreadView {
  std::string id;    // 16 hex digits
  std::string note;  // 32 hex digits
  std::string element;
  bool detached = false;
  int64_t from = -1, to = -1;  // code points of the current body; -1 for none
  std::string quote, before, after;
  std::string by;
  int64_t at = 0;
  int64_t resolved_at = 0;
  std::string resolved_by;  // the signer, when it is not the recorded resolver
  std::vector<CommentView> comments;
  std::optional<SuggestionView> suggestion;
  std::vector<HunkView> hunks;  // of the suggestion
  bool may_accept = false;
  bool base_gone = false;
  // The hunks were judged against the note now; false for an open suggestion a view left for
  // later, whose conflicts and base are then unknown.
  bool checked = true;
};

// The comment threads of an open note, at its version, for this person.
struct ThreadsView {
  std::string version;
  std::string me;
  std::vector<ThreadView> threads;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_THREAD_VIEW_H_
