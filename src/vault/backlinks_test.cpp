/*
 * Writes small vaults to disk and checks what backlinks and tag sources report about them. One
 * test compares the result with a plain text scan over a generated vault, which covers many mixes
 * of links and fences. The others use a few handmade notes each, to pin down snippets, dangling
 * fragments, board pages, sort order, and titles. Each test starts by putting its files in place
 * and then asks through the vault's links.
 */
#include <gmock/gmock.h>

#include <random>
#include <set>

#include "base/json_writer.h"
#include "canvas/pages.h"
#include "canvas/svg.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

class BacklinksTest : public VaultTest {};

std::string Json(const BacklinkSource& b) {
  base::JsonWriter w;
  w.Value(b);
  return w.Finish().value();
}

// Every source and line the backlinks report must be what a plain reading of the files finds: the
// lines outside ``` fences that hold "[[<target name>]]".
TEST_F(BacklinksTest, AgreeWithAnIndependentScan) {
  // The fixed seed makes the same vault at each run, so a failure can be repeated.
  std::mt19937 rng(11);
  const int kNotes = 30;
  // Names run from n100 to n129, all of one length, so none is the beginning of another.
  auto name = [](int i) { return "n" + std::to_string(100 + i); };
  std::map<std::string, std::map<std::string, std::vector<std::string>>>
      expected;  // target → source → lines
  for (int i = 0; i < kNotes; i++) {
    std::string text;
    bool fenced = false;
    for (int line = 0; line < 12; line++) {
      std::string l;
      // 0 makes a fence line and 1 plain words; 2, 3 and 4 make links, so about three lines in
      // five carry two of them, one plain and one with an alias.
      switch (rng() % 5) {
        case 0:
          l = "```";
          break;
        case 1:
          l = "plain words";
          break;
        default: {
          int t = static_cast<int>(rng() % kNotes);
          l = "see [[" + name(t) + "]] and [[" + name(static_cast<int>(rng() % kNotes)) +
              "|alias]]";
        }
      }
      text += l + "\n";
      // The state before the toggle is what counts: the fence line itself and the lines after an
      // opening one are skipped. A fence left open runs to the end of the note.
      bool was_fenced = fenced;
      if (l == "```") fenced = !fenced;
      if (was_fenced || l == "```") continue;
      for (int t = 0; t < kNotes; t++) {
        bool links = l.find("[[" + name(t) + "]") != std::string::npos ||
                     l.find("[[" + name(t) + "|") != std::string::npos;
        // A note's links to itself are not expected among its backlinks.
        if (t != i && links) {
          auto& lines = expected[name(t) + ".md"][name(i) + ".md"];
          // A line equal to the last one recorded for this pair is expected once, even when lines
          // without the link stood between the two.
          if (lines.empty() || lines.back() != l) lines.push_back(l);
        }
      }
    }
    Put(name(i) + ".md", text);
  }
  for (int t = 0; t < kNotes; t++) {
    std::map<std::string, std::vector<std::string>> got;
    for (const auto& b : v_->links().Backlinks(name(t))) got[b.rel_path] = b.snippets;
    // For a target nobody links to, the lookup makes an empty map, so the comparison also catches
    // sources reported without cause.
    EXPECT_EQ(got, expected[name(t) + ".md"]) << name(t);
  }
}

