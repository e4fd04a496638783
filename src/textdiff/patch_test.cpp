/*
 * Makes patches between two texts, applies them to the old text, a changed one or an unrelated
 * one, and checks both the merged text and the flags in applied. Fixed texts cover placing,
 * dropping and splitting; generated ones cover the round trip. Literals go through U first,
 * because patch offsets count code points, not bytes.
 */
#include "textdiff/patch.h"

#include <gtest/gtest.h>

#include "textdiff/diff_test_util.h"

namespace tavry::textdiff {
namespace {

std::u32string U(std::string_view utf8) { return ToCodePoints(utf8); }

TEST(PatchTest, CarriesEditsOntoAChangedText) {
  const std::vector<Patch> patches = PatchMake(U("The quick brown fox jumps over the lazy dog."),
                                               U("The quick red fox jumps over the lazy dog!"));
  // "That" moves the first hunk one place right, so the second is expected one place right too;
  // "jumped" and "a" cancel that shift, and the search nearby must absorb the difference.
  PatchResult result = PatchApply(patches, U("That quick brown fox jumped over a lazy dog."));
  EXPECT_EQ(ToUTF8(result.text), "That quick red fox jumped over a lazy dog!");
  EXPECT_EQ(result.applied, (std::vector<bool>{true, true}));
}

TEST(PatchTest, PatchWithoutAPlaceIsLeftOut) {
  const std::vector<Patch> patches = PatchMake(U("The quick brown fox jumps over the lazy dog."),
                                               U("The quick red fox jumps over the lazy dog!"));
  PatchResult result =
      PatchApply(patches, U("Something else entirely, nothing like it at all here."));
  // The second hunk only swaps the final full stop, and the padding PatchApply puts after the text
  // helps it match there.
  EXPECT_EQ(ToUTF8(result.text), "Something else entirely, nothing like it at all here!");
  EXPECT_EQ(result.applied, (std::vector<bool>{false, true}));
}

TEST(PatchTest, NoPatches) {
  EXPECT_TRUE(PatchMake(U("same 😀"), U("same 😀")).empty());
  EXPECT_TRUE(PatchMake(U(""), U("")).empty());
  // An empty list has to return before the padding step, which reads the first and last patch.
  PatchResult result = PatchApply({}, U("text"));
  EXPECT_EQ(ToUTF8(result.text), "text");
  EXPECT_TRUE(result.applied.empty());
}

// A deletion longer than a match can be is cut into pieces that each report; one more than
// twice that long goes whole.
TEST(PatchTest, LongDeletions) {
  // Pieces have room for 28 code points before their trailing context, 4 of them leading context:
  // 50 goes as 24 + 24 + 2, while 100 exceeds 64 and stays whole.
  for (auto [deleted, pieces] : {std::pair{50, 3u}, std::pair{100, 1u}}) {
    std::u32string middle;
    // Capitals never occur in the x and y runs, so the diff is a single deletion and gives one
    // patch.
    for (int i = 0; i < deleted; i++) middle += static_cast<char32_t>(U'A' + i % 26);
    const std::u32string a = U("xxxxxxxxxx") + middle + U("yyyyyyyyyy");
    const std::u32string b = U("xxxxxxxxxxyyyyyyyyyy");
    const std::vector<Patch> patches = PatchMake(a, b);
    ASSERT_EQ(patches.size(), 1u);
    PatchResult result = PatchApply(patches, a);
    EXPECT_EQ(result.text, b);
    EXPECT_EQ(result.applied, std::vector<bool>(pieces, true)) << deleted;
  }
}

TEST(PatchTest, RoundTripOnTheOldText) {
  RandomTexts texts(23);
  for (int i = 0; i < 200; i++) {
    const std::u32string a = texts.Make(texts.Below(600));
    // Every fifth round makes b independently of a, so large rewrites are covered as well as
    // edits.
    const std::u32string b = i % 5 == 0 ? texts.Make(texts.Below(300)) : texts.Edit(a, 1 + i % 12);
    PatchResult result = PatchApply(PatchMake(a, b), a);
    ASSERT_EQ(result.text, b);
    // Goes over applied rather than the patches, since splitting can yield more entries than
    // patches.
    for (bool applied : result.applied) ASSERT_TRUE(applied);
  }
}

}  // namespace
}  // namespace tavry::textdiff
