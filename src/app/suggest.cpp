// Suggestions: a change of a note's body proposed as a thread until someone who may write the
// note accepts it (whole, some of its hunks, or as they edited it), declines it, or its author
// withdraws it; and the draft of one kept on this device per note.
#include "app/agent_steps.h"
#include "app/app.h"
#include "app/app_suggestions.h"
#include "app/hunk_rebase.h"
#include "base/crypto.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::app {
namespace {

std::string NewThreadID() {
  std::array<uint8_t, 8> bytes{};
  base::RandomBytes(bytes);
  return base::Hex(bytes);
}

// The record of an open suggestion; ErrNoSuchSuggestion, ErrAlreadyDecided.
base::Result<SuggestionRecord> OpenRecord(const SuggestionStore& store, const vsync::NoteID& note,
                                          std::string_view thread) {
  std::optional<SuggestionRecord> record = store.Get(note, std::string(thread));
  if (!record) return ErrNoSuchSuggestion;
  if (!record->view.state.empty()) return ErrAlreadyDecided;
  return *std::move(record);
}

}  // namespace

base::Result<AppSuggestions::SuggestionPlace> AppSuggestions::SuggestionGate(
    std::string_view op, const std::string& handle, const Caller& caller) const {
  if (handle.empty()) return reconcile::ErrUnknownHandle;
  TAVRY_RETURN_IF_ERROR(app_.Check(op, Subject::Handle(handle), caller));
  SuggestionPlace at;
  at.c = app_.sh_.Coordinator();
  if (at.c == nullptr) return reconcile::ErrUnknownHandle;
  std::optional<vsync::NoteID> note = at.c->live().NoteForHandle(handle);
  if (!note || *note == vsync::NoteID{}) return reconcile::ErrUnknownHandle;
  at.store = app_.sh_.Suggestions();
  if (at.store == nullptr) return ErrCommentsNotAvailable;
  at.note = *note;
  at.path = at.c->notes().NotePath(*note).value_or("");
  if (at.path.empty()) return reconcile::ErrUnknownHandle;
  return at;
}

base::Result<std::string> AppSuggestions::File(const SuggestionPlace& at, std::string_view version,
                                               std::string_view proposed, std::string_view summary,
                                               std::string_view batch, std::string_view via) const {
  TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(*at.c, at.path));
  if (version != now.version) return ErrMovedPast;
  SuggestionRecord record;
  record.view.hunks = notedoc::MakeHunks(now.body, proposed);
  if (record.view.hunks.empty()) return notedoc::ErrNothingSuggested;
  record.note = at.note;
  record.thread = NewThreadID();
  record.base_body = std::move(now.body);
  record.filed_at = app_.now_();
  record.view.author = at.store->Me();
  record.view.base = std::move(now.version);
  record.view.summary = summary;
  record.view.batch = batch;
  record.view.via = via;
  TAVRY_RETURN_IF_ERROR(at.store->Put(record));
  return record.thread;
}

base::Result<std::string> AppSuggestions::ProposeEdit(const std::string& handle,
                                                      std::string_view version,
                                                      std::string_view text,
                                                      std::string_view summary,
                                                      const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("ProposeEdit", handle, caller));
  return File(at, version, text, summary, "", "");
}

base::Result<std::string> AppSuggestions::WithdrawSuggestion(const std::string& handle,
                                                             std::string_view thread,
                                                             const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("WithdrawSuggestion", handle, caller));
  TAVRY_ASSIGN_OR_RETURN(SuggestionRecord record, OpenRecord(*at.store, at.note, thread));
  if (record.view.author != at.store->Me()) return ErrNotTheAuthor;
  record.view.state = "withdrawn";
  record.view.state_by = at.store->Me();
  record.view.state_at = app_.now_();
  TAVRY_RETURN_IF_ERROR(at.store->Put(record));
  return std::string(thread);
}

base::Result<std::string> AppSuggestions::DeclineSuggestion(const std::string& handle,
                                                            std::string_view thread,
                                                            const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("DeclineSuggestion", handle, caller));
  TAVRY_ASSIGN_OR_RETURN(SuggestionRecord record, OpenRecord(*at.store, at.note, thread));
  record.view.state = "declined";
  record.view.state_by = at.store->Me();
  record.view.state_at = app_.now_();
  TAVRY_RETURN_IF_ERROR(at.store->Put(record));
  return std::string(thread);
}

namespace {

// Writes the accepted body under the suggestion's own provenance and records the decision.
base::Result<void> WriteAccepted(reconcile::Coordinator& c, SuggestionStore& store,
                                 SuggestionRecord record, const std::string& path,
                                 std::string_view body, int64_t now) {
  vsync::Provenance from;
  from.proposal = record.thread;
  TAVRY_RETURN_IF_ERROR(c.edits().WithProvenanceAt(
      path, [&] { return c.edits().SetNoteBody(path, body); }, from));
  TAVRY_ASSIGN_OR_RETURN(Versioned after, NoteSnapshot(c, path));
  record.view.state = "accepted";
  record.view.state_by = store.Me();
  record.view.state_at = now;
  record.view.accept_version = std::move(after.version);
  return store.Put(record);
}

}  // namespace

