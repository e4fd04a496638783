// The rest of a note's comment threads written as this person: element threads, changes to one's
// own comments, resolution, reactions and new anchors; threads re-attached by their quote.
#include "notedoc/comments.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/engine/threads/thread_reads.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile {

base::Result<std::string> CommentThreads::AddElementThread(const std::string& handle,
                                                           std::string_view element,
                                                           std::string_view text) {
  // The author is worked out from the note behind the handle and is not a parameter, so a caller
  // has no way to name somebody else as the writer. The other changes below that carry an author
  // get it the same way.
  const std::string author = CommentAuthor(NoteOfHandle(handle));
  return cx_.engine->threads().AddElementThread(handle, element, author, text);
}

base::Result<void> CommentThreads::EditComment(const std::string& handle, std::string_view thread,
                                               std::string_view comment, std::string_view text) {
  // The engine is given the author next to the thread and comment ids. Nothing here compares that
  // author with the one who wrote the comment, and the engine's result goes back to the caller as
  // it is.
  const std::string author = CommentAuthor(NoteOfHandle(handle));
  return cx_.engine->threads().EditComment(handle, thread, comment, author, text);
}

base::Result<void> CommentThreads::DeleteComment(const std::string& handle, std::string_view thread,
                                                 std::string_view comment) {
  const std::string author = CommentAuthor(NoteOfHandle(handle));
  return cx_.engine->threads().DeleteComment(handle, thread, comment, author);
}

base::Result<void> CommentThreads::SetThreadResolved(const std::string& handle,
                                                     std::string_view thread, bool resolved) {
  // `resolved` is the state wanted, true to resolve and false to reopen, not a toggle: repeating a
  // call asks for the same state again. `on` in SetReaction works alike.
  const std::string author = CommentAuthor(NoteOfHandle(handle));
  return cx_.engine->threads().SetThreadResolved(handle, thread, author, resolved);
}

base::Result<void> CommentThreads::SetReaction(const std::string& handle, std::string_view thread,
                                               std::string_view comment, std::string_view emoji,
                                               bool on) {
  const std::string author = CommentAuthor(NoteOfHandle(handle));
  return cx_.engine->threads().SetReaction(handle, thread, comment, author, emoji, on);
}

// No author is worked out here, unlike in the changes above. The range travels with `version`,
// because offsets are meaningful only against the text they were measured in.
base::Result<void> CommentThreads::ReattachThread(const std::string& handle,
                                                  std::string_view version, std::string_view thread,
                                                  int64_t start, int64_t end) {
  return cx_.engine->threads().ReattachThread(handle, version, thread, start, end);
}

Reattached CommentThreads::ReattachByQuote(const std::string& path) {
  // There is no handle here, so the index has to turn the path into the note id that the engine
  // takes. For a path it does not know, the result is a default Reattached and the engine is not
  // called.
  std::optional<vsync::NoteID> note = cx_.index.IDForPath(path);
  if (!note) return {};
  return cx_.engine->threads().ReattachByQuote(*note);
}

}  // namespace tavry::reconcile
