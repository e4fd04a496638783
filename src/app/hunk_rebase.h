// Placing a suggestion's hunks, measured on the body it was made against, on the body as it is
// now: each moves by what others changed before it, and one whose text others touched is no
// longer the reviewer's to take as it stands.
//
// Thread safety: pure function.
#ifndef TAVRY_APP_HUNK_REBASE_H_
#define TAVRY_APP_HUNK_REBASE_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "notedoc/suggestions.h"

namespace tavry::app {

// Where each hunk's text starts in `now` (code points), in the hunks' order; nothing for a hunk
// whose text a change from `base` to `now` overlaps or touches at either end (text typed right
// against it included).
std::vector<std::optional<int64_t>> HunkPlaces(std::string_view base, std::string_view now,
                                               const std::vector<notedoc::Hunk>& hunks);

// The chosen hunks (nullopt: all), each once and in offset order, at their offsets in `now`. A
// change from `base` to `now` that overlaps a hunk's text or touches either end of it (text typed
// right against it included) is notedoc::ErrHunkMoved, as is a number out of range.
base::Result<std::vector<notedoc::Hunk>> RebaseHunks(
    std::string_view base, std::string_view now, const std::vector<notedoc::Hunk>& hunks,
    const std::optional<std::vector<int64_t>>& chosen);

}  // namespace tavry::app

#endif  // TAVRY_APP_HUNK_REBASE_H_
