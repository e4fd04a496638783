// Editor operations in a real vault folder: opening live, pushing text, and the thread gate.
#include <gtest/gtest.h>

#include <atomic>

#include "app/app.h"
#include "app/shell_test_util.h"
#include "base/crypto.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::app {
namespace {

using reconcile::Disk;
using reconcile::Save;
using reconcile::TestDir;

// Builds an agent whose only grant is one role on one folder. The coordinator gives folder ids as
// hex while grants are keyed by raw bytes, hence the decoding.
Caller AgentWith(reconcile::Coordinator& c, const std::string& folder, const std::string& role) {
  Caller agent;
  agent.kind = "mcp";
  FolderID id{};
  auto bytes = base::FromHex(c.folders().FolderIDAt(folder));
  // The size is compared first because the copy would otherwise run past the end of the fixed-size
  // id.
  if (bytes && bytes->size() == id.size()) std::copy(bytes->begin(), bytes->end(), id.begin());
  agent.grant.folders[id] = role;
  return agent;
}

TEST(Editor, OpenAndPushThroughTheLayer) {
  TestDir dir;
  Save(dir, "A/n.md", "# n\n\nhello\n");
  OpenVault vault(dir.root());
  std::atomic<int> carets{0};
  vault.c()->live().SetPresenceHook(
      [&](int64_t, int64_t, const std::string&, const vsync::NoteID&) { ++carets; });
  App app(vault.shell());
  // Owner is the role given here on the very folder of the note, and opening and pushing are still
  // refused: live editing isn't opened to this agent by its role.
  const Caller agent = AgentWith(*vault.c(), "A", "owner");
  auto refused = app.OpenDoc("A/n.md", agent);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ErrNotPermitted);

  auto opened = app.OpenDoc("A/n.md", UICaller());
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_FALSE(opened->handle.empty());
  EXPECT_EQ(opened->body, "# n\n\nhello\n");
  // Uses the handle from a successful open, so the refusal is about the caller and not about an
  // unknown handle.
  auto agent_push = app.PushEdit(opened->handle, "x", opened->version, -1, -1, agent);
  ASSERT_FALSE(agent_push.ok());
  EXPECT_EQ(agent_push.error(), ErrNotPermitted);

  // Without a caret the push is plain; with one it is reported as presence too.
  auto pushed =
      app.PushEdit(opened->handle, "# n\n\nhello world\n", opened->version, -1, 5, UICaller());
  ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
  EXPECT_FALSE(pushed->changed);
  // The anchor was -1 and the head 5, and one negative end is enough to make the push plain. The
  // next push gives 0 and 0, a valid caret, and raises the count to 1.
  EXPECT_EQ(carets, 0);
  auto at =
      app.PushEdit(opened->handle, "# n\n\nhello world!\n", pushed->version, 0, 0, UICaller());
  ASSERT_TRUE(at.ok()) << at.error().Text();
  EXPECT_EQ(carets, 1);
  // Pushed text reaches the file through the engine, so the test waits for it before reading the
  // disk.
  Inside(*vault.c()).engine().Drain();
  EXPECT_TRUE(Disk(dir, "A/n.md").ends_with("# n\n\nhello world!\n")) << Disk(dir, "A/n.md");

  // The empty handle is answered before rights are looked at, so the agent gets the same error as
  // the user interface.
  for (const Caller& who : {UICaller(), agent}) {
    auto empty = app.PushEdit("", "x", "", -1, -1, who);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), ErrNoLiveDocument);
  }
}

// The note lies in A. One agent is a commenter there, the other an owner, but only of B, which
// gives it nothing on this note.
TEST(Editor, ThreadsPassOneGate) {
  TestDir dir;
  Save(dir, "A/n.md", "# n\n");
  Save(dir, "B/m.md", "# m\n");
  OpenVault vault(dir.root());
  App app(vault.shell());
  const std::string handle = app.OpenDoc("A/n.md", UICaller())->handle;
  const Caller in_a = AgentWith(*vault.c(), "A", "commenter");
  const Caller in_b = AgentWith(*vault.c(), "B", "owner");

  // This caller has no rights on the note, yet an empty handle is reported as unknown and not as
  // forbidden.
  auto lost = app.AddNoteThread("", "hi", in_b);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), reconcile::ErrUnknownHandle);
  auto unknown = app.ReplyThread("0123", "t", "hi", UICaller());
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), reconcile::ErrUnknownHandle);
  auto outside = app.AddThread(handle, "", 0, 1, "hi", in_b);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), ErrNotPermitted);
  // Past the gate, the note's threads answer for themselves.
  for (const Caller& who : {in_a, UICaller()}) {
    // Neither the thread nor the comment exists. Getting that error instead of a refusal proves
    // that the call went through the gate to the comments layer.
    auto kept = app.SetReaction(handle, "t", "c", "\U0001F44D", who, true);
    ASSERT_FALSE(kept.ok());
    EXPECT_TRUE(base::Is(kept.error(), notedoc::ErrNoSuchComment)) << kept.error().Text();
  }
  auto empty = app.NoteThreads("", in_b);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->threads.empty());
  auto refused = app.NoteThreads(handle, in_b);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ErrNotPermitted);
}

TEST(Editor, WithoutAHistoryLayerTheFileIsShown) {
  TestDir dir;
  Save(dir, "n.md", "# n\n\nplain\n");
  OpenVault vault(dir.root(), /*history=*/false);
  App app(vault.shell());
  auto opened = app.OpenDoc("n.md", UICaller());
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(opened->body, "# n\n\nplain\n");
  EXPECT_TRUE(opened->handle.empty() && opened->version.empty());
  auto pushed = app.PushEdit(opened->handle, "x", opened->version, -1, -1, UICaller());
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error(), ErrNoLiveDocument);
  // The handle is not empty, so it passes the first test in NoteThreads, and the empty view comes
  // from there being no coordinator.
  auto threads = app.NoteThreads("h", UICaller());
  ASSERT_TRUE(threads.ok());
  EXPECT_TRUE(threads->threads.empty());
}

}  // namespace
}  // namespace tavry::app
