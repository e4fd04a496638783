// Suggestions: a change of a note's body proposed as a thread of the note until someone who may
// write the note accepts it (whole, some of its hunks, or as they edited it), declines it, or its
// author withdraws it; and the draft of one kept on this device per note.
#include "app/agent_steps.h"
#include "app/app.h"
#include "app/app_suggestions.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notes/suggested_edits.h"

namespace tavry::app {

// Common entry of the handle operations: checks the caller's permission for `op`, then resolves
// the handle to its coordinator, note and path. The check comes before the lookups, so a caller
// without permission gets that error whether or not the note can be found. A missing coordinator,
// note or path all answer ErrUnknownHandle.
base::Result<AppSuggestions::SuggestionPlace> AppSuggestions::SuggestionGate(
    std::string_view op, const std::string& handle, const Caller& caller) const {
  if (handle.empty()) return reconcile::ErrUnknownHandle;
  TAVRY_RETURN_IF_ERROR(app_.Check(op, Subject::Handle(handle), caller));
  SuggestionPlace at;
  at.c = app_.sh_.Coordinator();
  if (at.c == nullptr) return reconcile::ErrUnknownHandle;
  std::optional<vsync::NoteID> note = at.c->live().NoteForHandle(handle);
  // A default-constructed id counts as no note.
  if (!note || *note == vsync::NoteID{}) return reconcile::ErrUnknownHandle;
  at.note = *note;
  // A note can be known by id and yet have no path; it is then refused like an unknown handle.
  at.path = at.c->notes().NotePath(*note).value_or("");
  if (at.path.empty()) return reconcile::ErrUnknownHandle;
  return at;
}

base::Result<std::string> AppSuggestions::ProposeEdit(const std::string& handle,
                                                      std::string_view version,
                                                      std::string_view text,
                                                      std::string_view summary,
                                                      const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("ProposeEdit", handle, caller));
  return at.c->suggestions().ProposeEdit(handle, version, text, summary);
}

// The coordinator reports just success or an error here, so the thread id passed in is handed back
// as the result. The decline, accept and revise operations below do the same.
base::Result<std::string> AppSuggestions::WithdrawSuggestion(const std::string& handle,
                                                             std::string_view thread,
                                                             const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("WithdrawSuggestion", handle, caller));
  TAVRY_RETURN_IF_ERROR(at.c->suggestions().WithdrawSuggestion(handle, thread));
  return std::string(thread);
}

base::Result<std::string> AppSuggestions::DeclineSuggestion(const std::string& handle,
                                                            std::string_view thread,
                                                            const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("DeclineSuggestion", handle, caller));
  TAVRY_RETURN_IF_ERROR(at.c->suggestions().DeclineSuggestion(handle, thread));
  return std::string(thread);
}

// Without `hunks` the whole suggestion is accepted. Otherwise the numbers pick hunks counted from
// zero: for a suggestion that changes two paragraphs, {1} applies the second and leaves the first
// as it was.
base::Result<std::string> AppSuggestions::AcceptSuggestion(
    const std::string& handle, std::string_view thread,
    const std::optional<std::vector<int64_t>>& hunks, const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("AcceptSuggestion", handle, caller));
  TAVRY_RETURN_IF_ERROR(at.c->suggestions().AcceptSuggestion(handle, thread, hunks));
  return std::string(thread);
}

// `text` is the full body as the person edited it, and `version` the one that body was written
// against. It also settles a suggestion whose plain acceptance ends in a conflict.
base::Result<std::string> AppSuggestions::AcceptSuggestionEdited(const std::string& handle,
                                                                 std::string_view thread,
                                                                 std::string_view version,
                                                                 std::string_view text,
                                                                 const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at,
                         SuggestionGate("AcceptSuggestionEdited", handle, caller));
  TAVRY_RETURN_IF_ERROR(at.c->suggestions().AcceptSuggestionEdited(handle, thread, version, text));
  return std::string(thread);
}

// Replaces what an open thread proposes; the note's own body stays as it is. A decided thread
// answers ErrAlreadyDecided, and a version the note has left behind ErrMovedPast.
base::Result<std::string> AppSuggestions::ReviseSuggestion(
    const std::string& handle, std::string_view thread, std::string_view version,
    std::string_view text, const Caller& caller, std::string_view summary) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("ReviseSuggestion", handle, caller));
  TAVRY_RETURN_IF_ERROR(
      at.c->suggestions().ReviseSuggestion(handle, thread, version, text, summary));
  return std::string(thread);
}

// Turns a filed suggestion into an editable draft: its base version, body and thread. Nothing is
// stored on the device by this call; keeping the draft takes a separate SaveSuggestDraft.
base::Result<SuggestDraft> AppSuggestions::SuggestionAsDraft(const std::string& handle,
                                                             std::string_view thread,
                                                             const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("SuggestionAsDraft", handle, caller));
  TAVRY_ASSIGN_OR_RETURN(reconcile::SuggestionText text,
                         at.c->suggestions().SuggestionAsDraft(handle, thread));
  return SuggestDraft{std::move(text.base), std::move(text.body), std::move(text.thread), false, 0};
}

// Shows what the note would read like with the draft merged in, without filing anything.
base::Result<Preview> AppSuggestions::PreviewDraft(const std::string& handle, std::string_view base,
                                                   std::string_view draft,
                                                   const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("PreviewDraft", handle, caller));
  reconcile::DraftPreview made = at.c->suggestions().PreviewDraft(handle, base, draft);
  // The error is a separate field of `made`, so it can still be read after the texts are moved
  // out.
  Preview preview{std::move(made.body), std::move(made.version), std::move(made.now), false};
  if (!made.error.ok()) {
    // A base version that is no longer held is an answer, not a failure: the body is emptied,
    // base_gone is set, and `now` still carries the note's current text. Other errors are returned
    // as they are.
    if (!base::Is(made.error.error(), reconcile::ErrVersionGone)) return made.error.error();
    preview.body.clear();
    preview.base_gone = true;
  }
  return preview;
}

}  // namespace tavry::app
