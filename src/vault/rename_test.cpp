/*
 * Runs renames and moves on a real vault folder and compares the notes' text afterwards, byte for
 * byte in most cases. The rule behind the link tests is that a link keeps naming the same note: it
 * is rewritten when the change would break or redirect it, and otherwise stays as typed. Code
 * blocks, front matter and links to other notes of the same name must come through untouched. The
 * last tests cover the planning step, with its refusals, and the pins that follow a note to its
 * new path.
 */
#include <gmock/gmock.h>

#include "base/fs.h"
#include "base/os_error.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

class RenameTest : public VaultTest {
 protected:
  // Reads the file directly, not through the vault, so the checks see what was really written to
  // disk.
  std::string Read(const std::string& rel) { return base::ReadFile(root_ + "/" + rel).value(); }
};

TEST_F(RenameTest, RenamingRewritesEveryLinkOutsideCode) {
  Put("Projects/Old.md", "# Old\n\n## Intro\nText.\n");
  Put("Other.md", "");
  // One link of each form: by name, in another case, with a label, by path, with a ` > `
  // hierarchy, embedded, to a heading, to a block and with the extension. `[[Other]]` and the code
  // must not change.
  Put("Projects/Links.md",
      "---\ntitle: links\n---\n\n"
      "[[Old]], [[old|see]], [[Projects/Old]], [[Projects > Old]] and ![[Old#Intro]].\n"
      "[[Old#^b1]] [[Projects/Old.md]] [[Other]]\n"
      "`[[Old]]` stays, and so does\n```\n[[Old]]\n```\n");
  Put("Deep/Far.md", "see [[Projects/Old|the old plan]], ![[Old]] and [[Old#Intro]]\n");
  auto got = v_->moves().RenameNote("Projects/Old.md", "New");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "Projects/New.md");
  EXPECT_FALSE(Exists("Projects/Old.md"));
  // Labels and the parts after `#` survive. The hierarchy separator comes back as ` › `, and the
  // path written with `.md` loses its extension.
  EXPECT_EQ(Read("Projects/Links.md"),
            "---\ntitle: links\n---\n\n"
            "[[New]], [[New|see]], [[Projects/New]], [[Projects › New]] and ![[New#Intro]].\n"
            "[[New#^b1]] [[Projects/New]] [[Other]]\n"
            "`[[Old]]` stays, and so does\n```\n[[Old]]\n```\n");
  EXPECT_EQ(Read("Deep/Far.md"), "see [[Projects/New|the old plan]], ![[New]] and [[New#Intro]]\n");
  // The link index sees the new name.
  EXPECT_EQ(v_->links().ResolveLink("Deep/Far.md", "Projects/New"),
            std::make_pair(std::string("Projects/New.md"), true));
}

// Inline tags name a note by its tag key, dotted hierarchy names (as Dendron writes them) too;
// they follow a rename as links do, outside code, whatever comes before them on the line.
TEST_F(RenameTest, InlineTagsFollowTheRename) {
  Put("Project Alpha.md", "# Project Alpha\n");
  Put("tags.feature.lookup.md", "# Lookup\n");
  // Both `#project-alpha` and `#Project_Alpha` name "Project Alpha", so case and the kind of
  // separator do not matter. The leading é takes two bytes in UTF-8, so mixing up byte and
  // character offsets would cut the line in the wrong place.
  Put("Log.md",
      "é about #project-alpha and (#Project_Alpha), `#project-alpha` stays\n"
      "```\n#project-alpha\n```\n#tags.feature.lookup, [[Project Alpha]] #other\n");
  ASSERT_TRUE(v_->moves().RenameNote("Project Alpha.md", "Project Beta").ok());
  // This second rename works on the text the first one wrote, so both changes must be present in
  // `Log.md`.
  ASSERT_TRUE(v_->moves().RenameNote("tags.feature.lookup.md", "tags.feature.search").ok());
  EXPECT_EQ(Read("Log.md"),
            "é about #Project-Beta and (#Project-Beta), `#project-alpha` stays\n"
            "```\n#project-alpha\n```\n#tags.feature.search, [[Project Beta]] #other\n");
  // A rename that keeps the tag's key leaves the tag as written.
  ASSERT_TRUE(v_->moves().RenameNote("Project Beta.md", "project beta").ok());
  EXPECT_NE(Read("Log.md").find("#Project-Beta and"), std::string::npos);
}

