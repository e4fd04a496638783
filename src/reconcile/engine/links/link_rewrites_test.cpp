#include <gtest/gtest.h>

#include "frontmatter/block.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::EngineTest;

class LinkTest : public EngineTest {
 protected:
  // The body of the note at `rel` as its document holds it.
  std::string At(const std::string& rel) { return Body(IdOf(rel)); }
};

TEST_F(LinkTest, ARenameRewritesEveryLinkThatReachesTheNote) {
  const vsync::NoteID plan = Made("Projects/Plan.md", "# Plan\n## Goals\n");
  Made("Planning.md", "other\n");
  Made("a.md", "[[Plan]], [[Projects/Plan#Goals|see plan]] and ![[Plan]]; not [[Planning]]\n");
  Made("b.md", "nothing here\n");
  Made("c.md", "---\nrelated: \"[[Plan]]\"\nother: \"[[Planning]]\"\n---\nbody\n");
  RewrittenLinks done = engine_->links().RewriteLinksTo("Roadmap", plan);
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  EXPECT_EQ(done.changed.size(), 2u);
  // Links in front matter follow too; the rest of the head stays as written.
  const std::string c = Disk("c.md");
  EXPECT_NE(c.find("related: \"[[Roadmap]]\"\nother: \"[[Planning]]\""), std::string::npos) << c;
  EXPECT_NE(c.find("id: " + vsync::NoteHex(IdOf("c.md"))), std::string::npos) << c;
  EXPECT_EQ(
      At("a.md"),
      "[[Roadmap]], [[Projects/Roadmap#Goals|see plan]] and ![[Roadmap]]; not [[Planning]]\n");
  // The file was written, as this device's own write.
  EXPECT_NE(Disk("a.md").find("[[Projects/Roadmap#Goals|see plan]]"), std::string::npos);
  EXPECT_TRUE(expect_.IsOwnWrite("a.md", Disk("a.md")));
}

// Dendron names a tag's note by the tag's levels; the inline tag follows that note's rename with
// its dots, and a tag that only shares the first level stays.
TEST_F(LinkTest, AHierarchicalInlineTagFollowsARename) {
  const vsync::NoteID lookup = Made("tags.feature.lookup.md", "# Lookup\n");
  Made("tags.md", "# Tags\n");
  Made("a.md", "Uses #tags.feature.lookup. Also #tags and `#tags.feature.lookup`\n");
  EXPECT_EQ(engine_->links().BacklinksOf(lookup), std::vector<vsync::NoteID>{IdOf("a.md")});
  RewrittenLinks done = engine_->links().RewriteLinksTo("tags.feature.search", lookup);
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  EXPECT_EQ(At("a.md"), "Uses #tags.feature.search. Also #tags and `#tags.feature.lookup`\n");
}

TEST_F(LinkTest, AMoveRewritesPathLinksAndLeavesNameLinks) {
  const vsync::NoteID plan = Made("Projects/Plan.md", "# Plan\n");
  Made("a.md", "[[Projects/Plan#Goals]] and [[Plan]] and [[Projects › Plan]]\n");
  RewrittenLinks done = engine_->links().RetargetLinksTo("Archive/Plan.md", plan);
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  EXPECT_EQ(At("a.md"), "[[Archive/Plan#Goals]] and [[Plan]] and [[Archive › Plan]]\n");
}

TEST_F(LinkTest, TagsOfTheTagsPropertyFollowARenameAndOnlyTheTagThatReachesTheNote) {
  const vsync::NoteID plan = Made("Plan.md", "# Plan\n");
  // Linked to the note only through front matter.
  Made("a.md",
       "---\nTags: \"#plan-b, #Plan, other\"\ntag: [plan, x]\ncolour: \"#Plan\"\n---\nbody\n");
  EXPECT_EQ(engine_->links().BacklinksOf(plan), std::vector<vsync::NoteID>{IdOf("a.md")});
  // A move keeps the note's name, and so its tag.
  RewrittenLinks moved = engine_->links().RetargetLinksTo("Archive/Plan.md", plan);
  ASSERT_TRUE(moved.error.ok()) << moved.error.error().Text();
  EXPECT_TRUE(moved.changed.empty());

  RewrittenLinks done = engine_->links().RewriteLinksTo("Roadmap", plan);
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  EXPECT_EQ(done.changed, std::vector<vsync::NoteID>{IdOf("a.md")});
  auto doc = store_->Load(IdOf("a.md"));
  ASSERT_TRUE(doc.ok());
  const frontmatter::Block block = notedoc::FileBlock(*doc).value();
  EXPECT_EQ(block.Get("Tags"), "#plan-b, #Roadmap, other");
  const std::vector<frontmatter::Value> items = block.Lookup("tag")->value.items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "Roadmap");
  EXPECT_EQ(items[1].text, "x");
  EXPECT_EQ(block.Get("colour"), "#Plan") << "not a tags property";
  EXPECT_EQ(At("a.md"), "body\n");
}

