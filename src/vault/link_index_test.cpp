/*
 * Checks link resolution and the link index on small vaults written to disk by the fixture. Most
 * tests put a few notes in place, then compare what NoteLinks resolves with the sites the index
 * recorded, read through the helper Sites. Others follow the same links through a rename, a
 * reindex and an invalidation, where the index, the files and the snapshot have to agree again.
 * Line numbers in the expected sites start at 0.
 */
#include "vault/internal/link_index.h"

#include <gmock/gmock.h>

#include "base/fs.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

class LinkIndexTest : public VaultTest {
 protected:
  // Every site the index holds for `target`, as "source:line:fragment[:embed]".
  std::vector<std::string> Sites(const std::string& target) {
    // IndexLocked needs this lock, and the sites are copied into strings before it is released, so
    // the result does not point into the index.
    base::MutexLock lock(v_->IndexMutex());
    std::vector<std::string> out;
    // Null when the index has no site for the target, which then reads as an empty list.
    if (const auto* sites = v_->IndexLocked().SitesTo(target)) {
      for (const auto& s : *sites) {
        out.push_back(*s.rel + ":" + std::to_string(s.line) + ":" + s.fragment +
                      (s.embed ? ":embed" : ""));
      }
    }
    return out;
  }
};

TEST_F(LinkIndexTest, ResolvesNamesPathsAndFragments) {
  for (const char* rel : {"Note.md", "a/Note.md", "a/b.md", "c.md", "x/Other.md", "y/z/Other.md",
                          "q/Dup.md", "p/Dup.md", "Projects/Item.md", "a/Projects/Item.md",
                          "r/Lone.md", "Hash#Plan.md", "Hash.md", "Board.svg"}) {
    Put(rel, "text\n");
  }
  // `from` matters through its folder: "Note" gives "a/Note.md" from "a/b.md" but "Note.md" from
  // "c.md". "Dup" exists in "p" and "q" at the same depth, so byte order picks "p".
  // "Projects/Lone" fits no path and is found by its last name alone. An empty `rel` means the
  // link must not resolve.
  struct Case {
    std::string from, target, rel, fragment;
  } cases[] = {
      {"a/b.md", "Note", "a/Note.md", ""},
      {"c.md", "Note", "Note.md", ""},
      {"", "Note", "Note.md", ""},
      {"c.md", "Other", "x/Other.md", ""},
      {"c.md", "Dup", "p/Dup.md", ""},
      {"a/b.md", "Projects/Item", "Projects/Item.md", ""},
      {"a/b.md", "Projects › Item", "Projects/Item.md", ""},
      {"a/b.md", "Projects/Lone", "r/Lone.md", ""},
      {"c.md", "note", "Note.md", ""},
      {"c.md", "Hash#Plan", "Hash#Plan.md", ""},
      {"c.md", "Note#Goals", "Note.md", "Goals"},
      {"c.md", "Note#Goals|see the goals", "Note.md", "Goals"},
      {"c.md", "Note|Hash", "Note.md", ""},
      {"a/b.md", "../../Note", "Note.md", ""},
      {"c.md", "Board", "Board.svg", ""},
      {"c.md", "Missing", "", ""},
      {"c.md", "#Intro", "", ""},
  };
  for (const auto& c : cases) {
    auto hit = internal::ResolveLinkFragment(*v_->PathSnapshot(), c.from, c.target);
    EXPECT_EQ(hit.has_value(), !c.rel.empty()) << c.from << " -> " << c.target;
    if (!hit) continue;
    EXPECT_EQ(hit->first, c.rel) << c.from << " -> " << c.target;
    EXPECT_EQ(hit->second, c.fragment) << c.from << " -> " << c.target;
    // ResolveLink has to give the same path, with the fragment left out.
    EXPECT_EQ(v_->links().ResolveLink(c.from, c.target), std::make_pair(c.rel, true));
  }
}

