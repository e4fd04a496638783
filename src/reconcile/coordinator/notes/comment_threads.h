// Comment threads of an open note, written into its document beside the body, so that the
// note's file keeps every byte while the threads sync with the note: threads about a passage, the
// whole note or a board element, replies, changes to one's own comments, resolution, reactions,
// new anchors, and the list an editor shows.
//
//   auto id = vault.comments().AddThread(opened.handle, opened.version, 11, 16, "which first?");
//   vault.comments().ReplyThread(opened.handle, *id, "this one");
//
// Each write goes in as this person's comment author while holding the note's editor turn (or
// inside WithProvenanceAt's), and commits. ErrUnknownHandle for a handle the engine does not
// hold or one without a note; ErrReadOnly; notedoc's refusals of the text.
//
// Thread safety: any thread while the vault is open; the editor turn orders the writes to a note.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_COMMENT_THREADS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_COMMENT_THREADS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "reconcile/coordinator/notes/note_threads.h"
#include "vsync/ids/ids.h"

namespace tavry::crdt {
class Doc;
}  // namespace tavry::crdt

namespace tavry::reconcile {

struct VaultContext;
class WatchList;

class CommentThreads {
 public:
  // `cx` and `watches` outlive the facet.
  CommentThreads(VaultContext& cx, WatchList& watches) : cx_(cx), watches_(watches) {}
  CommentThreads(const CommentThreads&) = delete;
  CommentThreads& operator=(const CommentThreads&) = delete;

  // A thread about code points [start, end) of the body, measured in `version`, which must be the
  // note's current one (ErrPassageMovedPast). The new thread's id, 16 hex digits.
  base::Result<std::string> AddThread(const std::string& handle, std::string_view version,
                                      int64_t start, int64_t end, std::string_view text);
  // A thread about the whole note; its id.
  base::Result<std::string> AddNoteThread(const std::string& handle, std::string_view text);
  // A reply in the thread; the reply's id. notedoc::ErrNoSuchThread.
  base::Result<std::string> ReplyThread(const std::string& handle, std::string_view thread,
                                        std::string_view text);
  // A thread about one board element; its id. notedoc::ErrCommentNeedsPassage for no element.
  base::Result<std::string> AddElementThread(const std::string& handle, std::string_view element,
                                             std::string_view text);
  // Changes of one's own comment (ErrNotCommentAuthor for another's); notedoc::ErrNoSuchComment.
  base::Result<void> EditComment(const std::string& handle, std::string_view thread,
                                 std::string_view comment, std::string_view text);
  base::Result<void> DeleteComment(const std::string& handle, std::string_view thread,
                                   std::string_view comment);
  // Resolved now by this person, or reopened; notedoc::ErrNoSuchThread.
  base::Result<void> SetThreadResolved(const std::string& handle, std::string_view thread,
                                       bool resolved);
  // This person's reaction on or off; notedoc::ErrNotAReaction, notedoc::ErrNoSuchComment.
  base::Result<void> SetReaction(const std::string& handle, std::string_view thread,
                                 std::string_view comment, std::string_view emoji, bool on);
  // The thread anchored anew on [start, end), measured in `version` as AddThread measures.
  base::Result<void> ReattachThread(const std::string& handle, std::string_view version,
                                    std::string_view thread, int64_t start, int64_t end);
  // The threads of the handle's note as they stand in its live document; an empty list for a
  // virtual handle. ErrUnknownHandle; the document's errors.
  base::Result<NoteThreadList> NoteThreads(const std::string& handle);
  // The name this person's comments in the note carry: this device's id until person identities
  // arrive; "" without a signer.
  std::string CommentAuthor(const vsync::NoteID& note) const;

 private:
  // `fn` writes into the document of the handle's note as `author`.
  using CommentWrite = std::function<base::Result<void>(crdt::Doc& doc, const std::string& author)>;
  base::Result<void> WriteComment(const std::string& handle, const CommentWrite& fn);

  VaultContext& cx_;
  WatchList& watches_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_COMMENT_THREADS_H_
