// The views of a note's threads made from what its document keeps: as recorded (what an agent
// reads of its own proposal), or with every claim of authorship judged against the signers of
// the ops that carry it (what a person is shown beside the editor).
//
// Thread safety: pure functions; `same` is called on the caller's thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_THREAD_VIEWS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_THREAD_VIEWS_H_

#include <string>
#include <string_view>
#include <vector>

#include "notedoc/comments.h"
#include "reconcile/coordinator/notes/thread_view.h"
#include "reconcile/engine/revert.h"
#include "reconcile/engine/threads/signers.h"

namespace tavry::reconcile {

// A thread as recorded, its subject standing at `span`; `me` marks this person's comments and
// reactions by equal ids.
ThreadView ViewOfThread(const notedoc::Thread& t, const notedoc::Span& span, std::string_view me,
                        const std::string& note_hex);

// The suggestion part of a thread proposed by `by`, as recorded.
SuggestionView ViewOfDocSuggestion(const notedoc::Suggestion& s, const std::string& by);

// What one view trusts: who signed each op, and whether two ids are one person.
struct ClaimJudge {
  const Signers& signers;
  const SamePersonTest& same;
  std::string_view me;  // this person's author id in the note
};

// A thread with its claims judged: a resolver replaced by the signer who is not that person,
// comments some other person signed marked unverified (and never mine), reactions another person
// signed dropped, a proposal part of which another person signed marked unverified. The
// suggestion's decision is left as recorded (see ShowDecision and HideDecision).
ThreadView JudgedThread(const notedoc::Thread& t, const notedoc::Span& span,
                        const ClaimJudge& judge, const std::string& note_hex);

// The reactions of one comment that their signer could have made, grouped by emoji in the fixed
// order of the five, the ids in the order the note reads them.
std::vector<ReactionView> ReactionViews(const std::vector<notedoc::Reaction>& reactions,
                                        const ClaimJudge& judge);

// A decision whose signer was allowed to make it: shown, naming that signer.
void ShowDecision(ThreadView& view, const SignedState& signed_state);
// A decision that does not hold: the suggestion reads as open.
void HideDecision(ThreadView& view);

// A suggestion thread's view judged against the note now: each hunk's context in the base, a
// conflict while open where others changed its text since, already in the note where exactly it
// was made; the base gone when the check is stale.
void JudgeSuggestion(ThreadView& view, const SuggestionCheck& check);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_THREAD_VIEWS_H_