TEST_F(LinkIndexTest, IndexTheShallowestIndexNote) {
  Put("docs/deep/index.md", "");
  Put("docs/index.md", "");
  Put("b/index.md", "");
  Put("home.md", "[[index]]\n");
  // "b/index.md" and "docs/index.md" are equally deep, so byte order decides; "docs/deep/index.md"
  // loses by its depth.
  EXPECT_EQ(v_->links().ResolveLink("home.md", "index").first, "b/index.md");
  EXPECT_THAT(Sites("b/index.md"), ElementsAre("home.md:0:"));
}

TEST_F(LinkIndexTest, SitesSkipFencesSelfLinksAndRepeats) {
  Put("T.md", "# T\n");
  Put("Project Alpha.md", "");
  Put("s.md",
      "[[T]] and [[T]] and ![[T]] ![[T]]\n"
      "````\n[[T]]\n```\nstill [[T]]\n````\n"
      "~~~\n[[T]]\n```\n[[T]]\n~~~\n"
      "[[s]] [[T#Part]] #Project-Alpha `[[T]]`\n"
      "```\n[[T]]\n");
  EXPECT_THAT(Sites("T.md"),
              ElementsAre("s.md:0:", "s.md:0::embed", "s.md:0::embed", "s.md:11:Part"));
  // The tag "#Project-Alpha" is recorded as a site of the note whose name has the same tag key.
  EXPECT_THAT(Sites("Project Alpha.md"), ElementsAre("s.md:11:"));
  EXPECT_TRUE(Sites("s.md").empty());
  EXPECT_EQ(v_->links().ResolveTag("#project-alpha").first, "Project Alpha.md");
  EXPECT_FALSE(v_->links().ResolveTag("Project-Alpha").second);
  EXPECT_EQ(v_->Title("T"), "T");
}

// A link written inside a code span is code that shows a link: the index, backlinks, unlinked
// mentions and renames all leave it alone. A code span ends with its line, here as for tags and
// mentions.
TEST_F(LinkIndexTest, LinksInCodeSpansAreCode) {
  Put("b.md", "");
  // A span needs a closing run of as many backticks as opened it, on the same line. So "``[[b]]`"
  // holds a real link, and so does a line with one lone backtick, while "``a `[[b]]` c``" is code
  // as a whole.
  struct Case {
    const char* text;
    std::vector<std::string> sites;  // of the links to b.md
  } cases[] = {
      {"plain [[b]]\n\nin code `[[b]]` here\n", {"s.md:0:"}},
      {"``a `[[b]]` c``\n", {}},
      {"`` [[b]] `` then [[b]]\n", {"s.md:0:"}},
      {"``[[b]]` has no partner\n", {"s.md:0:"}},
      {"an unclosed ` [[b]]\n", {"s.md:0:"}},
      {"`a` [[b]] `c`\n", {"s.md:0:"}},
      {"`x [[b]] y` ![[b]]\n", {"s.md:0::embed"}},
      {"a span `across\n[[b]] a line end` is none\n", {"s.md:1:"}},
      {"```\n`\n```\n[[b]]\n", {"s.md:3:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Put("s.md", c.text);
    // Replaces the sites of the row before, so that each text is judged alone.
    ASSERT_TRUE(v_->links().ReindexNoteFromDisk("s.md").ok());
    EXPECT_EQ(Sites("b.md"), c.sites);
  }
}

TEST_F(LinkIndexTest, ARenameLeavesCodeAsTheIndexDoes) {
  Put("a.md", "plain [[b]]\n\nin code `[[b]]` here\nalso ``[[b]]`` and `` `[[b]]` ``\n");
  Put("b.md", "# b\n");
  Put("Gamma Ray.md", "");
  // The words "gamma ray" are plain text and count as an unlinked mention, while the link in
  // backticks counts neither as a link nor as a second mention.
  Put("m.md", "gamma ray, written as `[[Gamma Ray]]`\n");
  EXPECT_THAT(Sites("b.md"), ElementsAre("a.md:0:"));
  EXPECT_TRUE(v_->links().Backlinks("Gamma Ray.md").empty());
  auto unlinked = v_->mentions().UnlinkedReferences("Gamma Ray");
  ASSERT_EQ(unlinked.size(), 1u);
  EXPECT_EQ(unlinked[0].rel_path, "m.md");

  ASSERT_TRUE(v_->moves().RenameNote("b.md", "c").ok());
  // Only the first link is rewritten; the three in code keep the old name, although that note no
  // longer exists.
  EXPECT_EQ(base::ReadFile(root_ + "/a.md").value(),
            "plain [[c]]\n\nin code `[[b]]` here\nalso ``[[b]]`` and `` `[[b]]` ``\n");
  EXPECT_THAT(Sites("c.md"), ElementsAre("a.md:0:"));
  EXPECT_TRUE(Sites("b.md").empty());
  auto back = v_->links().Backlinks("c.md");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].rel_path, "a.md");
}

