// Drafts of suggestions: a draft previewed merged into the note, a suggestion revised by its
// author or taken back into a draft, and one accepted with the decider's edits.
#include <mutex>

#include "base/clock.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/threads/note_suggestions.h"
#include "reconcile/engine/threads/passages.h"

namespace tavry::reconcile {

// Works out how the note would read if `draft`, written on version `base`, were merged into it
// now. The draft is absorbed into a copy of the note at `base`, and that branch is merged into a
// fork of the live document. Failures come back in `out.error`.
DraftPreview NoteSuggestions::PreviewDraft(const std::string& handle, std::string_view base,
                                           std::string_view draft) {
  DraftPreview out;
  base::MutexLock guard(mu());
  auto found = engine_.threads().LiveDocForHandleLocked(handle);
  if (!found.ok()) {
    out.error = found.error();
    return out;
  }
  auto [live, doc] = *found;
  if (live->board || notedoc::HasCanvas(*doc)) {
    out.error = ErrNoTextToSuggestIn;
    return out;
  }
  // Set before the base is looked up, so a preview failing with ErrVersionGone still carries the
  // present version and body. The later failures reset `out` and carry the error alone.
  out.version = EncodeVersion(live->heads);
  out.now = live->body;
  const std::string text = notedoc::NormalizeText(draft);
  // Nothing has changed since the draft's base, so the normalized draft is itself the result.
  if (base == out.version) {
    out.body = text;
    return out;
  }
  const vsync::Heads at = DecodeVersion(base);
  // A base that decodes to no heads counts as gone, without asking the store.
  auto branch = at.empty() ? base::Result<crdt::Doc>(ErrVersionGone)
                           : st_.deps.docs->versions().LoadAtHeads(at, live->id);
  if (!branch.ok()) {
    out.error = ErrVersionGone;
    return out;
  }
  auto changed = engine_.AbsorbTextLocked(*branch, nullptr, text);
  if (!changed.ok()) {
    out = DraftPreview{};
    out.error = changed.error();
    return out;
  }
  // The draft made no change to its base, so a merge would add nothing and the present body
  // stands.
  if (!*changed) {
    out.body = out.now;
    return out;
  }
  // Merged on a fork, so the note itself stays as it is.
  branch->Commit("", base::NowUnixMillis());
  crdt::Doc fork = doc->Fork();
  if (auto merged = fork.Merge(*branch); !merged.ok()) {
    out = DraftPreview{};
    out.error = merged.error();
    return out;
  }
  auto body = notedoc::Body(fork);
  if (!body.ok()) {
    out = DraftPreview{};
    out.error = body.error();
    return out;
  }
  out.body = *std::move(body);
  return out;
}

// Replaces the suggestion's patch with one measured anew from the present body. The hunks are
// filed under `version`, so InVersion is asked before anything is measured.
base::Result<void> NoteSuggestions::ReviseSuggestion(
    const std::string& handle, std::string_view thread, std::string_view version,
    std::string_view text, std::string_view summary, std::string_view author) {
  return engine_.threads().CommentWrite(
      handle, [&](LiveEntry& live, crdt::Doc& doc) -> base::Result<void> {
        TAVRY_RETURN_IF_ERROR(InVersion(live, version));
        TAVRY_ASSIGN_OR_RETURN(notedoc::Thread t, SuggestionOf(doc, thread));
        // An empty author is refused outright, even if the thread's own `by` is empty too.
        if (author.empty() || t.by != author) return ErrNotCommentAuthor;
        if (!t.suggestion->state.empty()) return ErrAlreadyDecided;
        TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(doc));
        std::vector<notedoc::Hunk> hunks = notedoc::MakeHunks(body, notedoc::NormalizeText(text));
        // A text equal to the present body is an error, so a revision cannot leave the suggestion
        // without hunks.
        if (hunks.empty()) return notedoc::ErrNothingSuggested;
        const std::optional<notedoc::Anchor> anchor = HunkAnchor(doc, body, hunks);
        return notedoc::SetSuggestionPatch(doc, thread, anchor, notedoc::NewID(),
                                           base::NowUnixMillis(), version, hunks, summary);
      });
}

// Rebuilds the full text the suggestion proposes by applying its hunks to the body at its base.
// Text and base are returned together, since the text is only meaningful as an edit of that
// version. Conflicts with the present body do not matter here; only a stale check stops it. The
// suggestion itself is left undecided.
base::Result<SuggestionText> NoteSuggestions::SuggestionAsDraft(const std::string& handle,
                                                                std::string_view thread) {
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(auto found, engine_.threads().LiveDocForHandleLocked(handle));
  auto [live, doc] = found;
  TAVRY_ASSIGN_OR_RETURN(notedoc::Thread t, SuggestionOf(*doc, thread));
  if (!t.suggestion->state.empty()) return ErrAlreadyDecided;
  TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(*doc));
  const SuggestionCheck check = CheckAgainstLocked(*t.suggestion, body, live->id);
  if (check.stale) return ErrVersionGone;
  TAVRY_ASSIGN_OR_RETURN(std::string text,
                         notedoc::ApplyHunks(check.base_body, t.suggestion->hunks, std::nullopt));
  return SuggestionText{t.suggestion->base, std::move(text), t.id};
}

// Merges the decider's whole text, written on `base`, in place of the suggestion's hunks. No check
// for conflicting hunks is made, unlike in AcceptSuggestion.
base::Result<void> NoteSuggestions::AcceptSuggestionEdited(const std::string& handle,
                                                           std::string_view thread,
                                                           std::string_view base,
                                                           std::string_view text,
                                                           std::string_view decider) {
  TAVRY_RETURN_IF_ERROR(MayDecideHere());
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(auto found, engine_.threads().LiveDocForHandleLocked(handle));
  auto [live, doc] = found;
  TAVRY_ASSIGN_OR_RETURN(notedoc::Thread t, SuggestionOf(*doc, thread));
  if (!t.suggestion->state.empty()) return ErrAlreadyDecided;
  const vsync::Heads at = DecodeVersion(base);
  if (at.empty()) return ErrPassageMovedPast;
  auto heads = engine_.live().AbsorbAgainstBaseLocked(*live, at, notedoc::NormalizeText(text));
  if (!heads.ok()) {
    // Only a lost base is reported as a passage moved past; other errors pass through unchanged.
    if (base::Is(heads.error(), ErrBaseLost)) return ErrPassageMovedPast;
    return heads.error();
  }
  // Fetched again because the merge may have replaced the live entry's document, leaving the
  // earlier pointer out of date.
  TAVRY_ASSIGN_OR_RETURN(doc, engine_.live().DocOfLocked(*live));
  // Recorded after the merge, since the state holds the heads the merge gave. No hunk indexes are
  // stored, as the text came from the decider and not from chosen hunks.
  TAVRY_RETURN_IF_ERROR(notedoc::SetSuggestionState(*doc, thread, "accepted", decider,
                                                    base::NowUnixMillis(), true,
                                                    EncodeVersion(*heads), std::nullopt));
  return engine_.live().CommitLiveLocked(*live, "");
}

}  // namespace tavry::reconcile
