// The catch-up over a real vault: its history, texts, note list and folder registry.
#include <gtest/gtest.h>

#include <atomic>

#include "base/clock.h"
#include "reconcile/coordinator/catchup/catchups.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/engine/live_doc.h"

namespace tavry::reconcile {
namespace {

TEST(VaultCatchup, AnEditListedOnceAndSeen) {
  TestDir dir;
  std::unique_ptr<Coordinator> c = OpenSettled(dir);
  Catchups& catchups = Catchups::Of(*c);
  // Ten seconds behind the store's clock, so that what is written next is newer than any mark.
  std::atomic<int64_t> now{base::NowUnixMillis() - 10'000};
  catchups.SetClockForTesting([&now] { return now.load(); });
  ASSERT_TRUE(c->edits().CreateNote("Projects/Plan.md", "# Plan\n\none\n").ok());
  EXPECT_TRUE(catchups.FolderCatchup("Projects").unseen);

  NoteCatchup first = catchups.Catchup("Projects/Plan.md").value();
  EXPECT_TRUE(first.unseen);
  EXPECT_EQ(first.title, "Plan");
  EXPECT_TRUE(catchups.Catchup("Projects/Plan.md")->changes.empty());

  ASSERT_TRUE(c->edits().SetNoteBody("Projects/Plan.md", "# Plan\n\none\ntwo\n").ok());
  NoteCatchup second = catchups.Catchup("Projects/Plan.md").value();
  ASSERT_EQ(second.changes.size(), 1u);
  EXPECT_EQ(second.changes[0].added, std::vector<std::string>{"two"});
  EXPECT_TRUE(second.changes[0].removed.empty());
  EXPECT_EQ(second.changes[0].Who(), "someone");  // no author index yet

  FolderCatchup folder = catchups.FolderCatchup("Projects");
  ASSERT_EQ(folder.authors.size(), 1u);
  ASSERT_EQ(folder.authors[0].notes.size(), 1u);
  EXPECT_EQ(folder.authors[0].notes[0].rel, "Projects/Plan.md");
  EXPECT_EQ(folder.authors[0].notes[0].title, "Plan");
  EXPECT_EQ(folder.authors[0].notes[0].versions, 2);  // made and edited since the folder's mark
  EXPECT_TRUE(folder.authors[0].notes[0].created);

  ASSERT_TRUE(catchups.MarkSeen("Projects/Plan.md").ok());
  EXPECT_TRUE(catchups.Catchup("Projects/Plan.md")->changes.empty());

  // Typed in a window: the person looked at the note as they typed, so nothing is news.
  base::Result<Opened> opened = c->live().OpenDoc("Projects/Plan.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  std::string version = opened->version;
  for (const char* text : {"# Plan\n\none\ntwo\nt", "# Plan\n\none\ntwo\nthree\n"}) {
    base::Result<Pushed> pushed = c->live().PushEdit(opened->handle, version, text);
    ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    version = pushed->version;
  }
  NoteCatchup typed = catchups.Catchup("Projects/Plan.md").value();
  EXPECT_TRUE(typed.changes.empty());
  EXPECT_EQ(typed.seen, version);
  c->live().CloseDoc(opened->handle);
  ASSERT_TRUE(c->edits().SetNoteBody("Projects/Plan.md", "# Plan\n\none\ntwo\nthree\nfour\n").ok());
  NoteCatchup after = catchups.Catchup("Projects/Plan.md").value();
  ASSERT_EQ(after.changes.size(), 1u);
  EXPECT_EQ(after.changes[0].added, std::vector<std::string>{"four"});
  now = base::NowUnixMillis();
  ASSERT_TRUE(catchups.MarkFolderSeen("Projects").ok());
  EXPECT_TRUE(catchups.FolderCatchup("Projects").authors.empty());
  ASSERT_TRUE(c->Close().ok());
}

}  // namespace
}  // namespace tavry::reconcile