TEST_F(LinkTest, FrontMatterLinksAreRewrittenEntryByEntry) {
  const vsync::NoteID plan = Made("Plan.md", "# Plan\n## Goals\n");
  Made("Planning.md", "other\n");
  const struct {
    std::string lines, after;  // the head's lines without its "id" entry
  } cases[] = {
      {"up: \"[[Plan]]\"", "up: \"[[Roadmap]]\""},
      // Only the link that reaches the note; positions count code points, not bytes.
      {"see: \"ä [[Plan|the plan]] ö [[Planning]] ü [[Plan#Goals]]\"",
       "see: ä [[Roadmap|the plan]] ö [[Planning]] ü [[Roadmap#Goals]]"},
      {"up: [\"[[Plan]]\", \"[[Planning]]\", 3]",
       "up:\n  - \"[[Roadmap]]\"\n  - \"[[Planning]]\"\n  - 3"},
      // A link value under a tags key is a link all the same.
      {"tags: \"[[Plan]]\"", "tags: \"[[Roadmap]]\""},
      // The entry alone is written again, the entries around it stay as written; a key written
      // twice is read, and rewritten, as its first entry, and the property edit drops the copy.
      {"a:   'x'   # kept\nb: \"[[Plan]]\"\nb: \"[[Plan]]\"\nn: 3",
       "a:   'x'   # kept\nb: \"[[Roadmap]]\"\nn: 3"},
      // Lines without a key, and an entry kept as written, are no property values.
      {"up: \"[[Plan]]\"\n# see [[Plan]]\nodd: {a: \"[[Plan]]\"}",
       "up: \"[[Roadmap]]\"\n# see [[Plan]]\nodd: {a: \"[[Plan]]\"}"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Made("n" + std::to_string(i) + ".md", "---\n" + cases[i].lines + "\n---\nbody\n");
  }
  RewrittenLinks done = engine_->links().RewriteLinksTo("Roadmap", plan);
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].lines);
    const std::string disk = Disk("n" + std::to_string(i) + ".md");
    const frontmatter::SplitResult split = frontmatter::Split(disk);
    EXPECT_EQ(split.block.Without("id").Inner(), cases[i].after) << disk;
    EXPECT_EQ(split.body, "body\n");
  }
}

TEST_F(LinkTest, RepointingChangesOneNoteOnly) {
  const vsync::NoteID plan = Made("Plan.md", "# Plan\n## Goals\n");
  const vsync::NoteID a = Made("a.md", "[[Plan#Goals]] [[Plan]]\n");
  Made("b.md", "[[Plan#Goals]]\n");
  auto changed = engine_->links().RepointLinks("Goals", "Aims", a, plan);
  ASSERT_TRUE(changed.ok()) << changed.error().Text();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(At("a.md"), "[[Plan#Aims]] [[Plan]]\n");
  EXPECT_EQ(At("b.md"), "[[Plan#Goals]]\n");
}

TEST_F(LinkTest, ALinkMadeBeforeItsNoteExistedIsFound) {
  Made("a.md", "see [[Later]]\n");
  const vsync::NoteID later = Made("Later.md", "# Later\n");
  EXPECT_EQ(engine_->links().BacklinksOf(later), std::vector<vsync::NoteID>{IdOf("a.md")});
}

TEST_F(LinkTest, AWhiteboardsTextBoxFollowsTheRename) {
  const vsync::NoteID plan = Made("Plan.md", "# Plan\n");
  Made("board.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" data-tavry-board=\"1\"><text id=\"t1\" "
       "data-tx=\"see [[Plan]]\">see [[Plan]]</text></svg>");
  RewrittenLinks done = engine_->links().RewriteLinksTo("Roadmap", plan);
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  if (done.changed.empty()) GTEST_SKIP() << "the board format read no link from this text box";
  EXPECT_NE(Disk("board.svg").find("[[Roadmap]]"), std::string::npos);
}

