/*
 * Runs FlagHunks over a table of cases, each diffing one base into a proposed text and a present
 * one, and expects the two flags of each proposed hunk.
 */
#include <gtest/gtest.h>

#include "notedoc/suggestions.h"
#include "reconcile/engine/revert.h"

namespace tavry::reconcile {
namespace {

TEST(FlagHunksTest, AHunkIsAppliedWhenTheTextAlreadyReadsAsItWouldMakeIt) {
  const std::string base = "A agent\n\nB typed by me\n\nC agent\n";
  struct Case {
    std::string name, proposed, now;
    std::vector<bool> conflicts, applied;
  };
  // Flags are listed per proposed hunk. The last case proposes three changes, and its middle one
  // gets neither flag because the present text leaves that paragraph as the base had it.
  const std::vector<Case> cases = {
      {"untouched since", "A para\n\nB typed by me\n\nC agent\n", base, {false}, {false}},
      {"put back by hand",
       "A para\n\nB typed by me\n\nC agent\n",
       "A para\n\nB typed by me\n\nC agent\n",
       {false},
       {true}},
      {"changed otherwise",
       "A para\n\nB typed by me\n\nC agent\n",
       "A other\n\nB typed by me\n\nC agent\n",
       {true},
       {false}},
      // The proposal's diff cuts "C agent" where the note's cuts "agent": the same change.
      {"cut at other ends",
       "A para\n\nB para\n\nC para\n",
       "A para\n\nB typed by me\n\nC para\n",
       {false, false, false},
       {true, false, true}},
  };
  for (const Case& c : cases) {
    // Both diffs start from `base`, as FlagHunks compares their offsets in one text.
    const HunkFlags flags =
        FlagHunks(base, notedoc::MakeHunks(base, c.proposed), notedoc::MakeHunks(base, c.now));
    EXPECT_EQ(flags.conflicts, c.conflicts) << c.name;
    EXPECT_EQ(flags.applied, c.applied) << c.name;
  }
}

}  // namespace
}  // namespace tavry::reconcile
