// Suggested edits as this person: proposals, withdrawals and decisions through an editor handle,
// acceptances that name their suggestion, and who drafted what the note took in.
#include "reconcile/coordinator/notes/suggested_edits.h"

#include "base/crypto.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/comment_threads.h"

namespace tavry::reconcile {

// Turns an editor handle into its note and this person's comment author there, then hands the work
// to the engine under that name. Both kinds of acceptance pass through AcceptAs, which sets the
// suggestion's id as the note's provenance around the engine call, so the committed change can be
// traced back to it. DraftedBy starts from a path instead: it reads the note's suggestions, drops
// acceptances their signer had no right to make, and maps the changes of the rest to whoever
// proposed them.
base::Result<std::string> SuggestedEdits::ProposeEdit(const std::string& handle,
                                                      std::string_view base, std::string_view text,
                                                      std::string_view summary) {
  const std::string author = comments_.CommentAuthor(comments_.NoteOfHandle(handle));
  // The two empty strings are the batch and the client: a proposal made this way belongs to no
  // batch and names no agent, even while the note has a client recorded.
  return cx_.engine->suggestions().ProposeEditIn(handle, base, text, summary, "", "", author);
}

base::Result<std::string> SuggestedEdits::ProposeEditIn(const std::string& handle,
                                                        std::string_view base,
                                                        std::string_view text,
                                                        std::string_view summary,
                                                        std::string_view batch) {
  const vsync::NoteID note = comments_.NoteOfHandle(handle);
  const std::string author = comments_.CommentAuthor(note);
  // Read at the moment of the call, so a caller acting for an agent has to call while that agent's
  // provenance is still in force for the note.
  const std::string via = cx_.provs.Of(note).client;
  return cx_.engine->suggestions().ProposeEditIn(handle, base, text, summary, batch, via, author);
}

base::Result<void> SuggestedEdits::FileKept(const vsync::NoteID& note, std::string_view thread,
                                            const notedoc::ProposedEdit& edit, int64_t at) {
  // Takes the note itself, so no editor handle is needed, and passes on the caller's `at`
  // unchanged.
  return cx_.engine->suggestions().FileKept(note, thread, edit, comments_.CommentAuthor(note), at);
}

base::Result<void> SuggestedEdits::WithdrawSuggestion(const std::string& handle,
                                                      std::string_view thread) {
  const std::string author = comments_.CommentAuthor(comments_.NoteOfHandle(handle));
  return cx_.engine->suggestions().WithdrawSuggestion(handle, thread, author);
}

base::Result<void> SuggestedEdits::DeclineSuggestion(const std::string& handle,
                                                     std::string_view thread) {
  const std::string decider = comments_.CommentAuthor(comments_.NoteOfHandle(handle));
  return cx_.engine->suggestions().DeclineSuggestion(handle, thread, decider);
}

base::Result<void> SuggestedEdits::AcceptAs(const std::string& handle, std::string_view thread,
                                            const std::function<base::Result<void>()>& accept) {
  const vsync::NoteID note = comments_.NoteOfHandle(handle);
  // The zero id stands for no note, so there is no provenance to set; `accept` still runs, and the
  // engine's own answer for such a handle reaches the caller.
  if (note == vsync::NoteID{}) return accept();
  vsync::Provenance from;
  // Only the proposal is filled in; the other fields of this provenance keep their defaults while
  // `accept` runs.
  from.proposal = std::string(thread);
  return cx_.provs.With(note, from, accept);
}

base::Result<void> SuggestedEdits::AcceptSuggestion(
    const std::string& handle, std::string_view thread,
    const std::optional<std::vector<int64_t>>& hunks) {
  // Looked up before AcceptAs takes the provenance turn, so inside the turn only the engine call
  // is left to do.
  const std::string decider = comments_.CommentAuthor(comments_.NoteOfHandle(handle));
  return AcceptAs(handle, thread, [&] {
    return cx_.engine->suggestions().AcceptSuggestion(handle, thread, hunks, decider);
  });
}

SuggestionCheck SuggestedEdits::CheckSuggestion(const std::string& handle,
                                                std::string_view thread) {
  return cx_.engine->suggestions().CheckSuggestion(handle, thread);
}

DraftPreview SuggestedEdits::PreviewDraft(const std::string& handle, std::string_view base,
                                          std::string_view draft) {
  return cx_.engine->suggestions().PreviewDraft(handle, base, draft);
}

base::Result<void> SuggestedEdits::ReviseSuggestion(const std::string& handle,
                                                    std::string_view thread,
                                                    std::string_view version, std::string_view text,
                                                    std::string_view summary) {
  const std::string author = comments_.CommentAuthor(comments_.NoteOfHandle(handle));
  return cx_.engine->suggestions().ReviseSuggestion(handle, thread, version, text, summary, author);
}

base::Result<SuggestionText> SuggestedEdits::SuggestionAsDraft(const std::string& handle,
                                                               std::string_view thread) {
  return cx_.engine->suggestions().SuggestionAsDraft(handle, thread);
}

base::Result<void> SuggestedEdits::AcceptSuggestionEdited(const std::string& handle,
                                                          std::string_view thread,
                                                          std::string_view base,
                                                          std::string_view text) {
  const std::string decider = comments_.CommentAuthor(comments_.NoteOfHandle(handle));
  // The edited text is committed inside the same turn as a plain acceptance, so History names the
  // suggestion even where the person changed its wording.
  return AcceptAs(handle, thread, [&] {
    return cx_.engine->suggestions().AcceptSuggestionEdited(handle, thread, base, text, decider);
  });
}

base::Result<EngineThreads> SuggestedEdits::SuggestionsOfNote(const vsync::NoteID& note) {
  return cx_.engine->suggestions().SuggestionsOfNote(note);
}

std::map<std::string, std::string> SuggestedEdits::DraftedBy(const std::string& path) {
  std::map<std::string, std::string> drafted;
  std::optional<vsync::NoteID> note = cx_.index.IDForPath(path);
  if (!note) return drafted;
  auto found = SuggestionsOfNote(*note);
  // Leaves before the same-person test is made, so a note without suggestions costs no more than
  // the read.
  if (!found.ok() || found->threads.empty()) return drafted;
  const SamePersonTest same = comments_.SamePerson(*note);
  for (const notedoc::Thread& t : found->threads) {
    if (t.suggestion->state != "accepted") continue;
    // Without an entry in `states` there is no signed decision to judge, so the acceptance earns
    // no credit.
    auto state = found->states.find(t.id);
    if (state == found->states.end()) continue;
    // The state field alone proves nothing, since a peer can write "accepted" under another's
    // name; the decision's signer must be someone who may make it.
    if (!comments_.MayDecide(t.suggestion->state, same, *note, t, state->second)) continue;
    // The signer of the change that made the thread outranks the name written in it: a suggestion
    // signed by user 2 but naming "someone" is credited to user 2. The written name serves only
    // when no signer is known.
    auto signer = found->signers.find(OpKey(t.made));
    const std::string& author = signer != found->signers.end() ? signer->second : t.by;
    // An acceptance may record several heads, and each gets its own entry; if two suggestions
    // record the same head, the later one in the list wins.
    for (const vsync::Hash32& h : DecodeVersion(t.suggestion->accept_heads)) {
      drafted[base::Hex(h)] = author;
    }
  }
  return drafted;
}

}  // namespace tavry::reconcile
