// Finding a thread's passage again and judging a suggestion against the note as it is now.
//
//   if (auto at = UniquePassage(body, *thread.anchor)) SetAnchorOn(at->first, at->second);
//   SuggestionCheck check = CheckHunksAgainst(base_body, suggestion.hunks, body);
//
// Offsets are code points of the body. Thread safety: pure functions.
#ifndef TAVRY_RECONCILE_ENGINE_THREADS_PASSAGES_H_
#define TAVRY_RECONCILE_ENGINE_THREADS_PASSAGES_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/doc.h"
#include "notedoc/anchor.h"
#include "notedoc/suggestions.h"
#include "reconcile/engine/revert.h"

namespace tavry::reconcile {

// The longest quote a thread stores whole; one this long may have been cut, so it is never
// searched for.
inline constexpr size_t kStoredQuoteRunes = 500;

// [from, to) of the anchor's quote where its context, quote and context occur exactly once in
// the body; none for an empty or possibly cut quote, or no single place.
std::optional<std::pair<int64_t, int64_t>> UniquePassage(std::string_view body,
                                                         const notedoc::Anchor& anchor);

// The passage the hunks (ascending, of `body`) are about: from the first hunk's start to the last
// one's end, a pure insertion widened by the rune after it. None when nothing is left to mark (an
// insertion at the very end) or no anchor can be made there.
std::optional<notedoc::Anchor> HunkAnchor(const crdt::Doc& doc, std::string_view body,
                                          const std::vector<notedoc::Hunk>& hunks);

// The suggestion's hunks against `current`, all measured in `base_body`: stale when they do not
// apply there; else a hunk is applied when a change since the base that meets it is exactly it,
// and in conflict when any other change meets it (spans with both ends counted, touching counts).
SuggestionCheck CheckHunksAgainst(std::string base_body, const std::vector<notedoc::Hunk>& hunks,
                                  std::string_view current);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_THREADS_PASSAGES_H_
