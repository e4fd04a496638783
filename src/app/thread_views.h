// The views of a note's threads made from what the note document and the suggestion store keep.
//
// Thread safety: pure functions.
#ifndef TAVRY_APP_THREAD_VIEWS_H_
#define TAVRY_APP_THREAD_VIEWS_H_

#include <string>
#include <string_view>

#include "app/suggestion_store.h"
#include "app/thread_view.h"
#include "notedoc/comments.h"

namespace tavry::app {

// A thread of the note's document, its subject standing at `span`; `me` marks this person's
// comments and reactions.
ThreadView ViewOfThread(const notedoc::Thread& t, const notedoc::Span& span, std::string_view me,
                        const std::string& note_hex);

// A suggestion of the store, its hunks placed on `body`, the note's body now. A hunk whose text
// others changed since is a conflict while the suggestion is open, and the thread is detached.
ThreadView ViewOfSuggestion(const SuggestionRecord& record, std::string_view body,
                            const std::string& note_hex);

}  // namespace tavry::app

#endif  // TAVRY_APP_THREAD_VIEWS_H_
