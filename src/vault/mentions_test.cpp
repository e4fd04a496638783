/*
 * Runs the mention rules against a vault filled through Put, with a fake neighbour search standing
 * in where related notes are tested. The fake ignores the note it is asked about and returns fixed
 * lists, so what is left in a result shows the filtering done by Mentions itself.
 */
#include <gmock/gmock.h>

#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

class MentionsTest : public VaultTest {};

// Neighbours by a fixed list; counts how often it is asked.
class FakeNeighbors : public NoteNeighborSearch {
 public:
  std::vector<std::string> LinksFrom(const std::string&) override { return links_from; }
  // Returns all hits whatever the limit and only records it, so a test can check both the number
  // asked for and the trimming.
  std::optional<std::vector<VectorHit>> NoteNeighbors(const std::string&, int limit) override {
    asked++;
    last_limit = limit;
    return hits;
  }
  std::vector<VectorHit> hits;
  std::vector<std::string> links_from;
  int asked = 0;
  int last_limit = 0;
};

TEST(MentionLinkTargetTest, JoinsThePathParts) {
  struct Case {
    std::string rel, want;
  } cases[] = {
      {"a/b/c.md", "a \u203a b \u203a c"},
      {"a/b/c.MD", "a \u203a b \u203a c.MD"},
      {"Plan.md", "Plan"},
      {"md", "md"},
      {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(MentionLinkTarget(c.rel), c.want) << c.rel;
}

TEST_F(MentionsTest, OnlyWordLikeUnambiguousTitlesAreMentionable) {
  ASSERT_TRUE(
      v_->settings().UpdateSettings([](Settings& s) { s.templates_folder = "Templates"; }).ok());
  struct Case {
    std::string rel, text, title;
  } cases[] = {
      {"ab.md", "", ""},
      {"123.md", "", ""},
      {"Cplus.md", "# C++\n", ""},
      {"Garden Plan.md", "", "Garden Plan"},
      {"x.md", "# Kiwi tree\n", "Kiwi tree"},
      {"Twin.md", "", ""},
      {"dir/twin.md", "", ""},
      {"Templates/Weekly.md", "", ""},
      {"Daily Notes/Monday.md", "", ""},
      {"Board.svg", "<svg/>", ""},
  };
  // All notes are stored before the first check, because "Twin.md" and "dir/twin.md" only clash
  // once both exist.
  for (const auto& c : cases) Put(c.rel, c.text);
  for (const auto& c : cases) EXPECT_EQ(v_->mentions().MentionTitle(c.rel), c.title) << c.rel;
}

TEST_F(MentionsTest, UnlinkedReferencesListAndRank) {
  Put("Garden Plan.md", "# Garden Plan\n");
  // Five mentions: two on the first line and one on each of the others, with case and extra spaces
  // ignored.
  Put("five.md", "garden plan, Garden Plan\ngarden   plan\nthe garden plan\nGARDEN PLAN!\n");
  Put("four.md", "\u65e5\u672c garden plan garden plan\ngarden plan\ngarden plan\n");
  // The link excludes this note although it also has a plain mention; the next note has the title
  // only inside a code span, which is not counted.
  Put("linked.md", "garden plan and [[Garden Plan]]\n");
  Put("code.md", "`garden plan`\n");
  auto sources = v_->mentions().UnlinkedReferences("Garden Plan");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].rel_path, "five.md");
  EXPECT_EQ(sources[0].mentions.size(), 3u);
  EXPECT_EQ(sources[0].more, 2);
  EXPECT_EQ(sources[0].mentions[2].ordinal, 2);
  EXPECT_EQ(sources[1].rel_path, "four.md");
  // Two characters and a space come first, so the mention starts at 3 and, being 11 long, ends at
  // 14.
  EXPECT_EQ(sources[1].mentions[0].rune_start, 3);
  EXPECT_EQ(sources[1].mentions[0].rune_end, 14);
  EXPECT_EQ(sources[1].mentions[0].line, "\u65e5\u672c garden plan garden plan");
  EXPECT_EQ(sources[1].more, 1);
}

TEST_F(MentionsTest, RelatedNotesSkipLinkedNotesAndAskOnce) {
  auto neighbors = std::make_shared<FakeNeighbors>();
  v_->providers().SetNoteNeighbors(neighbors);
  Put("a.md", "[[b]]\n");
  Put("b.md", "");
  Put("c.md", "0123456789 the passage here");
  Put("d.md", "[[a]]");
  neighbors->links_from = {"b.md"};
  // The hits drop out one by one: a.md is the note itself, b.md is linked from it and d.md links
  // to it. The second c.md hit is a repeat, so the passage from 11 to 18 stands.
  neighbors->hits = {{"a.md", 0.9f, 0, 1},
                     {"b.md", 0.8f, 0, 1},
                     {"d.md", 0.7f, 0, 1},
                     {"c.md", 0.6f, 11, 18},
                     {"c.md", 0.5f, 0, 1}};
  EXPECT_TRUE(v_->mentions().RelatedNotes("a", 0).empty());
  // A limit of 0 returns before the search is asked.
  EXPECT_EQ(neighbors->asked, 0);
  auto related = v_->mentions().RelatedNotes("a", 5);
  EXPECT_EQ(neighbors->asked, 1);
  // The limit of 5 plus the 20 extra neighbours.
  EXPECT_EQ(neighbors->last_limit, 25);
  ASSERT_EQ(related.size(), 1u);
  EXPECT_EQ(related[0].rel_path, "c.md");
  EXPECT_EQ(related[0].rune_start, 11);
  EXPECT_EQ(related[0].rune_end, 18);
  EXPECT_NE(related[0].snippet.find("the pas"), std::string::npos);
}

}  // namespace
}  // namespace tavry::vault
