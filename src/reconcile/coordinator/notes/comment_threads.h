// Comment threads of an open note, written into its document beside the body, so that the
// note's file keeps every byte while the threads sync with the note: threads about a passage, the
// whole note or a board element, replies, changes to one's own comments, resolution, reactions,
// new anchors, and the list an editor shows.
//
//   auto id = vault.comments().AddThread(opened.handle, opened.version, 11, 16, "which first?");
//   vault.comments().ReplyThread(opened.handle, *id, "this one");
//
// Each forwards to the engine's write of the same name (engine/threads/thread_writes.h, where
// the order of the checks is) with this person's comment author in the note, fixed before the
// engine is called, and returns its result unchanged.
//
// Thread safety: any thread while the vault is open; the engine lock orders the writes to a note.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_COMMENT_THREADS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_COMMENT_THREADS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "reconcile/coordinator/notes/thread_view.h"
#include "reconcile/engine/threads/signers.h"
#include "reconcile/engine/threads/thread_writes.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;

class CommentThreads {
 public:
  // `cx` outlives the facet.
  explicit CommentThreads(VaultContext& cx) : cx_(cx) {}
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
  // The threads of the handle's note as this person is shown them, every claim judged against
  // its signer (thread_views.h): decisions only where their signer could make them, open
  // suggestions checked against the note now (up to kChecksPerView made anew per view, the rest
  // `checked` false until `check` names one), and a suggestion acceptable when no decision shows,
  // its base is there and `role` (this person's on the note) is above commenter. An empty view
  // for a virtual handle. ErrUnknownHandle; the errors of reading the threads.
  base::Result<ThreadsView> NoteThreads(const std::string& handle, std::string_view role,
                                        std::string_view check = "");
  // Re-attaches the detached passage threads of the note at `path` whose quote stands once in
  // its body; how many moved. 0 and no error for a path without a note.
  Reattached ReattachByQuote(const std::string& path);

  // The id this person's comments in the note carry: the member id this device signs the note's
  // changes as in the scope that owns it; "" without a key ring or an identity there.
  std::string CommentAuthor(const vsync::NoteID& note) const;
  // The note behind an editor handle; the zero id for an unknown or virtual handle.
  vsync::NoteID NoteOfHandle(const std::string& handle) const;
  // The same-person test for one view or one decision on the note: equal ids, or two ids of one
  // person offered for the note (its person map built at its first use, then kept by the test).
  SamePersonTest SamePerson(const vsync::NoteID& note) const;
  // Whether the signer of a suggestion's decision recorded as `state` was allowed to make it.
  bool MayDecide(std::string_view state, const SamePersonTest& same, const vsync::NoteID& note,
                 const notedoc::Thread& thread, const SignedState& signed_state) const;

 private:
  VaultContext& cx_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_COMMENT_THREADS_H_
