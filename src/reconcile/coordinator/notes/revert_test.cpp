/*
 * Checks that taking back an agent's run undoes the run's own changes and leaves what the user
 * wrote during or after it. The key rules are first tested on bare front matter blocks; the
 * fixture then plays whole runs on one note, taking its version before and after and handing both
 * to RevertNote under a provenance that names the run. Results are pairs of reverted and skipped
 * changes, with body hunks and front matter keys added together.
 */
#include <gtest/gtest.h>

#include "notedoc/props.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/revert_props.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

// The run id in the first constant and the last field of the second must be the same text:
// RevertNote reads the run to take back from the provenance in force.
const vsync::Provenance kRun{"agent", "run-1", "", ""};
const vsync::Provenance kTakeBack{"", "", "", "run-1"};

// Each line passed in must end with its own newline, because the closing fence follows directly.
frontmatter::Block BlockOf(const std::string& lines) {
  return frontmatter::Split("---\n" + lines + "---\n").block;
}

TEST(RevertPropsTest, KeysGoBackOnlyWhereTheyStillReadAsTheRunLeftThem) {
  const frontmatter::Block before = BlockOf("id: x\nstatus: draft\nowner: me\nkeep: 1\n");
  const frontmatter::Block after = BlockOf("id: y\nstatus: done\nkeep: 1\nadded: a\nlater: 1\n");
  // The id differs too, x against y, but is not reported, and "keep" is equal on both sides. Keys
  // of the earlier block come first, then those the run added.
  EXPECT_EQ(ChangedKeys(before, after),
            (std::vector<std::string>{"status", "owner", "added", "later"}));
  EXPECT_EQ(Spelling(before, "missing"), "");
  // A key without a value still has a spelling, so it cannot be mistaken for a key that is absent.
  EXPECT_NE(Spelling(BlockOf("empty:\n"), "empty"), "");
  // The user changed "later" again since the run.
  const frontmatter::Block now = BlockOf("status: done\nkeep: 1\nadded: a\nlater: 2\n");
  int64_t reverted = 0, skipped = 0;
  const frontmatter::Block back =
      RevertKeys(before, after, now, ChangedKeys(before, after), reverted, skipped);
  // The three are status set back to draft, owner restored and added removed. "later" reads 2
  // where the run left 1, so it is skipped.
  EXPECT_EQ(reverted, 3);
  EXPECT_EQ(skipped, 1);
  // status keeps its place in the block, while owner, which the current block lacks, is put at the
  // end.
  EXPECT_EQ(back.Inner(), "status: draft\nkeep: 1\nlater: 2\nowner: me");
}

class RevertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    Save(dir_, "Plan.md", "---\nstatus: draft\nowner: me\n---\nA para\n\nB para\n\nC para\n");
    c_ = OpenSettled(dir_);
    note_ = *Inside(*c_).index().IDForPath("Plan.md");
  }
  std::string Version() {
    auto opened = c_->live().OpenDoc("Plan.md");
    EXPECT_TRUE(opened.ok());
    c_->live().CloseDoc(opened->handle);
    return opened->version;
  }
  void AsAgent(const std::function<base::Result<void>()>& edit) {
    ASSERT_TRUE(c_->edits().WithProvenanceAt("Plan.md", edit, kRun).ok());
  }
  // The revert has to run inside WithProvenance, since that is where RevertNote finds the run's id
  // and what the new change is signed with.
  base::Result<RevertResult> TakeBack(const std::string& before, const std::string& after) {
    RevertResult out;
    TAVRY_RETURN_IF_ERROR(c_->edits().WithProvenance(note_, kTakeBack, [&]() -> base::Result<void> {
      TAVRY_ASSIGN_OR_RETURN(out, c_->edits().RevertNote("Plan.md", before, after));
      return base::Ok();
    }));
    return out;
  }
  std::string Body() { return BodyAt(*c_, "Plan.md"); }
  // Reads the front matter from the stored document, not from the file on disk, so no flush is
  // needed first.
  std::string Props() {
    auto doc = Inside(*c_).docs().Load(note_);
    return notedoc::FileBlock(*doc).value_or(frontmatter::Block()).Inner();
  }

  // Members are destroyed in reverse order, so the vault goes before the directory it lives in.
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  vsync::NoteID note_{};
};

