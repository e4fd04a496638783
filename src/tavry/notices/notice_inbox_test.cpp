#include "tavry/notices/notice_inbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notices/notices.h"
#include "reconcile/coordinator/notices/notifier.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

Notice Reply(const std::string& note, int64_t at, const std::string& thread) {
  return Notice{.kind = "reply", .key = "reply:" + note, .note = note, .at = at, .thread = thread};
}

// The face before a vault opens holds what is raised; bound, it is the vault's own inbox, whose
// clearings reach the face's hooks and are recorded in the person's state.
TEST(NoticeInboxFace, RaisesIntoTheBoundVaultAndClearsThere) {
  const fs::path root =
      fs::path(::testing::TempDir()) / ("tavry-notice-face-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  auto inbox = std::make_shared<NoticeInbox>();
  int changed = 0, raised = 0;
  inbox->SetInboxHook([&] { ++changed; });
  inbox->SetNoticeHook([&](const std::vector<Notice>& n) { raised += static_cast<int>(n.size()); });
  inbox->SetLevelSource([] { return std::string("mentions"); });

  const std::string loose(32, 'a');
  inbox->Raise({Reply(loose, 1, "t1"), Reply(loose, 2, "t2")});
  ASSERT_EQ(inbox->Size(), 1u);
  EXPECT_EQ(inbox->Notices()[0].count, 2) << "one per key";
  EXPECT_EQ(inbox->ShowingNote(loose), "t2");
  EXPECT_EQ(inbox->Size(), 0u);

  auto opened = reconcile::Coordinator::Open(root.string(), {});
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  std::shared_ptr<reconcile::Coordinator> c = *std::move(opened);
  ASSERT_TRUE(c->WaitSettled());
  ASSERT_TRUE(c->edits().CreateNote("Plan.md", "# Plan\n").ok());
  const std::string plan = *c->notes().IDForPath("Plan.md");
  inbox->Bind(c);
  inbox->ShowingNote("");
  changed = raised = 0;
  inbox->Raise({Reply(plan, 5, "t5"),
                Notice{.kind = "watched", .key = "watched:" + plan, .note = plan, .at = 6}});
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(raised, 1) << "a watched note is heard only at \"all\"";
  ASSERT_EQ(inbox->Size(), 2u);
  EXPECT_EQ(inbox->Notices()[0].title, "Plan");
  EXPECT_EQ(reconcile::Notices::Of(*c).Filed().size(), 2u);

  EXPECT_EQ(inbox->ShowingNote(plan), "t5");
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(reconcile::Notices::Of(*c).Personal().cleared.count("note:" + plan), 1u);
  inbox->Raise({Reply(plan, 7, "")});
  EXPECT_EQ(inbox->Size(), 0u) << "the note on screen raises nothing";
  // The vault's notifier delivers through the face, for the note on screen too: whether that note
  // is in front of a focused window is the notifier's to judge.
  reconcile::Notifier::Of(*c).Raise({Reply(plan, 8, "t8")});
  EXPECT_EQ(inbox->Size(), 1u);
  EXPECT_EQ(raised, 2);
  inbox->MarkAllSeen();
  EXPECT_NE(reconcile::Notices::Of(*c).Personal().all_cleared_at, 0);
  ASSERT_TRUE(c->Close().ok());
  c.reset();
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavry
