// The operations of an editor on one open note: opening it live, pushing the editor's text, and
// the note's comment threads.
#include "app/app.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/suggested_edits.h"

namespace tavry::app {

// Rights are checked before anything is read. With a coordinator the note opens live. Without one
// only the body is filled in, so handle and version stay empty, and a later PushEdit with that
// handle answers ErrNoLiveDocument.
base::Result<reconcile::Opened> App::OpenDoc(const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("OpenDoc", Subject::Note(path), caller));
  if (reconcile::Coordinator* c = sh_.StoreCoordinator()) return c->live().OpenDoc(path);
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Vault());
  reconcile::Opened opened;
  TAVRY_ASSIGN_OR_RETURN(opened.body, v->notes().ReadNote(path));
  return opened;
}

// Takes text before version, while the live calls below take version before text. Both are string
// views, so swapping them would still compile.
base::Result<reconcile::Pushed> App::PushEdit(const std::string& handle, std::string_view text,
                                              std::string_view version, int64_t anchor,
                                              int64_t head, const Caller& caller) const {
  // Comes before the rights check, so a note opened without a live document gives the same error
  // to every caller, whatever its rights.
  if (handle.empty()) return ErrNoLiveDocument;
  TAVRY_RETURN_IF_ERROR(Check("PushEdit", Subject::Handle(handle), caller));
  reconcile::Coordinator* c = sh_.Coordinator();
  if (c == nullptr) return ErrNoLiveDocument;
  // A caret needs both ends. An anchor of -1 with a head of 5 is pushed plainly, while 0 and 0 is
  // a real caret at the start of the text.
  if (anchor < 0 || head < 0) return c->live().PushEdit(handle, version, text);
  return c->live().PushEditAt(handle, version, text, anchor, head);
}

// Reading threads is lenient where changing them is not: an empty handle or an absent coordinator
// gives an empty view, whereas Comment gives ErrUnknownHandle. A refused rights check is still an
// error.
base::Result<ThreadsView> App::NoteThreads(const std::string& handle, const Caller& caller,
                                           std::string_view check) const {
  if (handle.empty()) return ThreadsView{};
  TAVRY_RETURN_IF_ERROR(Check("NoteThreads", Subject::Handle(handle), caller));
  reconcile::Coordinator* c = sh_.Coordinator();
  if (c == nullptr) return ThreadsView{};
  // Accepting is the user interface's alone; its role on the note says whether it may.
  std::string role;
  // This check is a question, not a gate. When it fails, or when the role can't be found, role
  // stays empty and the threads are returned all the same.
  if (Check("AcceptSuggestion", Subject::Handle(handle), caller).ok()) {
    auto in_effect = RoleInEffect(Subject::Handle(handle), caller);
    if (in_effect.ok()) role = *std::move(in_effect);
  }
  return c->comments().NoteThreads(handle, role, check);
}

// The one path for every change to threads below. The order matters: an empty handle is
// ErrUnknownHandle for any caller, then rights are checked under the name in op, then the
// coordinator is looked up, and only then does call run. It runs before this method returns, which
// is why the callers' lambdas may capture their arguments by reference.
base::Result<std::string> App::Comment(
    std::string_view op, const std::string& handle,
    const std::function<base::Result<std::string>(reconcile::Coordinator&)>& call,
    const Caller& caller) const {
  if (handle.empty()) return reconcile::ErrUnknownHandle;
  TAVRY_RETURN_IF_ERROR(Check(op, Subject::Handle(handle), caller));
  reconcile::Coordinator* c = sh_.Coordinator();
  if (c == nullptr) return reconcile::ErrUnknownHandle;
  return call(*c);
}

// The offsets go on together with version and are not examined here. The string returned is
// whatever the comments layer answers.
base::Result<std::string> App::AddThread(const std::string& handle, std::string_view version,
                                         int64_t start, int64_t end, std::string_view text,
                                         const Caller& caller) const {
  return Comment(
      "AddThread", handle,
      [&](reconcile::Coordinator& c) {
        return c.comments().AddThread(handle, version, start, end, text);
      },
      caller);
}

// Concerns the note as a whole, so it takes neither a version nor offsets.
base::Result<std::string> App::AddNoteThread(const std::string& handle, std::string_view text,
                                             const Caller& caller) const {
  return Comment(
      "AddNoteThread", handle,
      [&](reconcile::Coordinator& c) { return c.comments().AddNoteThread(handle, text); }, caller);
}

base::Result<std::string> App::AddElementThread(const std::string& handle, std::string_view element,
                                                std::string_view text, const Caller& caller) const {
  return Comment(
      "AddElementThread", handle,
      [&](reconcile::Coordinator& c) {
        return c.comments().AddElementThread(handle, element, text);
      },
      caller);
}

base::Result<std::string> App::ReplyThread(const std::string& handle, std::string_view thread,
                                           std::string_view text, const Caller& caller) const {
  return Comment(
      "ReplyThread", handle,
      [&](reconcile::Coordinator& c) { return c.comments().ReplyThread(handle, thread, text); },
      caller);
}

// The comments layer reports only success or failure here, so the lambda hands back the comment's
// id as an owned copy. Its return type is spelled out because the early error return and the final
// string would not deduce to one type. The methods below that return an id do the same.
base::Result<std::string> App::EditComment(const std::string& handle, std::string_view thread,
                                           std::string_view comment, std::string_view text,
                                           const Caller& caller) const {
  return Comment(
      "EditComment", handle,
      [&](reconcile::Coordinator& c) -> base::Result<std::string> {
        TAVRY_RETURN_IF_ERROR(c.comments().EditComment(handle, thread, comment, text));
        return std::string(comment);
      },
      caller);
}

base::Result<std::string> App::DeleteComment(const std::string& handle, std::string_view thread,
                                             std::string_view comment, const Caller& caller) const {
  return Comment(
      "DeleteComment", handle,
      [&](reconcile::Coordinator& c) -> base::Result<std::string> {
        TAVRY_RETURN_IF_ERROR(c.comments().DeleteComment(handle, thread, comment));
        return std::string(comment);
      },
      caller);
}

// Returns the thread's id, since the change is to the thread and not to one comment in it.
base::Result<std::string> App::SetThreadResolved(const std::string& handle, std::string_view thread,
                                                 bool resolved, const Caller& caller) const {
  return Comment(
      "SetThreadResolved", handle,
      [&](reconcile::Coordinator& c) -> base::Result<std::string> {
        TAVRY_RETURN_IF_ERROR(c.comments().SetThreadResolved(handle, thread, resolved));
        return std::string(thread);
      },
      caller);
}

// One call both sets and clears a reaction, depending on the flag, which comes after caller here.
// The id returned is the comment's in either case.
base::Result<std::string> App::SetReaction(const std::string& handle, std::string_view thread,
                                           std::string_view comment, std::string_view reaction,
                                           const Caller& caller, bool on) const {
  return Comment(
      "SetReaction", handle,
      [&](reconcile::Coordinator& c) -> base::Result<std::string> {
        TAVRY_RETURN_IF_ERROR(c.comments().SetReaction(handle, thread, comment, reaction, on));
        return std::string(comment);
      },
      caller);
}

// The thread keeps its id, which is returned, and only its place changes. Version and thread are
// neighbouring string views, so their order in the call must be kept by hand.
base::Result<std::string> App::ReattachThread(const std::string& handle, std::string_view version,
                                              std::string_view thread, int64_t start, int64_t end,
                                              const Caller& caller) const {
  return Comment(
      "ReattachThread", handle,
      [&](reconcile::Coordinator& c) -> base::Result<std::string> {
        TAVRY_RETURN_IF_ERROR(c.comments().ReattachThread(handle, version, thread, start, end));
        return std::string(thread);
      },
      caller);
}

}  // namespace tavry::app
