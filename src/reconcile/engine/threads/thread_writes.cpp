// Comment thread writes on the live document behind an editor handle, each checked, made and
// stored under the engine lock as one edit.
#include "reconcile/engine/threads/thread_writes.h"

#include <chrono>
#include <mutex>

#include "base/clock.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/threads/thread_reads.h"

namespace tavry::reconcile {

ThreadWrites::ThreadWrites(EngineState& st, Engine& engine)
    : st_(st), engine_(engine), lookup_([&st](const vsync::NoteID& note, const vsync::Hash32& h) {
        // Follows st.deps.docs at each call instead of keeping the store found at construction;
        // the state is held by reference and must outlive this object.
        return st.deps.docs->ingest().AuthorOf(vsync::ChunkKey{note, h});
      }) {}

base::Result<void> ThreadWrites::MayCommentHere() const {
  // A read-only copy with the comment right passes, so a write that needs the full write right
  // must test for that itself.
  if (st_.read_only && !st_.may_comment) return ErrReadOnly;
  return base::Ok();
}

base::Result<std::pair<LiveEntry*, crdt::Doc*>> ThreadWrites::LiveDocForHandleLocked(
    const std::string& handle) {
  TAVRY_ASSIGN_OR_RETURN(auto found, engine_.live().HandleLiveLocked(handle));
  auto [edit_handle, live] = found;
  // Through the engine's road, so that changes stored since by another road are in.
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(live->id));
  // A handle someone is commenting through is in use: the idle sweep must not drop it.
  edit_handle->last_used = std::chrono::steady_clock::now();
  return std::pair{live, doc};
}

base::Result<void> ThreadWrites::CommentWrite(const std::string& handle, const Edit& edit) {
  TAVRY_RETURN_IF_ERROR(MayCommentHere());
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(auto found, LiveDocForHandleLocked(handle));
  auto [live, doc] = found;
  // Taken after loading, so changes the load brought in are not mistaken for the edit's.
  const vsync::Heads before = DocHeads(*doc);
  // An edit has to finish its checks before it touches the document: nothing here undoes ops made
  // ahead of an error, and they would stay in the live document for a later commit to store.
  TAVRY_RETURN_IF_ERROR(edit(*live, *doc));
  if (SameHeads(before, DocHeads(*doc))) return base::Ok();
  return engine_.live().CommitLiveLocked(*live, "");
}

base::Result<void> InVersion(const LiveEntry& live, std::string_view version) {
  // The empty version is refused by itself, whatever live.heads encodes to. Any other must match
  // exactly, because offsets measured in an older body may point at other text: after three
  // characters are inserted at the start, what was [8, 12) is [11, 15).
  if (version.empty() || version != EncodeVersion(live.heads)) return ErrPassageMovedPast;
  return base::Ok();
}

// Works from ReadThreads, so a thread or comment whose id fails IsThreadID counts as missing. The
// search ends at the first thread with the id: a comment that sits in another thread yields
// ErrNoSuchComment.
base::Result<void> OwnComment(const crdt::Doc& doc, std::string_view thread,
                              std::string_view comment, std::string_view author) {
  for (const notedoc::Thread& t : ReadThreads(doc)) {
    if (t.id != thread) continue;
    for (const notedoc::Comment& c : t.comments) {
      if (c.id != comment) continue;
      // An empty author is no one: two copies without an identity must not own each other's.
      if (author.empty() || c.by != author) return ErrNotCommentAuthor;
      return base::Ok();
    }
    return notedoc::ErrNoSuchComment;
  }
  return notedoc::ErrNoSuchThread;
}

base::Result<std::string> ThreadWrites::AddThread(const std::string& handle,
                                                  std::string_view version, int64_t from,
                                                  int64_t to, std::string_view author,
                                                  std::string_view text) {
  // Made before the edit so that it can be returned afterwards; a failed write leaves through the
  // macro and the id is not handed out. The opening comment gets an id of its own.
  const std::string id = notedoc::NewID();
  TAVRY_RETURN_IF_ERROR(
      CommentWrite(handle, [&](LiveEntry& live, crdt::Doc& doc) -> base::Result<void> {
        // Comes before the anchor is made, since from and to mean something only in the version
        // they were measured in. The engine lock is held through the commit, so the range is used
        // on the version just checked.
        TAVRY_RETURN_IF_ERROR(InVersion(live, version));
        TAVRY_ASSIGN_OR_RETURN(notedoc::Anchor anchor, notedoc::NewAnchor(doc, from, to));
        return notedoc::AddThread(doc, id, anchor, notedoc::NewID(), author, base::NowUnixMillis(),
                                  text);
      }));
  return id;
}