TEST_F(RevertTest, AUserEditBetweenTwoAgentWritesKeepsTheUsersText) {
  const std::string before = Version();
  AsAgent([&] { return c_->edits().SetNoteBody("Plan.md", "A agent\n\nB para\n\nC para\n"); });
  ASSERT_TRUE(c_->edits().SetNoteBody("Plan.md", "A agent\n\nB typed by me\n\nC para\n").ok());
  AsAgent([&]() -> base::Result<void> {
    TAVRY_RETURN_IF_ERROR(
        c_->edits().SetNoteBody("Plan.md", "A agent\n\nB typed by me\n\nC agent\n"));
    TAVRY_RETURN_IF_ERROR(
        c_->edits().SetNoteProp("Plan.md", "status", frontmatter::Scalar("done")));
    TAVRY_RETURN_IF_ERROR(c_->edits().SetNoteProp("Plan.md", "added", frontmatter::Scalar("x")));
    TAVRY_RETURN_IF_ERROR(c_->edits().RemoveNoteProp("Plan.md", "owner"));
    return base::Ok();
  });
  const std::string after = Version();

  auto reverted = TakeBack(before, after);
  ASSERT_TRUE(reverted.ok()) << reverted.error().Text();
  // The hunks of A and C go back and B, the user's, is skipped; status, added and owner go back as
  // well: 2 + 3 reverted, 1 skipped.
  EXPECT_EQ(*reverted, (RevertResult{5, 1}));
  EXPECT_EQ(Body(), "A para\n\nB typed by me\n\nC para\n");
  EXPECT_EQ(Props(), "status: draft\nowner: me");
  // The disk is read only after the flush, which writes the pending projection to the file.
  c_->live().FlushProjections();
  EXPECT_NE(Disk(dir_, "Plan.md").find("status: draft\nowner: me\n"), std::string::npos);
  // The take-back is signed as taking back the run, and nothing else.
  auto versions = Inside(*c_).docs().versions().Versions(note_);
  ASSERT_TRUE(versions.ok());
  EXPECT_EQ(versions->back().prov, kTakeBack);

  // Again, with nothing changed between: the hunks read as reverted, the keys as changed since.
  auto twice = TakeBack(before, after);
  ASSERT_TRUE(twice.ok()) << twice.error().Text();
  // The 2 are the hunks of A and C; the 4 are B and the three keys, which no longer read as the
  // run left them.
  EXPECT_EQ(*twice, (RevertResult{2, 4}));
  EXPECT_EQ(Body(), "A para\n\nB typed by me\n\nC para\n");
}

TEST_F(RevertTest, TextChangedAgainSinceTheRunStays) {
  const std::string before = Version();
  AsAgent([&] { return c_->edits().SetNoteBody("Plan.md", "A agent\n\nB agent\n\nC para\n"); });
  const std::string after = Version();
  ASSERT_TRUE(c_->edits().SetNoteBody("Plan.md", "A agent, then me\n\nB agent\n\nC para\n").ok());
  auto reverted = TakeBack(before, after);
  ASSERT_TRUE(reverted.ok()) << reverted.error().Text();
  // A was edited after the run and is skipped, B still reads as the run left it and goes back. No
  // key changed, so both counts come from the body.
  EXPECT_EQ(*reverted, (RevertResult{1, 1}));
  EXPECT_EQ(Body(), "A agent, then me\n\nB para\n\nC para\n");
}

TEST_F(RevertTest, VersionsAndNotesThatCannotBeFoundAreRefused) {
  const std::string now = Version();
  struct Case {
    std::string rel, before, after;
    const base::Error& want;
  };
  // The versions are an empty one, one that is not hex and one that is well formed but names no
  // known change. The last case uses good versions, so only its path can be the reason for the
  // refusal.
  const std::vector<Case> cases = {
      {"Plan.md", "", now, ErrVersionGone},
      {"Plan.md", now, "zz", ErrVersionGone},
      {"Plan.md", std::string(64, 'a'), now, ErrVersionGone},
      {"Gone.md", now, now, ErrUnknownHandle},
  };
  for (const Case& c : cases) {
    auto got = c_->edits().RevertNote(c.rel, c.before, c.after);
    ASSERT_FALSE(got.ok()) << c.rel << " " << c.before;
    EXPECT_TRUE(base::Is(got.error(), c.want)) << got.error().Text();
  }
  // None of the refused calls has touched the body.
  EXPECT_EQ(Body(), "A para\n\nB para\n\nC para\n");

  const std::string hex = vsync::NoteHex(note_);
  EXPECT_EQ(c_->history().BodyAtEncodedVersion(hex, now).value(), "A para\n\nB para\n\nC para\n");
  EXPECT_TRUE(base::Is(c_->history().BodyAtEncodedVersion("12", now).error(), ErrUnknownHandle));
  EXPECT_TRUE(base::Is(c_->history().BodyAtEncodedVersion(hex, "").error(), ErrVersionGone));
}

}  // namespace
}  // namespace tavry::reconcile
