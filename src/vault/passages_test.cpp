/*
 * Runs the passage finder over small vaults written by each test. Filler notes set how rare a
 * question word is, since weights and the cut-off depend on the number of notes; changing a Fill
 * count can therefore change which passages come back.
 */
#include <gmock/gmock.h>

#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

class PassagesTest : public VaultTest {
 protected:
  // The filler shares no word with the questions, so it raises the note count but not the count of
  // notes holding a term.
  void Fill(int notes) {
    for (int i = 0; i < notes; i++)
      Put("n" + std::to_string(i) + ".md", "filler text number " + std::to_string(i) + "\n");
  }
};

// With 3 notes the word weighs ln(4 / 2 + 1) = ln 3, and the limit is ln(4 / (3 / 3 + 1) + 1),
// also ln 3. Equal is not enough, so nothing returns.
TEST_F(PassagesTest, AWordInOneOfThreeNotesIsTooCommon) {
  Fill(2);
  Put("rare.md", "# Rare\nzucchini bread\n");
  EXPECT_TRUE(v_->passages().Passages("zucchini", {}).value().empty());
}

TEST_F(PassagesTest, RareWordsPickTheBestChunkOfEachNote) {
  // Makes 15 notes with the three below: "zucchini", in 3 of them, weighs ln 5 = 1.61 against a
  // limit of 1.30.
  Fill(12);
  Put("a.md", "# Alpha\nintro words\n\n## Bread\nzucchini bread recipe\n");
  Put("b.md", "# Beta\nzucchini soup and zucchini bread\n");
  Put("c.md", "# Gamma\nonly zucchini here\n");
  auto got = v_->passages().Passages("zucchini bread", {}).value();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, 1);
  EXPECT_EQ(got[2].rel_path, "c.md");  // holds one of the two words
  // Looked up by path because a.md and b.md both hold the two words, and their order is not fixed
  // here.
  auto a =
      std::find_if(got.begin(), got.end(), [](const Passage& p) { return p.rel_path == "a.md"; });
  ASSERT_NE(a, got.end());
  EXPECT_EQ(a->text, "Alpha > Bread\n\nzucchini bread recipe");
  auto text = v_->notes().IndexableContent("a.md").value();
  // The offsets cover the chunk's body; the "Alpha > Bread" context in `text` lies outside them.
  EXPECT_EQ(text.substr(a->start, a->end - a->start), "zucchini bread recipe");

  auto two = v_->passages().Passages("zucchini bread", PageOptions{2, 0, nullptr}).value();
  EXPECT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].id, 2);
  // Over budget after the first: later, shorter passages may still come.
  auto tight = v_->passages().Passages("zucchini bread", PageOptions{0, 12, nullptr}).value();
  // The first passage is taken whatever its size, so a small budget never empties the result.
  ASSERT_FALSE(tight.empty());
  EXPECT_EQ(tight[0].rel_path, got[0].rel_path);
  auto kept =
      v_->passages()
          .Passages("zucchini", PageOptions{0, 0, [](const std::string& p) { return p == "c.md"; }})
          .value();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rel_path, "c.md");
}

TEST_F(PassagesTest, NotePassagesAndTexts) {
  Fill(6);
  Put("long.md", "# Long\nfirst part\n\n## Two\nsecond part with zucchini\n");
  auto got = v_->passages().NotePassages("long.md", "zucchini", PageOptions{1, 0, nullptr}).value();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "Long > Two\n\nsecond part with zucchini");
  // No chunk holds these words, yet both come back: NotePassages has no rarity limit.
  auto all = v_->passages().NotePassages("long.md", "nothing here", {}).value();
  ASSERT_EQ(all.size(), 2u);  // text order, whatever the words
  EXPECT_EQ(all[0].id, 1);
  EXPECT_LT(all[0].start, all[1].start);

  v_->search().ContentIndex();
  // In turn: an empty span gives the title, an exact chunk its full text, six loose bytes a slice
  // under the title, and an unknown note "".
  EXPECT_THAT(v_->passages().PassageTexts({{"long.md", 0, 0},
                                           {"long.md", got[0].start, got[0].end},
                                           {"long.md", 0, 6},
                                           {"missing.md", 0, 3}}),
              ElementsAre("Long", "Long > Two\n\nsecond part with zucchini", "Long\n\n# Long", ""));
}

}  // namespace
}  // namespace tavry::vault
