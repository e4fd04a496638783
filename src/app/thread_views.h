// The views of a note's threads made from what the note document keeps.
//
// Thread safety: pure functions.
#ifndef TAVRY_APP_THREAD_VIEWS_H_
#define TAVRY_APP_THREAD_VIEWS_H_

#include <string>
#include <string_view>

#include "app/suggestion_store.h"
#include "app/thread_view.h"
#include "notedoc/comments.h"
#include "reconcile/engine/revert.h"

namespace tavry::app {

// A thread of the note's document, its subject standing at `span`; `me` marks this person's
// comments and reactions.
ThreadView ViewOfThread(const notedoc::Thread& t, const notedoc::Span& span, std::string_view me,
                        const std::string& note_hex);

// The suggestion part of a thread proposed by `by`.
SuggestionView ViewOfDocSuggestion(const notedoc::Suggestion& s, const std::string& by);

// A suggestion thread's view judged against the note now: each hunk's context in the base, a
// conflict while open where others changed its text since, already in the note where exactly it
// was made; the base gone when the check is stale.
void JudgeSuggestion(ThreadView& view, const reconcile::SuggestionCheck& check);

}  // namespace tavry::app

#endif  // TAVRY_APP_THREAD_VIEWS_H_