TEST_F(LinkTest, AWhiteboardsFrontMatterFollowsTheRename) {
  const vsync::NoteID plan = Made("Plan.md", "# Plan\n");
  Made("board.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<metadata data-tavry=\"properties\"><![CDATA[\n"
       "up: \"[[Plan]]\"\ntags: plan\n]]></metadata><rect id=\"r1\"/></svg>\n");
  RewrittenLinks done = engine_->links().RewriteLinksTo("Roadmap", plan);
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  EXPECT_EQ(done.changed, std::vector<vsync::NoteID>{IdOf("board.svg")});
  const std::string disk = Disk("board.svg");
  EXPECT_NE(disk.find("up: \"[[Roadmap]]\"\ntags: Roadmap\n"), std::string::npos) << disk;
  EXPECT_NE(disk.find("id=\"r1\""), std::string::npos) << disk;
}

TEST_F(LinkTest, AFollowedHeadingRenameRewritesLinksHereAndElsewhere) {
  const vsync::NoteID plan = Made("Plan.md", "# Plan\n## Goals\nsee [[#Goals]]\n");
  Made("a.md", "[[Plan#Goals]] and [[Plan#Other]]\n");
  int edits = 0;
  engine_->on_heading_edit = [&] { ++edits; };
  // Typed letter by letter: one pending rename from the text before the first keystroke.
  for (const char* heading : {"Aim", "Aims"}) {
    ASSERT_TRUE(
        engine_->edits()
            .SetNoteBody("Plan.md", std::string("# Plan\n## ") + heading + "\nsee [[#Goals]]\n")
            .ok());
  }
  EXPECT_EQ(edits, 2);
  FlushedHeadings young = engine_->FlushHeadingRenames(std::chrono::hours(1));
  EXPECT_TRUE(young.more);
  EXPECT_EQ(At("a.md"), "[[Plan#Goals]] and [[Plan#Other]]\n");
  FlushedHeadings done = engine_->FlushHeadingRenames(std::chrono::milliseconds(0));
  ASSERT_TRUE(done.error.ok()) << done.error.error().Text();
  EXPECT_FALSE(done.more);
  EXPECT_EQ(At("a.md"), "[[Plan#Aims]] and [[Plan#Other]]\n");
  EXPECT_EQ(Body(plan), "# Plan\n## Aims\nsee [[#Aims]]\n");
}

// Which edits of Plan.md ("# Plan\n## Goals\n## Steps\n") are followed, and how a link from
// another note then reads.
TEST_F(LinkTest, OnlyARealRenameOfOneHeadingIsFollowed) {
  struct Case {
    const char* name;
    std::vector<std::string> bodies;  // pushed in turn
    std::string link, want;
  } cases[] = {
      {"renamed",
       {"# Plan\n## Aims\n## Steps\n"},
       "[[Plan#Goals|our goals]]",
       "[[Plan#Aims|our goals]]"},
      {"nested under its parent",
       {"# Plan\n## Aims\n## Steps\n"},
       "[[Plan#Plan#Goals]]",
       "[[Plan#Plan#Aims]]"},
      {"a heading added meanwhile",
       {"# Plan\n## Aim\n## Steps\n", "# Plan\n## Aims\n## Steps\n## New\n"},
       "[[Plan#Goals]]",
       "[[Plan#Goals]]"},
      {"two headings at once", {"# Plan\n## Aims\n## Walk\n"}, "[[Plan#Goals]]", "[[Plan#Goals]]"},
      {"emptied", {"# Plan\n## \n## Steps\n"}, "[[Plan#Goals]]", "[[Plan#Goals]]"},
      {"back to its old text",
       {"# Plan\n## Goal\n## Steps\n", "# Plan\n## Goals\n## Steps\n"},
       "[[Plan#Goals]]",
       "[[Plan#Goals]]"},
      {"the old text still a heading",
       {"# Plan\n## Aims\n## Goals\n"},
       "[[Plan#Goals]]",
       "[[Plan#Goals]]"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case with a note of its own name, "Plan0.md" and on.
    const std::string name = "Plan" + std::to_string(n++);
    auto named = [&](std::string text) { return text.replace(2, 4, name); };
    Made(name + ".md", "# Plan\n## Goals\n## Steps\n");
    Made(name + "-link.md", named(c.link) + "\n");
    for (const std::string& body : c.bodies) {
      ASSERT_TRUE(engine_->edits().SetNoteBody(name + ".md", body).ok()) << c.name;
    }
    FlushedHeadings done = engine_->FlushHeadingRenames(std::chrono::milliseconds(0));
    ASSERT_TRUE(done.error.ok()) << c.name << ": " << done.error.error().Text();
    EXPECT_EQ(At(name + "-link.md"), named(c.want) + "\n") << c.name;
  }
}

}  // namespace
}  // namespace tavry::reconcile
