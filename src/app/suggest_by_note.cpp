// Suggestions by note path: the open ones this person may decide, who drafted what was
// accepted, the role one holds, this device's drafts, and the suggestions agents file.
#include "app/agent_steps.h"
#include "app/app.h"
#include "app/app_suggestions.h"
#include "base/trim_space.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notes/suggested_edits.h"
#include "reconcile/coordinator/notes/thread_views.h"
#include "reconcile/coordinator/notices/comment_lists.h"

namespace tavry::app {

// The operation is checked without a subject, since the list spans notes; each entry is then
// tested for readability by this caller, and the ones that fail are dropped. Without a coordinator
// the list is empty rather than an error.
base::Result<std::vector<CommentRef>> AppSuggestions::SuggestionsForMe(const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(app_.Check("SuggestionsForMe", Subject::None(), caller));
  reconcile::Coordinator* c = app_.sh_.Coordinator();
  std::vector<CommentRef> refs;
  if (c == nullptr) return refs;
  refs = reconcile::CommentLists::Of(*c).SuggestionsForMe();
  std::erase_if(refs,
                [&](const CommentRef& r) { return !app_.Readable(Subject::Note(r.rel), caller); });
  return refs;
}

base::Result<std::map<std::string, std::string>> AppSuggestions::DraftedBy(
    const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(app_.Check("DraftedBy", Subject::Note(path), caller));
  reconcile::Coordinator* c = app_.sh_.Coordinator();
  // A vault without history has no accepted suggestions to credit, so the answer is an empty map.
  if (c == nullptr) return std::map<std::string, std::string>{};
  return c->suggestions().DraftedBy(path);
}

base::Result<std::string> App::NoteRole(const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("NoteRole", Subject::Note(path), caller));
  return RoleInEffect(Subject::Note(path), caller);
}

namespace {

// Where a note's draft is kept. The store is borrowed from the shell and is non-null in a value
// returned by NoteOnDevice.
struct OnDevice {
  SuggestionStore* store = nullptr;
  vsync::NoteID note{};
};

// Drafts are keyed by note id, so the path has to be resolved through the coordinator first. No
// coordinator, no store and no such note all give nullopt, and the callers differ in what that
// means: reading finds no draft, dropping succeeds, saving fails.
std::optional<OnDevice> NoteOnDevice(Shell& shell, const std::string& path) {
  reconcile::Coordinator* c = shell.Coordinator();
  SuggestionStore* store = shell.Suggestions();
  if (c == nullptr || store == nullptr) return std::nullopt;
  std::optional<vsync::NoteID> note = c->notes().NoteIDForPath(path);
  if (!note) return std::nullopt;
  return OnDevice{store, *note};
}

}  // namespace

// The flag tells a stored draft from none, because a default SuggestDraft alone could be mistaken
// for an empty one. The permission is checked under the name "SuggestDraft", not the method's own.
base::Result<std::pair<SuggestDraft, bool>> AppSuggestions::SuggestDraftOf(
    const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(app_.Check("SuggestDraft", Subject::Note(path), caller));
  std::optional<OnDevice> at = NoteOnDevice(app_.sh_, path);
  if (!at) return std::pair{SuggestDraft{}, false};
  std::optional<SuggestDraft> draft = at->store->Draft(at->note);
  if (!draft) return std::pair{SuggestDraft{}, false};
  return std::pair{*std::move(draft), true};
}

base::Result<void> AppSuggestions::SaveSuggestDraft(const std::string& path, const Caller& caller,
                                                    const SuggestDraft& draft) const {
  TAVRY_RETURN_IF_ERROR(app_.Check("SaveSuggestDraft", Subject::Note(path), caller));
  std::optional<OnDevice> at = NoteOnDevice(app_.sh_, path);
  if (!at) return reconcile::ErrUnknownHandle;
  SuggestDraft saved = draft;
  // Zero means the caller gave no time, so the draft is stamped now; a time already set, say 5, is
  // stored as given.
  if (saved.at == 0) saved.at = app_.now_();
  return at->store->SetDraft(at->note, saved);
}