TEST_F(LinkIndexTest, InvalidBytesInTheTitleLineStandAsReplacementCharacters) {
  // Each stray byte becomes one U+FFFD and the text around it stays.
  Put("latin1.md", "# Caf\xe9 cr\xe8me\nbody\n");
  Put("bad.md", "\xff\n# Not a title\n");
  EXPECT_EQ(v_->Title("latin1.md"), "Caf\uFFFD cr\uFFFDme");
  // The first line is no heading, so the title is the file name; the heading on the second line is
  // not used.
  EXPECT_EQ(v_->Title("bad.md"), "bad");
}

TEST_F(LinkIndexTest, BoardsGiveTheirTitleAndTheLinksOfTheirText) {
  Put("T.md", "- [ ] a task\n");
  Put("Board.svg",
      "<svg><title>Roadmap</title><text data-v-id=\"a\" x=\"1\" y=\"2\">see [[T]]</text></svg>");
  EXPECT_EQ(v_->Title("Board.svg"), "Roadmap");
  EXPECT_THAT(Sites("T.md"), ElementsAre("Board.svg:1:"));
  EXPECT_EQ(v_->links().AllTaskLists().size(), 1u);  // a board has no tasks
}

TEST_F(LinkIndexTest, PlacesHeadingsBlocksAndElements) {
  Put("Note.md", "# Note\n## Plan\nsome text ^blk\n");
  Put("a.md", "# A\n## Intro\nx\n");
  Put("Board.svg", "<svg/>");
  // `found` is about the note and `dangling` about the fragment: "Note#Missing" has both set,
  // "Nothing#x" neither. "Board#two words" dangles because its fragment is not a slug, while
  // "el-1_x" passes though the board holds no such element.
  struct Case {
    std::string from, target;
    bool found;
    std::string rel, fragment, kind;
    bool dangling;
  } cases[] = {
      {"a.md", "Note", true, "Note.md", "", "", false},
      {"a.md", "Note#plan", true, "Note.md", "plan", "heading", false},
      {"a.md", "Note#^BLK", true, "Note.md", "^BLK", "block", false},
      {"a.md", "Note#Missing", true, "Note.md", "Missing", "", true},
      {"a.md", "#Intro", true, "a.md", "Intro", "heading", false},
      {"a.md", "Board#el-1_x", true, "Board.svg", "el-1_x", "element", false},
      {"a.md", "Board#two words", true, "Board.svg", "two words", "", true},
      {"a.md", "Nothing#x", false, "", "", "", false},
  };
  for (const auto& c : cases) {
    LinkTarget t = v_->links().ResolveLinkPlace(c.from, c.target);
    EXPECT_EQ(t.found, c.found) << c.target;
    EXPECT_EQ(t.rel, c.rel) << c.target;
    EXPECT_EQ(t.fragment, c.fragment) << c.target;
    EXPECT_EQ(t.place ? t.place->kind : "", c.kind) << c.target;
    EXPECT_EQ(t.dangling, c.dangling) << c.target;
  }
  // A link into the same note has a place but no path of its own, so only ResolveLinkPlace answers
  // it.
  EXPECT_FALSE(v_->links().ResolveLink("a.md", "#Intro").second);
  LinkTarget heading = v_->links().ResolveLinkPlace("a.md", "Note#Plan");
  base::JsonWriter w;
  w.Value(*heading.place);
  // "# Note\n" takes 7 bytes and "## " 3 more, so the heading text covers 10 to 14. The section
  // runs to the end of the file: 7 + 8 + 15 = 30.
  EXPECT_EQ(w.Finish().value(),
            R"({"kind":"heading","start":10,"end":14,"sectionEnd":30,"heading":"Plan"})");
}

