#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notices/comment_lists.h"
#include "reconcile/coordinator/notices/notices.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// A vault as one person's only device meets it: what they write themselves is never news, and
// their own threads wait for them in the lists.
TEST(VaultNotifier, OwnChangesRaiseNothingAndOwnThreadsAreListed) {
  TestDir dir;
  std::unique_ptr<Coordinator> c = OpenSettled(dir);
  Notifier& notifier = Notifier::Of(*c);
  // A fresh vault without a node has nothing to download: settling ended the muting.
  EXPECT_FALSE(notifier.Muted());

  ASSERT_TRUE(c->edits().CreateNote("Plan.md", "# Plan\n\nSome words\n").ok());
  auto opened = c->live().OpenDoc("Plan.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  auto thread = c->comments().AddNoteThread(opened->handle, "what about this?");
  ASSERT_TRUE(thread.ok()) << thread.error().Text();
  c->live().CloseDoc(opened->handle);

  CommentLists& lists = CommentLists::Of(*c);
  ASSERT_TRUE(Eventually([&] { return lists.CommentsForMe().size() == 1; }));
  const CommentRef row = lists.CommentsForMe()[0];
  EXPECT_EQ(row.thread, *thread);
  EXPECT_EQ(row.rel, "Plan.md");
  EXPECT_EQ(row.last_by, "") << "I wrote last";
  EXPECT_FALSE(row.mentioned);
  const CommentCounts counts = lists.NoteCommentStates()("Plan.md");
  EXPECT_EQ(counts.open, 1);
  EXPECT_TRUE(counts.mine);
  EXPECT_EQ(lists.NoteCommentStates()("Nowhere.md").open, 0);

  // Heads this device wrote raise nothing, even when the change comes round as a remote one.
  const vsync::NoteID note = *vsync::ParseNoteIDHex(*c->notes().IDForPath("Plan.md"));
  notifier.NoteRemote(note);
  notifier.Flush();
  EXPECT_TRUE(Notices::Of(*c).Filed().empty());
  ASSERT_TRUE(c->Close().ok());
}

}  // namespace
}  // namespace tavry::reconcile