TEST_F(RenameTest, LinksAfterCodeBlocksAndStubsOfFrontMatterOnly) {
  Put("Old.md", "# Old");
  // The link after the block must change as well, which fails if the closing fence is missed.
  Put("a.md", "See [[Old]]\n\n```\ncode\n```\n\nAnd [[Old]]\n");
  // The fence lines end in a carriage return, and the closing one must still be recognised for the
  // last link to change.
  Put("crlf.md", "~~~~\r\n[[Old]]\r\n~~~~\r\n[[Old]]\r\n");
  // Front matter only, with and without a final line end: nothing to rewrite, nothing thrown.
  Put("stub.md", "---\na: 1\n---");
  Put("stub2.md", "---\na: 1\n---\n");
  // With no text after the block the body is empty and starts at the very end of the file, an
  // offset that is still valid to cut at.
  Put("stub3.md", "---\n---");
  auto got = v_->moves().RenameNote("Old.md", "New");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(Read("a.md"), "See [[New]]\n\n```\ncode\n```\n\nAnd [[New]]\n");
  EXPECT_EQ(Read("crlf.md"), "~~~~\r\n[[Old]]\r\n~~~~\r\n[[New]]\r\n");
  EXPECT_EQ(Read("stub.md"), "---\na: 1\n---");
  EXPECT_EQ(Read("stub3.md"), "---\n---");
}

// Every wiki link of every note, as (note, inner text) -> the note it resolves to.
std::map<std::pair<std::string, std::string>, std::string> Targets(Vault& v) {
  // The key is the note and the link's text, so the same link repeated in one note gives one
  // entry. Code is not skipped here: a link inside a fence is listed too.
  std::map<std::pair<std::string, std::string>, std::string> out;
  v.WalkNotes([&](const std::string& rel, const FileInfo&) {
    std::string text = v.notes().ReadNote(rel).value();
    for (size_t i = text.find("[["); i != std::string::npos; i = text.find("[[", i + 2)) {
      size_t j = text.find("]]", i);
      // An opening without a closing pair ends the scan of this note.
      if (j == std::string::npos) break;
      std::string inner = text.substr(i + 2, j - i - 2);
      auto [to, found] = v.links().ResolveLink(rel, inner);
      // Links that lead nowhere are left out, so a link that loses its target in a move makes the
      // map smaller.
      if (found) out[{rel, inner}] = to;
    }
  });
  return out;
}

TEST_F(RenameTest, MovesKeepEveryLinksTarget) {
  Put("Canvas.md", "# Canvas\n");
  Put("Boards/Deep/Canvas.md", "deep\n");
  Put("Boards/Deep/Other.md", "");
  Put("Index.md", "[[Canvas]] and ![[Canvas#Top|shown]] and [[Other]]\n```\n[[Canvas]]\n```\n");
  Put("Boards/Deep/Near.md", "[[Canvas]] [[Other]]\n");
  Put("Boards/Canvas.md", "");
  // Once the root Canvas is in Projects, [[Canvas]] from Index.md would reach Boards/Canvas.md
  // first (same depth, earlier in byte order), unless it is rewritten.
  ASSERT_EQ(v_->moves().Move("Canvas.md", "Projects").value(), "Projects/Canvas.md");
  // `[[Other]]` reaches the same note before and after the move, so it keeps its short form.
  EXPECT_EQ(Read("Index.md"),
            "[[Projects/Canvas]] and ![[Projects/Canvas#Top|shown]] and [[Other]]\n"
            "```\n[[Canvas]]\n```\n");
  EXPECT_EQ(Read("Boards/Deep/Near.md"), "[[Canvas]] [[Other]]\n");  // still the note beside it
  // A folder move: links inside it that named notes beside them by name keep them; links from
  // outside that reached it by path follow it.
  auto before = Targets(*v_);
  // An empty destination is the vault root, so `Boards/Deep` becomes `Deep`.
  ASSERT_EQ(v_->moves().Move("Boards/Deep", "").value(), "Deep");
  auto after = Targets(*v_);
  EXPECT_EQ(Read("Deep/Near.md"), "[[Canvas]] [[Other]]\n");
  EXPECT_EQ(after.size(), before.size());
  // Each earlier link is carried over to where it should be now by dropping `Boards/` from the
  // note and from the target if they lay in the moved folder: `Boards/Deep/Near.md` becomes
  // `Deep/Near.md`.
  for (const auto& [site, to] : before) {
    std::string moved_from = site.first.starts_with("Boards/Deep/")
                                 ? site.first.substr(std::string("Boards/").size())
                                 : site.first;
    std::string moved_to =
        to.starts_with("Boards/Deep/") ? to.substr(std::string("Boards/").size()) : to;
    bool kept = false;
    for (const auto& [now_site, now_to] : after) {
      // The link's text is not compared, as a move may respell it; only the note it sits in and
      // the note it reaches count.
      if (now_site.first == moved_from && now_to == moved_to) kept = true;
    }
    EXPECT_TRUE(kept) << site.first << " [[" << site.second << "]] -> " << to;
  }
}

TEST_F(RenameTest, RenamedFoldersKeepLinksTargets) {
  Put("A/Plan.md", "");
  Put("Plan.md", "");
  Put("x.md", "[[A/Plan]] [[Plan]]\n");
  ASSERT_EQ(v_->folders().RenameFolder("A", "B").value(), "B");
  // `[[Plan]]` named the root note all along, so only the link by path follows the folder.
  EXPECT_EQ(Read("x.md"), "[[B/Plan]] [[Plan]]\n");
}

