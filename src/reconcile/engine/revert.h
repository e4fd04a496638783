// What reverting an agent's run and checking a suggestion against a note's body work with: the
// counts a revert gives, the verdict on each hunk of a suggestion, and the range arithmetic on
// paragraph hunks both rest on.
//
//   HunkFlags flags = FlagHunks(after, MakeHunks(after, before), MakeHunks(after, now));
//   std::vector<Range> typed = ChangedRanges(MakeHunks(then, later));   // in `later`'s offsets
//
// Positions and lengths are code points. Every function is pure.
#ifndef TAVRY_RECONCILE_ENGINE_REVERT_H_
#define TAVRY_RECONCILE_ENGINE_REVERT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"
#include "notedoc/suggestions.h"

namespace tavry::reconcile {

inline const base::Error ErrVersionGone =
    base::Error::New("reconcile: the version this suggestion was made against is gone");

struct RevertResult {
  int64_t reverted = 0;  // hunks applied or found already reverted, and property keys set back
  int64_t skipped = 0;   // hunks and keys left alone: changed again since the run
  friend bool operator==(const RevertResult&, const RevertResult&) = default;
};
// {"reverted", "skipped"}.
void WriteJson(base::JsonWriter& w, const RevertResult& r);

// A suggestion measured against the note's body now.
struct SuggestionCheck {
  bool stale = false;     // its base cannot be loaded, or its hunks do not apply there
  std::string base_body;  // the body at its base
  std::vector<bool> conflicts, applied;  // per hunk of the suggestion
};

// A stretch [from, to] of a text; `from == to` marks a point (where text was removed).
struct Range {
  int64_t from = 0, to = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// Whether two stretches overlap or meet at an end.
bool RangesMeet(const Range& a, const Range& b);

// The stretch of the old text a hunk replaces.
Range OldRange(const notedoc::Hunk& h);

struct HunkFlags {
  std::vector<bool> conflicts, applied;
};
// For each proposed hunk, against the current hunks that meet it (all made from `base`): applied
// when the stretch they cover together reads the same under the proposed hunk as under them,
// else a conflict; neither when none meets it.
HunkFlags FlagHunks(std::string_view base, const std::vector<notedoc::Hunk>& proposed,
                    const std::vector<notedoc::Hunk>& current);

// The stretches of the new text the hunks (ascending, made from an old text) put in, in the new
// text's offsets.
std::vector<Range> ChangedRanges(const std::vector<notedoc::Hunk>& hunks);

// The stretch of the new text a stretch of the old one became under the hunks (ascending, old to
// new); a stretch reaching into a hunk widens to all the hunk put in.
Range MapRange(const Range& r, const std::vector<notedoc::Hunk>& hunks);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_REVERT_H_
