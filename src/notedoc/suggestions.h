// Suggestions: proposed edits of a note's body filed as comment threads (comments.h), carried as
// paragraph-sized hunks against the version they were measured on, revised by their author and
// decided (accepted, declined, withdrawn) by others.
//
//   std::vector<Hunk> hunks = MakeHunks(base, proposed);
//   ApplyHunks(base, hunks, std::vector<int64_t>{0, 2}).value();   // hunks 2 then 0
//
// A suggestion thread holds, beside the thread's keys: "k" = "sug", "bs" (the base version),
// "p" (the hunks as JSON), "sm" (summary, also the first comment), "bt" (batch), "via", and once
// decided "st", "sby", "sat", "ah" (heads after accepting), "ak" (accepted numbers as JSON), "ed".
//
// Thread safety: none; the caller serialises every call on one document.
#ifndef TAVRY_NOTEDOC_SUGGESTIONS_H_
#define TAVRY_NOTEDOC_SUGGESTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "notedoc/anchor.h"
#include "notedoc/containers.h"

namespace tavry::notedoc {

inline const base::Error ErrNothingSuggested =
    base::Error::New("notedoc: a suggestion has to change something");
inline const base::Error ErrNotASuggestion = base::Error::New("notedoc: not a suggestion");
inline const base::Error ErrHunkMoved =
    base::Error::New("notedoc: the text a change is about is not where it was");

// Replace `del` at code point `at` of the base text with `ins`.
struct Hunk {
  int64_t at = 0;
  std::string del, ins;

  friend bool operator==(const Hunk&, const Hunk&) = default;
};
// {"at":..,"del":..,"ins":..}
void WriteJson(base::JsonWriter& w, const Hunk& h);

struct ProposedEdit {
  std::string base;
  std::vector<Hunk> hunks;
  std::string summary, batch, via;
};

struct Suggestion {
  std::string base;
  std::vector<Hunk> hunks;
  std::string summary, batch, via;
  std::string state, state_by;  // state "" while open
  int64_t state_at = 0;
  std::string accept_heads;
  std::optional<std::vector<int64_t>> accepted;
  bool edited = false;
  std::vector<crdt::ExId> proposal_ops;  // of "k", "p", "bs", "sm", "bt", and "via" when present
  std::optional<std::vector<crdt::ExId>> state_ops;  // of "st", "sby", "ah", "ak", "ed", "sat"
};

// The hunks turning `base` into `proposed`, ascending; edits less than 33 code points apart with
// no blank line between them share a hunk, and a hunk spanning paragraphs that each changed
// alike is cut per paragraph. Equal texts give none.
std::vector<Hunk> MakeHunks(std::string_view base, std::string_view proposed);

// The text with the chosen hunks (nullopt: all) applied at exactly their offsets, highest number
// first. Error: ErrHunkMoved when a number is out of range, or a hunk's text is not at its offset
// or reaches into one applied before it; no text then.
base::Result<std::string> ApplyHunks(std::string_view text, const std::vector<Hunk>& hunks,
                                     const std::optional<std::vector<int64_t>>& chosen);

// Files a suggestion as a new thread (its summary, when not blank, the first comment); commits
// "comment". Error: ErrNothingSuggested without hunks.
base::Result<void> AddSuggestionVia(Doc& doc, std::string_view thread_id,
                                    const std::optional<Anchor>& anchor,
                                    std::string_view comment_id, std::string_view author,
                                    int64_t at, const ProposedEdit& edit);

// Replaces the proposal of a suggestion; without an anchor it is about the whole note; a summary
// not blank updates (or writes) the author's first comment. Commits "comment". Errors:
// ErrNothingSuggested, ErrNoSuchThread, ErrNotASuggestion.
base::Result<void> SetSuggestionPatch(Doc& doc, std::string_view thread_id,
                                      const std::optional<Anchor>& anchor,
                                      std::string_view comment_id, int64_t at,
                                      std::string_view base, const std::vector<Hunk>& hunks,
                                      std::string_view summary);

// Records a decision (overwriting any earlier one); commits "comment". Errors: ErrNoSuchThread,
// ErrNotASuggestion.
base::Result<void> SetSuggestionState(Doc& doc, std::string_view thread_id, std::string_view state,
                                      std::string_view person, int64_t at, bool edited,
                                      std::string_view accept_heads,
                                      const std::optional<std::vector<int64_t>>& accepted);

namespace internal {
// Hunks of one changed stretch, cut at blank lines when both sides have as many paragraphs.
std::vector<notedoc::Hunk> SplitParagraphs(int64_t at, std::u32string_view del,
                                           std::u32string_view ins);
}  // namespace internal

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_SUGGESTIONS_H_