base::Result<std::string> ThreadWrites::AddNoteThread(const std::string& handle,
                                                      std::string_view author,
                                                      std::string_view text) {
  const std::string id = notedoc::NewID();
  TAVRY_RETURN_IF_ERROR(CommentWrite(handle, [&](LiveEntry&, crdt::Doc& doc) {
    // Passing no anchor makes the thread one about the whole note, and with no offsets there is no
    // version to check.
    return notedoc::AddThread(doc, id, std::nullopt, notedoc::NewID(), author,
                              base::NowUnixMillis(), text);
  }));
  return id;
}

base::Result<std::string> ThreadWrites::AddElementThread(const std::string& handle,
                                                         std::string_view element,
                                                         std::string_view author,
                                                         std::string_view text) {
  const std::string id = notedoc::NewID();
  TAVRY_RETURN_IF_ERROR(CommentWrite(handle, [&](LiveEntry&, crdt::Doc& doc) {
    return notedoc::AddElementThread(doc, id, element, notedoc::NewID(), author,
                                     base::NowUnixMillis(), text);
  }));
  return id;
}

base::Result<std::string> ThreadWrites::ReplyThread(const std::string& handle,
                                                    std::string_view thread,
                                                    std::string_view author,
                                                    std::string_view text) {
  const std::string id = notedoc::NewID();
  TAVRY_RETURN_IF_ERROR(CommentWrite(handle, [&](LiveEntry&, crdt::Doc& doc) {
    // The id returned is the new comment's; unlike AddThread, no thread id is made.
    return notedoc::AddComment(doc, thread, id, author, base::NowUnixMillis(), text);
  }));
  return id;
}

base::Result<void> ThreadWrites::EditComment(const std::string& handle, std::string_view thread,
                                             std::string_view comment, std::string_view author,
                                             std::string_view text) {
  return CommentWrite(handle, [&](LiveEntry&, crdt::Doc& doc) -> base::Result<void> {
    // Ownership is tested within the same locked edit as the change, so no other write under the
    // engine lock can come between. The new text is judged after it, by notedoc.
    TAVRY_RETURN_IF_ERROR(OwnComment(doc, thread, comment, author));
    return notedoc::EditComment(doc, thread, comment, text, base::NowUnixMillis());
  });
}

base::Result<void> ThreadWrites::DeleteComment(const std::string& handle, std::string_view thread,
                                               std::string_view comment, std::string_view author) {
  return CommentWrite(handle, [&](LiveEntry&, crdt::Doc& doc) -> base::Result<void> {
    TAVRY_RETURN_IF_ERROR(OwnComment(doc, thread, comment, author));
    return notedoc::DeleteComment(doc, thread, comment);
  });
}

base::Result<void> ThreadWrites::SetThreadResolved(const std::string& handle,
                                                   std::string_view thread, std::string_view author,
                                                   bool resolved) {
  return CommentWrite(handle, [&](LiveEntry&, crdt::Doc& doc) {
    // Time 0 is what reopens a thread. Ownership is not asked for in either direction: there is no
    // OwnComment test.
    return notedoc::SetResolved(doc, thread, author, resolved ? base::NowUnixMillis() : 0);
  });
}

base::Result<void> ThreadWrites::SetReaction(const std::string& handle, std::string_view thread,
                                             std::string_view comment, std::string_view author,
                                             std::string_view emoji, bool on) {
  return CommentWrite(handle, [&](LiveEntry&, crdt::Doc& doc) {
    return notedoc::SetReaction(doc, thread, comment, author, emoji, on, base::NowUnixMillis());
  });
}

base::Result<void> ThreadWrites::ReattachThread(const std::string& handle, std::string_view version,
                                                std::string_view thread, int64_t from, int64_t to) {
  return CommentWrite(handle, [&](LiveEntry& live, crdt::Doc& doc) -> base::Result<void> {
    TAVRY_RETURN_IF_ERROR(InVersion(live, version));
    TAVRY_ASSIGN_OR_RETURN(notedoc::Anchor anchor, notedoc::NewAnchor(doc, from, to));
    // Unlike ReattachByQuote, nothing here asks whether the thread is detached first; the caller's
    // range becomes its anchor.
    return notedoc::SetAnchor(doc, thread, anchor);
  });
}

Signers ThreadWrites::SignersOf(const crdt::Doc& doc, const std::vector<notedoc::Thread>& threads,
                                const vsync::NoteID& note) const {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  return reconcile::SignersOf(doc, threads, note, lookup_);
}

std::optional<vsync::Attribution> ThreadWrites::AuthorOf(const vsync::NoteID& note,
                                                         const vsync::Hash32& change) const {
  // Hands back the entry as recorded, attested or zero user included, where SignersOf leaves those
  // out.
  return lookup_(note, change);
}

}  // namespace tavry::reconcile