base::Result<void> AppSuggestions::DropSuggestDraft(const std::string& path,
                                                    const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(app_.Check("DropSuggestDraft", Subject::Note(path), caller));
  std::optional<OnDevice> at = NoteOnDevice(app_.sh_, path);
  // Dropping is repeatable: a note that cannot be found has no draft left to remove.
  if (!at) return base::Ok();
  return at->store->DropDraft(at->note);
}

// Runs `fn` with a document handle opened just for the call. The handle is closed before
// returning, so `fn` must not keep it.
base::Result<std::string> AppSuggestions::WithNoteHandle(
    reconcile::Coordinator& c, const std::string& path,
    const std::function<base::Result<std::string>(const std::string&)>& fn) const {
  TAVRY_ASSIGN_OR_RETURN(reconcile::Opened opened, c.live().OpenDoc(path));
  if (opened.handle.empty()) return ErrNoHistoryLayer;
  base::Result<std::string> done = fn(opened.handle);
  // The result is held in `done` rather than returned at once, so that the handle is closed after
  // a failed `fn` too.
  c.live().CloseDoc(opened.handle);
  return done;
}

// Files an agent's suggestion: reads the note, checks `version` against it, lets `make` build the
// proposed body from that same snapshot, and proposes it under the caller's provenance. The
// returned Written carries the thread, the sanitizing counts and the version the proposal was
// measured in.
base::Result<Written> AppSuggestions::FileForAgent(
    reconcile::Coordinator& c, const std::string& path, std::string_view version,
    const std::function<base::Result<BodyChange>(const std::string& body)>& make,
    std::string_view summary, std::string_view batch, const Caller& caller) const {
  std::optional<vsync::NoteID> note = c.notes().NoteIDForPath(path);
  if (!note) return ErrNoSuchNote;
  Written w;
  w.path = path;
  w.id = vsync::NoteHex(*note);
  w.kind = "suggestion";
  TAVRY_RETURN_IF_ERROR(c.edits().WithProvenanceAt(
      path,
      [&]() -> base::Result<void> {
        TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(c, path));
        // An empty version is refused like an old one, so an agent cannot propose without naming
        // what it read. The error carries the current version and body, which is enough to redo
        // the edit and try again.
        if (version.empty() || version != now.version) {
          return StaleError::Make(now.version, now.body);
        }
        TAVRY_ASSIGN_OR_RETURN(BodyChange proposed, make(now.body));
        w.sanitized = proposed.counts;
        // The summary is the agent's text as well. What was removed from it is not counted in
        // w.sanitized, which covers the body alone.
        const std::string clean_summary = SanitizeAgentText(summary).first;
        // The agent's client, the provenance recorded for the note meanwhile, is the "via".
        TAVRY_ASSIGN_OR_RETURN(w.thread, WithNoteHandle(c, path, [&](const std::string& handle) {
                                 return c.suggestions().ProposeEditIn(
                                     handle, version, proposed.body, clean_summary, batch);
                               }));
        w.before = std::string(version);
        return base::Ok();
      },
      caller.Provenance()));
  return w;
}

// Proposes either a list of edits or a whole new body; when both are given the edits win and
// `whole` is ignored.
base::Result<Written> AppSuggestions::SuggestEdit(std::string_view reference,
                                                  std::string_view version,
                                                  const std::vector<Edit>& edits,
                                                  const Caller& caller, std::string_view whole,
                                                  std::string_view summary,
                                                  std::string_view batch) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, app_.AgentNote("SuggestEdit", reference, caller));
  if (notefile::IsWhiteboard(note.second)) return ErrWhiteboardBody;
  return FileForAgent(
      *note.first, note.second, version,
      [&](const std::string& body) -> base::Result<BodyChange> {
        if (!edits.empty()) return ApplyEdits(body, edits);
        // This runs after the version check in FileForAgent, so a stale version is reported before
        // an empty proposal. It also means a note cannot be emptied by way of `whole`.
        if (whole.empty()) return ErrNothingProposed;
        auto [text, counts] = SanitizeAgentText(whole);
        return BodyChange{std::move(text), counts};
      },
      summary, batch, caller);
}

