// A note's comment threads as an editor lists them, and the refusal of a change to another
// person's comment.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_THREADS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_THREADS_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "notedoc/comments.h"
#include "reconcile/engine/threads/thread_errors.h"

namespace tavry::reconcile {

struct NoteThreadList {
  std::string version;  // the version the spans are measured in
  std::string me;       // this person's comment author id in the note
  std::vector<notedoc::Thread> threads;
  std::vector<notedoc::Span> spans;  // one per thread, where its subject stands now
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_NOTE_THREADS_H_
