// The read operations in a real vault folder: what the user interface sees, and what an agent
// whose grant covers one folder may see of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "app/shell_test_util.h"
#include "base/crypto.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::app {
namespace {

using reconcile::Save;
using reconcile::TestDir;

// Hex that does not decode to exactly the size of an id leaves the id zero-filled and fails no
// test, so the folder must already be registered when this is called.
FolderID IdOf(reconcile::Coordinator& c, const std::string& folder) {
  FolderID id{};
  auto bytes = base::FromHex(c.folders().FolderIDAt(folder));
  if (bytes && bytes->size() == id.size()) std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

// Lists a folder before what it holds and keeps the order of the nodes, so expected lists are
// written in the tree's order.
std::vector<std::string> Paths(const std::vector<vault::Node>& nodes) {
  std::vector<std::string> out;
  for (const vault::Node& n : nodes) {
    out.push_back(n.rel_path);
    for (const std::string& p : Paths(n.children)) out.push_back(p);
  }
  return out;
}

// Shared/Open.md, Shared/Empty (an empty folder) and Shared/Hidden/x.md, where the grant of
// "reader" in Shared is lowered to none in Shared/Hidden; Private/Secret.md outside the grant.
class Reads : public ::testing::Test {
 protected:
  void SetUp() override {
    Save(dir_, "Shared/Open.md", "# Open\n\nSee [[Secret]] and [[Deep]]. apricot\n");
    Save(dir_, "Shared/Hidden/Deep.md", "# Deep\n\nLinks [[Open]]. apricot\n");
    Save(dir_, "Private/Secret.md", "# Secret\n\nLinks [[Open]]. apricot\n");
    ASSERT_TRUE(base::MakeDirs(dir_ / "Shared/Empty", 0755).ok());
    // The vault opens after the files are in place, and the folder ids are read after that, since
    // they come from its coordinator.
    vault_ = std::make_unique<OpenVault>(dir_.root());
    ASSERT_NE(vault_->c(), nullptr);
    agent_.kind = "mcp";
    agent_.grant.folders[IdOf(*vault_->c(), "Shared")] = "reader";
    agent_.grant.folders[IdOf(*vault_->c(), "Shared/Hidden")] = "none";
  }

  // Declared before `vault_` and so destroyed after it: the vault is gone before its directory
  // object is.
  TestDir dir_;
  std::unique_ptr<OpenVault> vault_;
  Caller agent_;
};

TEST_F(Reads, AnAgentSeesOnlyWhatItMayRead) {
  App app(vault_->shell());
  auto tree = app.List(agent_);
  ASSERT_TRUE(tree.ok()) << tree.error().Text();
  EXPECT_EQ(Paths(**tree), (std::vector<std::string>{"Shared", "Shared/Empty", "Shared/Open.md"}));
  auto all = app.List(UICaller());
  ASSERT_TRUE(all.ok());
  // Four folders (Private, Shared, Shared/Empty, Shared/Hidden) and three notes.
  EXPECT_EQ(Paths(**all).size(), 7u);

  auto hits = app.Search("apricot", agent_);
  ASSERT_TRUE(hits.ok()) << hits.error().Text();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].rel_path, "Shared/Open.md");
  EXPECT_EQ(app.Search("apricot", UICaller())->size(), 3u);

  auto back = app.Backlinks("Shared/Open.md", agent_);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_TRUE(back->empty());
  EXPECT_EQ(app.Backlinks("Shared/Open.md", UICaller())->size(), 2u);

  auto out = app.LinksFrom("Shared/Open.md", agent_);
  ASSERT_TRUE(out.ok());
  // The agent may read this note's text, yet the paths its two links lead to stay out of the list.
  EXPECT_TRUE(out->empty());
  auto ui_out = app.LinksFrom("Shared/Open.md", UICaller());
  ASSERT_TRUE(ui_out.ok());
  std::sort(ui_out->begin(), ui_out->end());
  EXPECT_EQ(*ui_out, (std::vector<std::string>{"Private/Secret.md", "Shared/Hidden/Deep.md"}));

  auto recent = app.RecentChanges(5, agent_);
  ASSERT_TRUE(recent.ok());
  // Five is more than the three notes there are, so the single entry is the work of the filter and
  // not of the count.
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ((*recent)[0].rel_path, "Shared/Open.md");

  auto text = app.ReadNote("Shared/Open.md", agent_);
  ASSERT_TRUE(text.ok()) << text.error().Text();
  EXPECT_NE(text->find("# Open"), std::string::npos);
  for (const char* hidden : {"Private/Secret.md", "Shared/Hidden/Deep.md"}) {
    auto refused = app.ReadNote(hidden, agent_);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ErrNotPermitted);
  }
  EXPECT_FALSE(app.RunView("apricot", 0, agent_).ok());
  EXPECT_FALSE(app.Tasks(agent_).ok());
  // The same query succeeds for the user interface, so the refusal above comes from the agent's
  // role at the top folder and not from the query.
  EXPECT_TRUE(app.RunView("apricot", 0, UICaller()).ok());
}

TEST_F(Reads, HistoryAndTheVaultStillOpening) {
  App app(vault_->shell());
  auto history = app.NoteHistory("Shared/Open.md", UICaller());
  ASSERT_TRUE(history.ok()) << history.error().Text();
  EXPECT_FALSE(history->versions.empty());
  // From here on the user interface gets an empty history as a success, while the agent's listing
  // fails, though the same grant lists the tree in the test above.
  vault_->shell().SetHistory(History::kOpening);
  auto waiting = app.NoteHistory("Shared/Open.md", UICaller());
  ASSERT_TRUE(waiting.ok());
  EXPECT_TRUE(waiting->versions.empty() && waiting->members.empty());
  auto agent = app.List(agent_);
  ASSERT_FALSE(agent.ok());
  EXPECT_EQ(agent.error(), ErrStillOpening);
}

TEST(ReadsWithoutHistory, FilesAndNoLinks) {
  TestDir dir;
  Save(dir, "a.md", "# a\n\n[[b]]\n");
  Save(dir, "b.md", "# b\n");
  OpenVault vault(dir.root(), /*history=*/false);
  App app(vault.shell());
  EXPECT_EQ(*app.ReadNote("a.md", UICaller()), "# a\n\n[[b]]\n");
  auto links = app.LinksFrom("a.md", UICaller());
  ASSERT_TRUE(links.ok());
  // a.md links to b.md, which exists, so the list is empty for want of history and not because the
  // link leads nowhere.
  EXPECT_TRUE(links->empty());
}

}  // namespace
}  // namespace tavry::app