TEST_F(RenameTest, LinksToAnotherNoteOfTheSameNameStay) {
  Put("A/Old.md", "");
  Put("B/Old.md", "");
  // From `B/x.md` the bare `[[Old]]` means the note beside it, not the one being renamed; the
  // links by path do name that one.
  Put("B/x.md", "[[Old]] [[A/Old]] [[A/Old#Top|t]]\n");
  ASSERT_TRUE(v_->moves().RenameNote("A/Old.md", "New").ok());
  EXPECT_EQ(Read("B/x.md"), "[[Old]] [[A/New]] [[A/New#Top|t]]\n");
}

TEST_F(RenameTest, ANoteLinkingToItselfIsWrittenAtItsNewPath) {
  Put("a.md", "---\nx: 1\n---\n\nsee [[a#Top]]\n");
  // The extension may be left off. The note's own link is rewritten after the file has moved, so
  // the text must go to the new path; writing it to the old one would bring `a.md` back.
  ASSERT_EQ(v_->moves().RenameNote("a", "b").value(), "b.md");
  EXPECT_FALSE(Exists("a.md"));
  EXPECT_EQ(Read("b.md"), "---\nx: 1\n---\n\nsee [[b#Top]]\n");
}

TEST_F(RenameTest, PlansCheckTheRequest) {
  Put("Notes/Old.MD", "");
  Put("Notes/Taken.md", "");
  Put("Notes/Old.md", "");
  Put("Projects/a.md", "");
  Put("Archive/a.md", "");
  Put("ProjectsOld/keep.md", "");
  // Slashes around a path are dropped. `ProjectsOld` only shares its first letters with
  // `Projects`, so it is a valid destination, while `Projects/Old` lies inside the source. A move
  // to where the note already is returns its path instead of reporting it as taken.
  struct Case {
    std::string from, to;
    std::string want;  // a path, or "!" and the error text
  } moves[] = {
      {"/Projects/", "ProjectsOld/", "ProjectsOld/Projects"},
      {"Projects/a.md", "", "a.md"},
      {"Projects/a.md", "Projects", "Projects/a.md"},
      {"Projects", "Projects/Old", "!cannot move a folder into itself"},
      {"", "x", "!cannot move the vault root"},
      {"Projects/a.md", "Archive", "!\"a.md\" already exists in the destination"},
      {"../x.md", "Archive", "!path escapes vault: ../x.md"},
  };
  // Planning changes nothing on disk, so all cases see the same files.
  for (const auto& c : moves) {
    auto got = v_->moves().PlanMove(c.from, c.to);
    EXPECT_EQ(got.ok() ? *got : "!" + got.error().Text(), c.want) << c.from << " -> " << c.to;
  }
  // The extension is kept as written. "  Old " is trimmed and gives the note's own path, which is
  // accepted before the check for a taken name. "Old: " becomes "Old" and meets the existing
  // `Notes/Old.md`.
  struct Rename {
    std::string path, title, want;
  } renames[] = {
      {"Notes/Old.MD", "New", "Notes/New.MD"},
      {"Notes/Old.MD", "  Old ", "Notes/Old.MD"},
      {"Notes/Taken.md", "Old: ", "!a note named \"Old\" already exists"},
  };
  for (const auto& c : renames) {
    auto got = v_->moves().PlanRename(c.path, c.title);
    EXPECT_EQ(got.ok() ? *got : "!" + got.error().Text(), c.want) << c.path;
  }
  // The cause is tested by kind, not by its text, as callers can do to tell a missing note from a
  // refused one.
  EXPECT_TRUE(base::Is(v_->moves().PlanRename("Notes/Missing.md", "X").error(), base::ErrNotExist));
}

TEST_F(RenameTest, MovesCarryPinsAndNeverReplace) {
  Put("Inbox/a.md", "x");
  ASSERT_TRUE(v_->settings().Pin("Inbox/a.md").ok());
  // `Done` does not exist yet; the move creates it.
  ASSERT_EQ(v_->moves().Move("Inbox/a.md", "Done").value(), "Done/a.md");
  EXPECT_EQ(Read("Done/a.md"), "x");
  // Pins are kept by path, so without the update this one would still point at `Inbox/a.md`.
  EXPECT_THAT(v_->settings().CurrentSettings().pinned, ::testing::ElementsAre("Done/a.md"));
  // A rename takes only a title: the folder and the extension stay, and the pin must follow here
  // too.
  ASSERT_EQ(v_->moves().RenameNote("Done/a.md", "b").value(), "Done/b.md");
  EXPECT_THAT(v_->settings().CurrentSettings().pinned, ::testing::ElementsAre("Done/b.md"));
}

}  // namespace
}  // namespace tavry::vault