base::Result<std::string> AppSuggestions::AcceptSuggestion(
    const std::string& handle, std::string_view thread,
    const std::optional<std::vector<int64_t>>& hunks, const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("AcceptSuggestion", handle, caller));
  TAVRY_ASSIGN_OR_RETURN(SuggestionRecord record, OpenRecord(*at.store, at.note, thread));
  TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(*at.c, at.path));
  // A hunk applies only where nobody changed its text since it was measured, moved by what
  // changed before it: anything else is the reviewer's to merge.
  auto placed = RebaseHunks(record.base_body, now.body, record.view.hunks, hunks);
  auto body = placed.ok() ? notedoc::ApplyHunks(now.body, *placed, std::nullopt)
                          : base::Result<std::string>(placed.error());
  if (!body.ok()) {
    if (base::Is(body.error(), notedoc::ErrHunkMoved)) return ErrSuggestionConflict;
    return body.error();
  }
  record.view.accepted = hunks;
  TAVRY_RETURN_IF_ERROR(
      WriteAccepted(*at.c, *at.store, std::move(record), at.path, *body, app_.now_()));
  return std::string(thread);
}

base::Result<std::string> AppSuggestions::AcceptSuggestionEdited(const std::string& handle,
                                                                 std::string_view thread,
                                                                 std::string_view version,
                                                                 std::string_view text,
                                                                 const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at,
                         SuggestionGate("AcceptSuggestionEdited", handle, caller));
  TAVRY_ASSIGN_OR_RETURN(SuggestionRecord record, OpenRecord(*at.store, at.note, thread));
  TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(*at.c, at.path));
  if (version != now.version) return ErrMovedPast;
  record.view.edited = true;
  TAVRY_RETURN_IF_ERROR(
      WriteAccepted(*at.c, *at.store, std::move(record), at.path, text, app_.now_()));
  return std::string(thread);
}

base::Result<std::string> AppSuggestions::ReviseSuggestion(
    const std::string& handle, std::string_view thread, std::string_view version,
    std::string_view text, const Caller& caller, std::string_view summary) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("ReviseSuggestion", handle, caller));
  std::optional<SuggestionRecord> found = at.store->Get(at.note, std::string(thread));
  if (!found) return ErrNoSuchSuggestion;
  if (found->view.author != at.store->Me()) return ErrNotTheAuthor;
  if (!found->view.state.empty()) return ErrAlreadyDecided;
  TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(*at.c, at.path));
  if (version != now.version) return ErrMovedPast;
  std::vector<notedoc::Hunk> hunks = notedoc::MakeHunks(now.body, text);
  if (hunks.empty()) return notedoc::ErrNothingSuggested;
  found->view.hunks = std::move(hunks);
  found->view.base = std::move(now.version);
  found->base_body = std::move(now.body);
  if (!summary.empty()) found->view.summary = summary;
  TAVRY_RETURN_IF_ERROR(at.store->Put(*found));
  return std::string(thread);
}

base::Result<SuggestDraft> AppSuggestions::SuggestionAsDraft(const std::string& handle,
                                                             std::string_view thread,
                                                             const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("SuggestionAsDraft", handle, caller));
  TAVRY_ASSIGN_OR_RETURN(SuggestionRecord record, OpenRecord(*at.store, at.note, thread));
  TAVRY_ASSIGN_OR_RETURN(std::string body,
                         notedoc::ApplyHunks(record.base_body, record.view.hunks, std::nullopt));
  return SuggestDraft{record.view.base, std::move(body), record.thread, false, 0};
}

base::Result<Preview> AppSuggestions::PreviewDraft(const std::string& handle, std::string_view base,
                                                   std::string_view draft,
                                                   const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(SuggestionPlace at, SuggestionGate("PreviewDraft", handle, caller));
  TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(*at.c, at.path));
  Preview preview;
  preview.version = now.version;
  preview.now = now.body;
  if (base == now.version) {
    preview.body = draft;
    return preview;
  }
  // The bodies known at earlier versions are those suggestions were measured against.
  std::optional<std::string> base_body;
  for (const SuggestionRecord& record : at.store->All()) {
    if (record.note == at.note && record.view.base == base) base_body = record.base_body;
  }
  if (!base_body) {
    preview.base_gone = true;
    return preview;
  }
  auto placed =
      RebaseHunks(*base_body, now.body, notedoc::MakeHunks(*base_body, draft), std::nullopt);
  auto merged = placed.ok() ? notedoc::ApplyHunks(now.body, *placed, std::nullopt)
                            : base::Result<std::string>(placed.error());
  if (!merged.ok()) {
    if (base::Is(merged.error(), notedoc::ErrHunkMoved)) return ErrSuggestionConflict;
    return merged.error();
  }
  preview.body = *std::move(merged);
  return preview;
}

}  // namespace tavry::app