TEST_F(LinkIndexTest, ReindexingAndInvalidation) {
  Put("T.md", "");
  Put("s.md", "[[T]]\n");
  // No index has been built yet, and asking must not build it.
  EXPECT_FALSE(v_->links().Indexed("s"));
  v_->links().WarmLinks();
  EXPECT_TRUE(v_->links().Indexed("s"));
  EXPECT_THAT(Sites("T.md"), ElementsAre("s.md:0:"));
  Put("s.md", "---\ntags: x\n---\n\nnone\n\n[[T#A]]\n");
  ASSERT_TRUE(v_->links().ReindexNoteFromDisk("s.md").ok());
  EXPECT_THAT(Sites("T.md"), ElementsAre("s.md:2:A"));
  {
    base::MutexLock lock(v_->IndexMutex());
    EXPECT_NE(v_->IndexLocked().PropsOf("s.md"), nullptr);
  }
  Put("U.md", "");
  // This text is only handed to the index; the file still holds the link to T.
  v_->links().ReindexNote("s.md", "[[U]]");
  EXPECT_TRUE(Sites("U.md").empty());  // the snapshot predates U.md
  v_->links().InvalidateLinks();
  EXPECT_FALSE(v_->links().Indexed("s.md"));
  // After the invalidation the index is built from disk again, so the site of the file's text is
  // back.
  EXPECT_THAT(Sites("T.md"), ElementsAre("s.md:2:A"));
}

TEST_F(LinkIndexTest, RenamingHelpers) {
  // Only the last name changes, and the alias stays. A '>' between names is written as '›', while
  // '/' is kept.
  struct Case {
    std::string inner, name, want;
  } cases[] = {
      {"Projects > Old|see", "New", "Projects › New|see"},
      {"Old", "New", "New"},
      {"a/b/Old|x", "New", "a/b/New|x"},
      {"A › Old", "New", "A › New"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(internal::ReplaceLinkName(c.inner, c.name), c.want) << c.inner;
  EXPECT_EQ(internal::FinalName("Projects/Alpha|x"), "Alpha");
  EXPECT_EQ(internal::FinalName("|x"), "");
}

TEST_F(LinkIndexTest, PathsStayInsideTheVault) {
  // Beside this test's own vault, so that tests running at once never share it.
  const std::string outside = root_ + "-outside";
  std::filesystem::create_directories(outside);
  ASSERT_TRUE(atomicfile::WriteFile(outside + "/secret.md", "secret", 0644).ok());
  std::filesystem::create_directory_symlink(outside, root_ + "/out");
  Put("in.md", "[[secret]]");
  // ".." stops at the vault's root, so the path lands inside it instead of beside it.
  EXPECT_EQ(v_->Abs("../x.md").value(), root_ + "/x.md");
  EXPECT_EQ(v_->Abs("").value(), root_);
  auto escaped = v_->notes().ReadNote("out/secret.md");
  ASSERT_FALSE(escaped.ok());
  // The symlink stands inside the vault but leads out of it, so the read has to fail, and the walk
  // below must not list what lies behind it.
  EXPECT_EQ(escaped.error().Text(), "path escapes vault: out/secret.md");
  std::vector<std::string> walked;
  v_->WalkNotes([&](const std::string& rel, const FileInfo&) { walked.push_back(rel); });
  EXPECT_THAT(walked, ElementsAre("in.md"));
  // The folder lies beside root_, not below it, so the test removes it itself.
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace tavry::vault
