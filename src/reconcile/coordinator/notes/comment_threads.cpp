// Comment threads written through the document of an open note: the thread lives beside the
// body, so the note's file keeps every byte while the thread syncs with the note.
#include "reconcile/coordinator/notes/comment_threads.h"

#include <optional>
#include <set>

#include "base/clock.h"
#include "notedoc/comments.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/records/watch_list.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile {

std::string CommentThreads::CommentAuthor(const vsync::NoteID& note) const {
  std::set<std::string> own = watches_.SelfIDs(note);
  return own.empty() ? std::string() : *own.begin();
}

base::Result<void> CommentThreads::WriteComment(const std::string& handle, const CommentWrite& fn) {
  std::optional<vsync::NoteID> note = cx_.engine->live().NoteForHandle(handle);
  // A virtual handle shows a file no note holds yet: there is no document to hold the thread.
  if (!note || *note == vsync::NoteID{}) return ErrUnknownHandle;
  std::optional<std::string> rel = cx_.index.PathForID(*note);
  if (!rel) return ErrUnknownHandle;
  const std::string author = CommentAuthor(*note);
  auto wrote = cx_.provs.InTurn(*note, [&] {
    return cx_.engine->edits().CommentOnNote(*rel, [&](crdt::Doc& doc) -> base::Result<bool> {
      TAVRY_RETURN_IF_ERROR(fn(doc, author));
      return true;
    });
  });
  if (!wrote.ok()) return wrote.error();
  return base::Ok();
}

base::Result<std::string> CommentThreads::AddThread(const std::string& handle,
                                                    std::string_view version, int64_t start,
                                                    int64_t end, std::string_view text) {
  const std::string id = notedoc::NewID();
  TAVRY_RETURN_IF_ERROR(
      WriteComment(handle, [&](crdt::Doc& doc, const std::string& author) -> base::Result<void> {
        // Offsets measured in another version would anchor the thread to other words.
        if (version.empty() || EncodeVersion(vsync::ToHashes(doc.Heads())) != version) {
          return ErrPassageMovedPast;
        }
        TAVRY_ASSIGN_OR_RETURN(notedoc::Anchor anchor, notedoc::NewAnchor(doc, start, end));
        return notedoc::AddThread(doc, id, anchor, notedoc::NewID(), author, base::NowUnixMillis(),
                                  text);
      }));
  return id;
}

base::Result<std::string> CommentThreads::AddNoteThread(const std::string& handle,
                                                        std::string_view text) {
  const std::string id = notedoc::NewID();
  TAVRY_RETURN_IF_ERROR(
      WriteComment(handle, [&](crdt::Doc& doc, const std::string& author) -> base::Result<void> {
        return notedoc::AddThread(doc, id, std::nullopt, notedoc::NewID(), author,
                                  base::NowUnixMillis(), text);
      }));
  return id;
}

base::Result<std::string> CommentThreads::ReplyThread(const std::string& handle,
                                                      std::string_view thread,
                                                      std::string_view text) {
  const std::string id = notedoc::NewID();
  TAVRY_RETURN_IF_ERROR(
      WriteComment(handle, [&](crdt::Doc& doc, const std::string& author) -> base::Result<void> {
        return notedoc::AddComment(doc, thread, id, author, base::NowUnixMillis(), text);
      }));
  return id;
}

}  // namespace tavry::reconcile
