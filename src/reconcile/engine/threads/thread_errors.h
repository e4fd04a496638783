// The refusals of the thread and suggestion writes that are the engine's own (notedoc's are in
// notedoc/comments.h and notedoc/suggestions.h).
#ifndef TAVRY_RECONCILE_ENGINE_THREADS_THREAD_ERRORS_H_
#define TAVRY_RECONCILE_ENGINE_THREADS_THREAD_ERRORS_H_

#include "base/error.h"

namespace tavry::reconcile {

inline const base::Error ErrNotCommentAuthor =
    base::Error::New("reconcile: only its author can change a comment");
inline const base::Error ErrAlreadyDecided =
    base::Error::New("reconcile: this suggestion was already decided");
inline const base::Error ErrSuggestionConflict =
    base::Error::New("reconcile: the note changed where this suggestion changes it");
inline const base::Error ErrNoTextToSuggestIn =
    base::Error::New("reconcile: a whiteboard has no text to suggest in");

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_THREADS_THREAD_ERRORS_H_