TEST_F(BacklinksTest, SnippetsFragmentsEmbedsAndTemplates) {
  ASSERT_TRUE(
      v_->settings().UpdateSettings([](Settings& s) { s.templates_folder = "Templates"; }).ok());
  Put("Target.md", "# Target\n## Goals\ntext ^real\n");
  Put("Board.svg", "<svg/>");
  Put("Templates/t.md", "[[Target]]\n");
  // Both links sit in the first list item, so they share one snippet: it runs over the blank line
  // and the indented lines, and stops before "- next".
  Put("list.md", "intro\n- item [[Target]]\n\n  more [[Target#Goals]]\n    deeper\n- next\n");
  Put("frag.md",
      "[[Target#^gone]] [[Target#^real]] ![[Target#Nope]] [[Target#^gone]]\n[[Board#el_1]] "
      "[[Board#a b]]\n");
  auto backlinks = v_->links().Backlinks("Target");
  // list.md and frag.md; the note in the templates folder links to the target too but is not
  // counted.
  ASSERT_EQ(backlinks.size(), 2u);
  EXPECT_EQ(Json(v_->links().Backlinks("Target.md")[0]), Json(backlinks[0]));
  std::map<std::string, BacklinkSource> by_rel;
  for (const auto& b : backlinks) by_rel[b.rel_path] = b;
  EXPECT_THAT(by_rel["list.md"].snippets,
              ElementsAre("- item [[Target]]\n\n  more [[Target#Goals]]\n    deeper"));
  // Pages, dangling fragments and the embed flag are left out of the JSON when empty or false.
  EXPECT_EQ(
      Json(by_rel["list.md"]),
      R"({"relPath":"list.md","name":"list","snippets":["- item [[Target]]\n\n  more [[Target#Goals]]\n    deeper"]})");
  // "^gone" is linked twice and reported once; "^real" is the mark at the end of a line in
  // Target.md. One embed among the links is enough to set the flag.
  EXPECT_THAT(by_rel["frag.md"].dangling, ElementsAre("^gone", "Nope"));
  EXPECT_TRUE(by_rel["frag.md"].embeds);
  auto board = v_->links().Backlinks("Board.svg");
  ASSERT_EQ(board.size(), 1u);
  // A board's fragments are judged by form alone: no element el_1 exists in it, yet only the one
  // with a space is reported.
  EXPECT_THAT(board[0].dangling, ElementsAre("a b"));
  EXPECT_FALSE(board[0].embeds);
}

TEST_F(BacklinksTest, LinksIntoADocumentBoardNameItsPages) {
  canvas::Element p1 = canvas::NewPage("p1", 1, "tile-1", "", 0, 0, 0, 100, 140);
  canvas::Element p2 = canvas::NewPage("p2", 2, "tile-2", "", 0, 0, 150, 100, 140);
  p1.z = "a";
  p2.z = "b";
  canvas::Element hl{"hl", "highlight", "c", 0, {}};
  // Ties the highlight to the second page, so a link to "hl" counts as a link to page 2.
  hl.Set("anc", "p2");
  hl.Set("p", "1,1");
  hl.Set("s", "5,5");
  canvas::Doc doc;
  doc.kind = "document";
  Put("Paper.svg", canvas::Marshal({p1, p2, hl}, doc));
  Put("reader.md", "[[Paper#hl]] and [[Paper#p1]] and [[Paper#nope]]\n");
  auto backlinks = v_->links().Backlinks("Paper.svg");
  ASSERT_EQ(backlinks.size(), 1u);
  // "hl" gives 2 and "p1" gives 1, listed in page order and not in link order; "nope" adds
  // nothing.
  EXPECT_THAT(backlinks[0].pages, ElementsAre(1, 2));
  EXPECT_EQ(PagesOf(v_->notes().MarkPagesOf("Paper.svg"), {"zz"}).size(), 0u);
  EXPECT_FALSE(v_->notes().MarkPagesOf("reader.md").has_value());
}

TEST_F(BacklinksTest, OrderByDateThenNameThenPath) {
  Put("T.md", "");
  Put("Daily Notes/2024-03-01.md", "[[T]]");
  Put("Daily Notes/2024-03-09.md", "[[T]]");
  Put("b/Same.md", "# same\n[[T]]");
  Put("a/Same.md", "# Same\n[[T]]");
  // Both files get one and the same old time, so date cannot part them. Their titles differ only
  // in letter case, which leaves the path to put a/ before b/.
  std::filesystem::last_write_time(root_ + "/a/Same.md", std::filesystem::file_time_type::min() +
                                                             std::chrono::hours(24 * 365 * 100));
  std::filesystem::last_write_time(root_ + "/b/Same.md",
                                   std::filesystem::last_write_time(root_ + "/a/Same.md"));
  std::vector<std::string> order;
  for (const auto& b : v_->links().Backlinks("T")) order.push_back(b.rel_path);
  EXPECT_THAT(order, ElementsAre("Daily Notes/2024-03-09.md", "Daily Notes/2024-03-01.md",
                                 "a/Same.md", "b/Same.md"));
}

TEST_F(BacklinksTest, TitlesAndTagSources) {
  Put("a.md", "# Alpha Title\n#Project_Alpha here\n");
  // The heading is not on the first line, so the title falls back to the file name. The tag stands
  // in a fence, in a code span and in a link's target, and none of these counts.
  Put("b.md",
      "intro\n# Not a title\n```\n#project-alpha\n```\n`#project-alpha` [x](#project-alpha)\n");
  Put("c.md", "- #PROJECT--alpha in a list\n  continued\n");
  EXPECT_EQ(v_->Title("a"), "Alpha Title");
  EXPECT_EQ(v_->Title("b.md"), "b");
  EXPECT_EQ(v_->Titles(), (std::map<std::string, std::string>{
                              {"a.md", "Alpha Title"}, {"b.md", "b"}, {"c.md", "c"}}));
  // The unreadable missing.md is skipped, and the result follows the titles: "Alpha Title" comes
  // before "c" although c.md was passed first.
  auto sources = v_->links().TagSources({"c.md", "b.md", "a.md", "missing.md"}, "#project-alpha");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].rel_path, "a.md");
  EXPECT_THAT(sources[0].snippets, ElementsAre("#Project_Alpha here"));
  EXPECT_EQ(sources[1].rel_path, "c.md");
  EXPECT_THAT(sources[1].snippets, ElementsAre("- #PROJECT--alpha in a list\n  continued"));
}

}  // namespace
}  // namespace tavry::vault
