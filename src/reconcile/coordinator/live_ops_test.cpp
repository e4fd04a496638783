/*
 * Takes one vault folder through an editing session and a close, then opens it again to see what
 * was kept. Pushes carry the handle an open gave out and the version their text was based on, and
 * each session waits until the vault has settled before it touches a note. The second session also
 * counts document loads, to show that opening a note is served without one.
 */
#include <gtest/gtest.h>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

TEST(LiveOps, AnEditorsPushesSurviveAReopenAndTheNextOpenLoadsNoDocument) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "Plan.md", "# Plan\n");
  {
    auto vault = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(vault.ok()) << vault.error().Text();
    Coordinator& c = **vault;
    ASSERT_TRUE(c.WaitSettled());
    std::vector<std::string> carets;
    c.SetPresenceHook([&](int64_t anchor, int64_t head, const std::string&, const vsync::NoteID&) {
      carets.push_back(std::to_string(anchor) + "-" + std::to_string(head));
    });
    auto opened = c.OpenDoc("Plan.md");
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    EXPECT_EQ(opened->body, "# Plan\n");
    // The new text is 7 + 9 = 16 bytes long, so anchor and head at 16 put the caret at its very
    // end.
    auto pushed = c.PushEditAt(opened->handle, opened->version, "# Plan\nstep one\n", 16, 16);
    ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    EXPECT_FALSE(pushed->changed);
    EXPECT_EQ(carets, std::vector<std::string>{"16-16"});
    // Ideas.md does not exist yet, so a ghost is handed out; the push on an empty version is what
    // brings the file to disk.
    auto ghost = c.OpenDocOrGhost("Ideas.md", "");
    ASSERT_TRUE(ghost.ok());
    EXPECT_TRUE(ghost->ghost);
    ASSERT_TRUE(c.PushEdit(ghost->handle, "", "an idea").ok());
    c.CloseDoc(opened->handle);
    ASSERT_TRUE(c.Close().ok());
  }
  EXPECT_NE(Disk(dir, "Plan.md").find("# Plan\nstep one\n"), std::string::npos);
  EXPECT_NE(Disk(dir, "Ideas.md").find("an idea"), std::string::npos);

  auto vault = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(vault.ok());
  Coordinator& c = **vault;
  ASSERT_TRUE(c.WaitSettled());
  EXPECT_EQ(BodyAt(c, "Plan.md"), "# Plan\nstep one\n");
  // Counted after the BodyAt check, so a load made by that check is not charged to OpenDoc.
  const int64_t loads = c.docs().Loads();
  auto opened = c.OpenDoc("Plan.md");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->body, "# Plan\nstep one\n");
  EXPECT_EQ(c.docs().Loads(), loads);
  // The first push loads the document it needs.
  auto pushed = c.PushEdit(opened->handle, opened->version, "# Plan\nstep one\nstep two\n");
  ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
  EXPECT_FALSE(pushed->changed);
  EXPECT_EQ(BodyAt(c, "Plan.md"), "# Plan\nstep one\nstep two\n");
  ASSERT_TRUE(c.Close().ok());
}

}  // namespace
}  // namespace tavry::reconcile