// Proposes `text` as an addition under `heading`, unless the note already holds it. The append is
// worked out twice: once here to detect that case, and once in FileForAgent on the body it reads.
base::Result<Written> AppSuggestions::SuggestAppend(std::string_view reference,
                                                    std::string_view heading, std::string_view text,
                                                    std::string_view batch,
                                                    const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, app_.AgentNote("SuggestAppend", reference, caller));
  reconcile::Coordinator& c = *note.first;
  if (notefile::IsWhiteboard(note.second)) return ErrWhiteboardBody;
  TAVRY_ASSIGN_OR_RETURN(Versioned now, NoteSnapshot(c, note.second));
  // Named, not bound, so that the lambdas below may capture them.
  const std::pair<std::string, Sanitized> cleaned = SanitizeAgentText(CutTrailingNewlines(text));
  const std::string& clean = cleaned.first;
  const Sanitized counts = cleaned.second;
  const std::string under = SanitizeAgentText(base::TrimSpace(heading)).first;
  // AppendUnder returning the same body means there is nothing to add. Appending "second paragraph
  // there" to a note with that line files no thread; the caller gets the current version with
  // `unchanged` set.
  if (AppendUnder(now.body, under, clean) == now.body) {
    Written w;
    w.path = note.second;
    w.id = NoteIDText(c, w.path);
    w.version = now.version;
    w.unchanged = true;
    return w;
  }
  // Only the appended lines are the agent's: the rest of the body is filed as the note holds it.
  return FileForAgent(
      c, note.second, now.version,
      [&](const std::string& body) -> base::Result<BodyChange> {
        return BodyChange{AppendUnder(body, under, clean), counts};
      },
      "", batch, caller);
}

// The state as recorded in the thread, without trying the suggestion against the note's present
// text; SuggestionStatusNow does that.
base::Result<SuggestionView> AppSuggestions::SuggestionStatus(std::string_view reference,
                                                              std::string_view thread,
                                                              const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, app_.AgentNote("SuggestionStatus", reference, caller));
  TAVRY_ASSIGN_OR_RETURN(notedoc::Thread t, ThreadOf(*note.first, note.second, thread));
  return reconcile::ViewOfDocSuggestion(*t.suggestion, t.by);
}

// Gives the thread's view together with a fresh check of the suggestion against the open document.
// It is permitted under the same name as SuggestionStatus, so a grant covers both or neither.
base::Result<ThreadView> AppSuggestions::SuggestionStatusNow(std::string_view reference,
                                                             std::string_view thread,
                                                             const Caller& caller) const {
  TAVRY_ASSIGN_OR_RETURN(auto note, app_.AgentNote("SuggestionStatus", reference, caller));
  reconcile::Coordinator& c = *note.first;
  TAVRY_ASSIGN_OR_RETURN(notedoc::Thread t, ThreadOf(c, note.second, thread));
  ThreadView view = reconcile::ViewOfThread(t, notedoc::Span{}, "", NoteIDText(c, note.second));
  reconcile::SuggestionCheck check;
  // The check leaves through the captured variable; the empty string just satisfies
  // WithNoteHandle's result type. An error below therefore comes from opening the document, not
  // from the check's verdict.
  auto checked = WithNoteHandle(c, note.second, [&](const std::string& handle) {
    check = c.suggestions().CheckSuggestion(handle, thread);
    return base::Result<std::string>(std::string());
  });
  if (!checked.ok()) return checked.error();
  reconcile::JudgeSuggestion(view, check);
  return view;
}

// Finds one suggestion by scanning the threads of the note. An unknown note and an unknown thread
// give the same error.
base::Result<notedoc::Thread> AppSuggestions::ThreadOf(reconcile::Coordinator& c,
                                                       const std::string& path,
                                                       std::string_view thread) const {
  std::optional<vsync::NoteID> id = c.notes().NoteIDForPath(path);
  if (!id) return ErrNoSuchSuggestion;
  TAVRY_ASSIGN_OR_RETURN(reconcile::EngineThreads found, c.suggestions().SuggestionsOfNote(*id));
  for (notedoc::Thread& t : found.threads) {
    // `found` is local to this call, so the thread can be moved out of it instead of copied.
    if (t.id == thread) return std::move(t);
  }
  return ErrNoSuchSuggestion;
}

}  // namespace tavry::app
