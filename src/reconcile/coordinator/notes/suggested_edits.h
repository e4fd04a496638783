// Suggested edits of a note, filed as suggestion threads of its document: proposed through an
// editor handle as this person, withdrawn, declined or accepted (the accepted change naming the
// suggestion it came from), checked against the note now, and who drafted what was accepted.
//
//   auto id = vault.suggestions().ProposeEdit(opened.handle, opened.version, text, "tidier");
//   vault.suggestions().AcceptSuggestion(opened.handle, *id, std::nullopt);
//
// Each operation forwards to the engine's (engine/threads/note_suggestions.h, where its checks
// are) with this person's comment author in the note as the author or decider, and returns its
// result unchanged. Who may decide is the caller's to check.
//
// Thread safety: any thread while the vault is open. An acceptance takes the note's provenance
// turn before the engine lock, never the other way.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_SUGGESTED_EDITS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_SUGGESTED_EDITS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "reconcile/engine/revert.h"
#include "reconcile/engine/threads/note_suggestions.h"
#include "reconcile/notestate/note_record.h"

namespace tavry::reconcile {

struct VaultContext;
class CommentThreads;

class SuggestedEdits {
 public:
  // `cx` and `comments` outlive the facet.
  SuggestedEdits(VaultContext& cx, CommentThreads& comments) : cx_(cx), comments_(comments) {}
  SuggestedEdits(const SuggestedEdits&) = delete;
  SuggestedEdits& operator=(const SuggestedEdits&) = delete;

  base::Result<std::string> ProposeEdit(const std::string& handle, std::string_view base,
                                        std::string_view text, std::string_view summary);
  // Via the agent client of the provenance recorded for the note now ("" from the interface).
  base::Result<std::string> ProposeEditIn(const std::string& handle, std::string_view base,
                                          std::string_view text, std::string_view summary,
                                          std::string_view batch);
  // Files a suggestion kept elsewhere into the note under its own thread id, as this person (see
  // NoteSuggestions::FileKept).
  base::Result<void> FileKept(const vsync::NoteID& note, std::string_view thread,
                              const notedoc::ProposedEdit& edit, int64_t at);
  base::Result<void> WithdrawSuggestion(const std::string& handle, std::string_view thread);
  base::Result<void> DeclineSuggestion(const std::string& handle, std::string_view thread);
  base::Result<void> AcceptSuggestion(const std::string& handle, std::string_view thread,
                                      const std::optional<std::vector<int64_t>>& hunks);
  SuggestionCheck CheckSuggestion(const std::string& handle, std::string_view thread);
  // Drafts and edited acceptance, as the engine's (an edited acceptance names its suggestion).
  DraftPreview PreviewDraft(const std::string& handle, std::string_view base,
                            std::string_view draft);
  base::Result<void> ReviseSuggestion(const std::string& handle, std::string_view thread,
                                      std::string_view version, std::string_view text,
                                      std::string_view summary);
  base::Result<SuggestionText> SuggestionAsDraft(const std::string& handle,
                                                 std::string_view thread);
  base::Result<void> AcceptSuggestionEdited(const std::string& handle, std::string_view thread,
                                            std::string_view base, std::string_view text);
  base::Result<EngineThreads> SuggestionsOfNote(const vsync::NoteID& note);
  // Change hash (64 hex digits) to the id of the suggestion author to credit, for each accepted
  // suggestion of the note at `path` whose decider may write it; empty for an unknown path, a
  // note that cannot be read or holds no suggestion.
  std::map<std::string, std::string> DraftedBy(const std::string& path);

 private:
  // Runs `accept` so that what it commits names the suggestion `thread`.
  base::Result<void> AcceptAs(const std::string& handle, std::string_view thread,
                              const std::function<base::Result<void>()>& accept);

  VaultContext& cx_;
  CommentThreads& comments_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_SUGGESTED_EDITS_H_
