/*
 * Checks RebaseHunks by its effect: the placed hunks are applied to the later text and the whole
 * result is compared. Each hunk capitalises the first word of one paragraph, so the capitals in a
 * wanted text show which hunks were taken.
 */
#include "app/hunk_rebase.h"

#include <gtest/gtest.h>

#include "notedoc/suggestions.h"

namespace tavry::app {
namespace {

constexpr char kBase[] = "alpha one\n\nbeta two\n\ngamma three\n";

TEST(RebaseHunks, MovesPastOthersChangesAndRefusesTouchedText) {
  const std::vector<notedoc::Hunk> hunks =
      notedoc::MakeHunks(kBase, "ALPHA one\n\nBETA two\n\nGAMMA three\n");
  // The cases choose hunks by number, so 0 to 2 must exist and 3 must be out of range.
  ASSERT_EQ(hunks.size(), 3u);
  struct Case {
    const char* now;
    std::optional<std::vector<int64_t>> chosen;
    const char* want;  // nullptr: a conflict
  };
  const Case cases[] = {
      {kBase, std::nullopt, "ALPHA one\n\nBETA two\n\nGAMMA three\n"},
      {kBase, std::vector<int64_t>{2, 0}, "ALPHA one\n\nbeta two\n\nGAMMA three\n"},
      // Text added before a hunk moves it; added after leaves it.
      {"intro\n\nalpha one\n\nbeta two\n\ngamma three\n", std::vector<int64_t>{1},
       "intro\n\nalpha one\n\nBETA two\n\ngamma three\n"},
      {"alpha one\n\nbeta two, said he\n\ngamma three\n", std::vector<int64_t>{2},
       "alpha one\n\nbeta two, said he\n\nGAMMA three\n"},
      // Typed right against the hunk's text, or into it: no longer as it was measured.
      {"alpha one\n\nbetamax two\n\ngamma three\n", std::vector<int64_t>{1}, nullptr},
      {"alpha one\n\nbta two\n\ngamma three\n", std::vector<int64_t>{1}, nullptr},
      {kBase, std::vector<int64_t>{3}, nullptr},
  };
  for (const Case& c : cases) {
    auto placed = RebaseHunks(kBase, c.now, hunks, c.chosen);
    if (c.want == nullptr) {
      ASSERT_FALSE(placed.ok()) << c.now;
      EXPECT_TRUE(base::Is(placed.error(), notedoc::ErrHunkMoved));
      continue;
    }
    ASSERT_TRUE(placed.ok()) << c.now << ": " << placed.error().Text();
    // Applied to the later text and not to kBase, because the offsets now belong to it: with
    // "intro" and a blank line in front, "beta" starts at 18 instead of 11.
    auto body = notedoc::ApplyHunks(c.now, *placed, std::nullopt);
    ASSERT_TRUE(body.ok()) << c.now << ": " << body.error().Text();
    EXPECT_EQ(*body, c.want) << c.now;
  }
}

}  // namespace
}  // namespace tavry::app
