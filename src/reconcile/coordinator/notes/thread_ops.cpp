// The rest of a note's comment threads written through its open document: element threads,
// changes to one's own comments, resolution, reactions and new anchors, and the list an editor
// shows.
#include <algorithm>

#include "base/clock.h"
#include "notedoc/comments.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/comment_threads.h"

namespace tavry::reconcile {
namespace {

// Offsets measured in another version would anchor the thread to other words.
base::Result<void> AtVersion(const crdt::Doc& doc, std::string_view version) {
  if (version.empty() || EncodeVersion(vsync::ToHashes(doc.Heads())) != version) {
    return ErrPassageMovedPast;
  }
  return base::Ok();
}

// The comment as it stands; notedoc::ErrNoSuchComment when the thread has no such comment.
base::Result<notedoc::Comment> FindComment(const crdt::Doc& doc, std::string_view thread,
                                           std::string_view comment) {
  for (notedoc::Thread& t : notedoc::Threads(doc)) {
    if (t.id != thread) continue;
    for (notedoc::Comment& c : t.comments) {
      if (c.id == comment) return std::move(c);
    }
  }
  return notedoc::ErrNoSuchComment;
}

base::Result<void> ByAuthor(const crdt::Doc& doc, std::string_view thread, std::string_view comment,
                            const std::string& author) {
  TAVRY_ASSIGN_OR_RETURN(notedoc::Comment c, FindComment(doc, thread, comment));
  if (author.empty() || c.by != author) return ErrNotCommentAuthor;
  return base::Ok();
}

}  // namespace

base::Result<std::string> CommentThreads::AddElementThread(const std::string& handle,
                                                           std::string_view element,
                                                           std::string_view text) {
  const std::string id = notedoc::NewID();
  TAVRY_RETURN_IF_ERROR(
      WriteComment(handle, [&](crdt::Doc& doc, const std::string& author) -> base::Result<void> {
        return notedoc::AddElementThread(doc, id, element, notedoc::NewID(), author,
                                         base::NowUnixMillis(), text);
      }));
  return id;
}

base::Result<void> CommentThreads::EditComment(const std::string& handle, std::string_view thread,
                                               std::string_view comment, std::string_view text) {
  return WriteComment(handle, [&](crdt::Doc& doc, const std::string& author) -> base::Result<void> {
    TAVRY_RETURN_IF_ERROR(ByAuthor(doc, thread, comment, author));
    return notedoc::EditComment(doc, thread, comment, text, base::NowUnixMillis());
  });
}

base::Result<void> CommentThreads::DeleteComment(const std::string& handle, std::string_view thread,
                                                 std::string_view comment) {
  return WriteComment(handle, [&](crdt::Doc& doc, const std::string& author) -> base::Result<void> {
    TAVRY_RETURN_IF_ERROR(ByAuthor(doc, thread, comment, author));
    return notedoc::DeleteComment(doc, thread, comment);
  });
}

base::Result<void> CommentThreads::SetThreadResolved(const std::string& handle,
                                                     std::string_view thread, bool resolved) {
  return WriteComment(handle, [&](crdt::Doc& doc, const std::string& author) {
    return notedoc::SetResolved(doc, thread, author, resolved ? base::NowUnixMillis() : 0);
  });
}

base::Result<void> CommentThreads::SetReaction(const std::string& handle, std::string_view thread,
                                               std::string_view comment, std::string_view emoji,
                                               bool on) {
  return WriteComment(handle, [&](crdt::Doc& doc, const std::string& author) {
    return notedoc::SetReaction(doc, thread, comment, author, emoji, on, base::NowUnixMillis());
  });
}

base::Result<void> CommentThreads::ReattachThread(const std::string& handle,
                                                  std::string_view version, std::string_view thread,
                                                  int64_t start, int64_t end) {
  return WriteComment(handle, [&](crdt::Doc& doc, const std::string&) -> base::Result<void> {
    TAVRY_RETURN_IF_ERROR(AtVersion(doc, version));
    TAVRY_ASSIGN_OR_RETURN(notedoc::Anchor anchor, notedoc::NewAnchor(doc, start, end));
    return notedoc::SetAnchor(doc, thread, anchor);
  });
}

base::Result<NoteThreadList> CommentThreads::NoteThreads(const std::string& handle) {
  std::optional<vsync::NoteID> note = cx_.engine->live().NoteForHandle(handle);
  if (!note) return ErrUnknownHandle;
  NoteThreadList list;
  // A virtual handle shows a file no note holds yet: it has no threads.
  if (*note == vsync::NoteID{}) return list;
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.engine->live().LiveDoc(*note));
  list.version = EncodeVersion(vsync::ToHashes(doc.Heads()));
  list.me = CommentAuthor(*note);
  list.threads = notedoc::Threads(doc);
  TAVRY_ASSIGN_OR_RETURN(list.spans, notedoc::ThreadSpans(doc, list.threads));
  return list;
}

}  // namespace tavry::reconcile
