// The comment threads of the notes open in editors, written into the live document behind an
// editor handle: threads on a passage, an element or the whole note, replies, changes to one's
// own comments, resolution, reactions and new anchors; threads re-attached by their quote; and
// who signed each op of them.
//
//   auto id = engine.threads().AddThread(opened.handle, opened.version, 11, 16, me, "which?");
//   engine.threads().SetThreadResolved(opened.handle, *id, me, true);
//
// Every write is one CommentWrite: refused on a read-only copy without the comment right
// (ErrReadOnly) before anything else; then, under the engine lock for the whole edit, the handle
// (ErrUnknownHandle), the document's loading, the edit's own checks and notedoc's; last the
// store's commit. The live document is stored only when the edit moved its heads, so a write that
// changes nothing (a resolved thread resolved again) stores nothing. A failed write stores
// nothing and returns no id. Authors are ids as the caller resolved them before the call.
//
// Thread safety: any thread; each call takes the engine lock itself, except the Locked ones.
#ifndef TAVRY_RECONCILE_ENGINE_THREADS_THREAD_WRITES_H_
#define TAVRY_RECONCILE_ENGINE_THREADS_THREAD_WRITES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "notedoc/comments.h"
#include "reconcile/engine/engine_state.h"
#include "reconcile/engine/live_doc.h"
#include "reconcile/engine/threads/signers.h"
#include "reconcile/engine/threads/thread_errors.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

// What re-attaching by quote did: the threads moved and, when a step failed, its error (the
// threads moved before it are stored all the same).
struct Reattached {
  int64_t count = 0;
  base::Result<void> error;
};

class ThreadWrites {
 public:
  // TODO(split): `engine` finds and commits the live documents until that is a part of its own.
  ThreadWrites(EngineState& st, Engine& engine);
  ThreadWrites(const ThreadWrites&) = delete;
  ThreadWrites& operator=(const ThreadWrites&) = delete;

  // One edit of the live document behind `handle`, as the contract above says.
  using Edit = std::function<base::Result<void>(LiveEntry& live, crdt::Doc& doc)>;
  base::Result<void> CommentWrite(const std::string& handle, const Edit& edit);

  // A thread about code points [from, to) measured in `version`, which must be the note's
  // current one (ErrPassageMovedPast, also for ""); the new thread's id.
  base::Result<std::string> AddThread(const std::string& handle, std::string_view version,
                                      int64_t from, int64_t to, std::string_view author,
                                      std::string_view text);
  base::Result<std::string> AddNoteThread(const std::string& handle, std::string_view author,
                                          std::string_view text);
  base::Result<std::string> AddElementThread(const std::string& handle, std::string_view element,
                                             std::string_view author, std::string_view text);
  // The reply's id.
  base::Result<std::string> ReplyThread(const std::string& handle, std::string_view thread,
                                        std::string_view author, std::string_view text);
  // Only by the comment's exact author (ErrNotCommentAuthor, also for an empty author).
  base::Result<void> EditComment(const std::string& handle, std::string_view thread,
                                 std::string_view comment, std::string_view author,
                                 std::string_view text);
  base::Result<void> DeleteComment(const std::string& handle, std::string_view thread,
                                   std::string_view comment, std::string_view author);
  // Resolved now by `author`, or reopened (time 0) recording `author`.
  base::Result<void> SetThreadResolved(const std::string& handle, std::string_view thread,
                                       std::string_view author, bool resolved);
  base::Result<void> SetReaction(const std::string& handle, std::string_view thread,
                                 std::string_view comment, std::string_view author,
                                 std::string_view emoji, bool on);
  // The thread anchored on [from, to) measured in `version`, as AddThread measures.
  base::Result<void> ReattachThread(const std::string& handle, std::string_view version,
                                    std::string_view thread, int64_t from, int64_t to);
  // Each detached passage thread whose quote with its context stands once in the body is anchored
  // there; stored once. Element and whole-note threads are never touched. ErrReadOnly; the live
  // note's errors with a count of 0.
  Reattached ReattachByQuote(const vsync::NoteID& note);

  // Who signed each op of the threads, by the store's author index.
  Signers SignersOf(const crdt::Doc& doc, const std::vector<notedoc::Thread>& threads,
                    const vsync::NoteID& note) const;
  // The store's author index entry of a change of the note.
  std::optional<vsync::Attribution> AuthorOf(const vsync::NoteID& note,
                                             const vsync::Hash32& change) const;
  // Replaces the author index the signers are read from. For tests of forged authorship.
  void SetAuthorLookupForTesting(AuthorLookup lookup) { lookup_ = std::move(lookup); }

  // ---- For the engine's parts (the engine lock held) ----
  // The live note behind the handle and its document, loaded on first use and caught up with what
  // the store gained since; marks the handle used.
  // ErrUnknownHandle for an unknown or virtual handle; the load's errors.
  base::Result<std::pair<LiveEntry*, crdt::Doc*>> LiveDocForHandleLocked(const std::string& handle)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Whether a write may start: ErrReadOnly on a read-only copy without the comment right.
  base::Result<void> MayCommentHere() const;

 private:
  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
  AuthorLookup lookup_;
};

// ErrPassageMovedPast unless `version` is the live note's current version (never for "").
base::Result<void> InVersion(const LiveEntry& live, std::string_view version);

// The comment when `author` wrote it: notedoc::ErrNoSuchThread, notedoc::ErrNoSuchComment,
// ErrNotCommentAuthor (exact comparison; an empty author owns nothing).
base::Result<void> OwnComment(const crdt::Doc& doc, std::string_view thread,
                              std::string_view comment, std::string_view author);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_THREADS_THREAD_WRITES_H_
