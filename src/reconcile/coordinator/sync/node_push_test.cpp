#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/node_link_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/keys/key_scopes.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::reconcile {
namespace {

using namespace std::chrono_literals;

// Says that one held scope carries every note.
class CarriedBy : public HomeOnlyCarriage {
 public:
  explicit CarriedBy(const vsync::ScopeID& scope) : scope_(scope) {}
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID&, const vsync::ScopeID&) override {
    return {scope_};
  }
  std::vector<vsync::ScopeID> HeldScopes() override { return {scope_}; }

 private:
  vsync::ScopeID scope_;
};

class NodePush : public ::testing::Test {
 protected:
  void Open(OpenOptions o = Fast()) {
    o.push_delay = 20ms;
    o.news_delay = 10ms;
    auto c = Coordinator::Open(dir_.root(), o);
    ASSERT_TRUE(c.ok()) << c.error().Text();
    c_ = *std::move(c);
    c_->sync().SetBucketLinks(node_->links());
    c_->sync().SetNewsHook([this](const std::vector<vsync::NoteID>& notes) {
      std::lock_guard guard(news_mu_);
      news_.insert(notes.begin(), notes.end());
    });
    ASSERT_TRUE(c_->Settle().ok());
  }
  std::set<vsync::ChunkKey> UnsentOf(const std::string& rel) {
    std::set<vsync::ChunkKey> keys;
    auto id = Inside(*c_).index().IDForPath(rel);
    for (const vsync::ChunkKey& k : Inside(*c_).docs().unsent().UnsentKeys()) {
      if (id && k.note == *id) keys.insert(k);
    }
    return keys;
  }
  static vsync::ScopeID Home() { return RecordingNode::kHome; }
  static vsync::ScopeID Carrier() {
    vsync::ScopeID scope{};
    scope[0] = 0x5c;
    return scope;
  }
  static OpenOptions CarriedIn(const vsync::ScopeID& scope) {
    return WithSeams(Fast(), [scope](VaultSeams& seams) {
      seams.carriage = std::make_shared<CarriedBy>(scope);
    });
  }
  static bool Holds(const std::set<vsync::ChunkKey>& keys, const vsync::NoteID& note) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const vsync::ChunkKey& k) { return k.note == note; });
  }
  // Makes the vault, opened once and closed, a copy limited to another person's vault.
  void LimitTheCopy() {
    Open();
    ASSERT_TRUE(c_->Close().ok());
    auto ring = vsync::ParseKeyring(*base::ReadFile(dir_.hidden() + "/keyring.json"));
    ASSERT_TRUE(ring.ok());
    ring->limited_to = std::string(32, 'a');
    ASSERT_TRUE(
        atomicfile::WriteFile(dir_.hidden() + "/keyring.json", vsync::MarshalKeyring(*ring), 0600)
            .ok());
  }
  bool Told(const vsync::NoteID& note) {
    std::lock_guard guard(news_mu_);
    return news_.count(note) > 0;
  }

  TestDir dir_;
  std::shared_ptr<RecordingNode> node_ = std::make_shared<RecordingNode>();
  // Declared before the coordinator so its background news still finds them while it closes.
  std::mutex news_mu_;
  std::set<vsync::NoteID> news_;
  std::atomic<int> pokes_{0};
  std::unique_ptr<Coordinator> c_;
};

TEST_F(NodePush, WithoutANodeOrWhilePausedNothingIsSent) {
  Open();
  ASSERT_TRUE(c_->edits().CreateNote("a.md", "alpha\n").ok());
  const auto unsent = UnsentOf("a.md");
  ASSERT_FALSE(unsent.empty());
  c_->sync().PushOwed();  // no node configured
  // With no node the devices in live sessions hear of the commit at once.
  EXPECT_TRUE(Eventually([&] { return Told(*c_->notes().NoteIDForPath("a.md")); }));
  // Paused before the node is named: a push the first commit still owes may run at any moment,
  // and with a node and no pause it would rightly dial.
  c_->sync().cloud().SetPaused(true);
  c_->sync().cloud().SetCloudURL("node.example.org");
  c_->sync().PushOwed();
  ASSERT_TRUE(c_->edits().SetNoteBody("a.md", "alpha beta\n").ok());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(node_->Dials(), 0);
  EXPECT_TRUE(node_->Puts().empty());
  for (const vsync::ChunkKey& k : unsent) EXPECT_TRUE(UnsentOf("a.md").count(k));
}

TEST_F(NodePush, CommitsWaitForTheLinkThenFollowOverTheIdleConnection) {
  Open();
  c_->sync().cloud().SetCloudURL("node.example.org");
  ASSERT_TRUE(c_->edits().CreateNote("a.md", "alpha\n").ok());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(node_->Dials(), 0) << "a push after a commit never dials";
  const auto owed = UnsentOf("a.md");
  ASSERT_FALSE(owed.empty());

  c_->sync().PushOwed();  // the link came up
  ASSERT_TRUE(Eventually([&] { return UnsentOf("a.md").empty(); }));
  EXPECT_EQ(node_->Dials(), 1);
  for (const vsync::ChunkKey& k : owed) EXPECT_TRUE(node_->In(Home()).count(k));
  for (const auto& put : node_->Puts()) EXPECT_TRUE(put.quiet);
  const auto id = *c_->notes().NoteIDForPath("a.md");
  EXPECT_TRUE(Eventually([&] { return Told(id); }));

  ASSERT_TRUE(c_->edits().SetNoteBody("a.md", "alpha beta\n").ok());
  ASSERT_TRUE(Eventually([&] { return UnsentOf("a.md").empty(); }));
  EXPECT_EQ(node_->Dials(), 1) << "the idle connection carried the second commit";
  EXPECT_GT(node_->In(Home()).size(), owed.size());
}

// A round or a pull holds the idle link while commits are made: once it gives the link back, what
// it left unsent is pushed, the notes whose chunks it sent itself are named to the sessions,
// and the devices without a session are poked.
TEST_F(NodePush, CommitsMadeWhileTheLinkIsHeldFollowItsRelease) {
  Open();
  c_->sync().cloud().SetCloudURL("node.example.org");
  NodeBuckets& links = Inside(*c_).links();
  const std::string node = c_->sync().cloud().CloudURL();
  c_->sync().rounds().seams().poke.Set([this] { ++pokes_; });
  struct Case {
    std::string name;
    bool holder_sends;  // the holder pushed the commit's chunks itself, as a round's leg does
  };
  for (const Case& tc : {Case{"left.md", false}, Case{"sent.md", true}}) {
    SCOPED_TRACE(tc.name);
    std::set<vsync::ChunkKey> owed;
    {
      NodeBuckets::LinkLease lease{&links, links.HoldBucketLink(node)};  // as a round takes it
      ASSERT_NE(lease.held.link, nullptr);
      ASSERT_TRUE(c_->edits().CreateNote(tc.name, "text\n").ok());
      // The commit's push runs on a task of its own and finds the link taken.
      std::this_thread::sleep_for(100ms);
      owed = UnsentOf(tc.name);
      ASSERT_FALSE(owed.empty());
      EXPECT_FALSE(Told(*c_->notes().NoteIDForPath(tc.name))) << "news before the chunks left";
      if (tc.holder_sends) {
        Inside(*c_).docs().unsent().Sent(std::vector<vsync::ChunkKey>(owed.begin(), owed.end()));
      }
    }
    const vsync::NoteID id = *c_->notes().NoteIDForPath(tc.name);
    EXPECT_TRUE(Eventually([&] { return UnsentOf(tc.name).empty() && Told(id) && pokes_ > 0; }));
    pokes_ = 0;
    const auto at_node = node_->In(Home());
    for (const vsync::ChunkKey& k : owed) EXPECT_EQ(at_node.count(k), tc.holder_sends ? 0u : 1u);
  }
  EXPECT_EQ(node_->Dials(), 1);
}

// A whole round names the node in its dialled form, a push as the vault's settings spell it: the
// push still finds the link the round left, and pokes once more when it carried the chunks that
// the commit's own push, finding the link taken, could not.
TEST_F(NodePush, ACommitAfterARoundGoesOverTheLinkTheRoundLeft) {
  Open();
  c_->sync().cloud().SetCloudURL("tls://node.example.org:7443");
  std::atomic<int> pokes = 0;
  c_->sync().rounds().seams().poke.Set([&pokes] { ++pokes; });
  NodeBuckets& links = Inside(*c_).links();
  {
    NodeBuckets::LinkLease round{&links, links.HoldBucketLink(c_->sync().CloudSnapshot().address)};
    ASSERT_NE(round.held.link, nullptr);
    ASSERT_TRUE(c_->edits().CreateNote("a.md", "alpha\n").ok());
    std::this_thread::sleep_for(100ms);  // the commit's push finds the link taken
    EXPECT_FALSE(UnsentOf("a.md").empty());
  }
  ASSERT_TRUE(Eventually([&] { return UnsentOf("a.md").empty(); }));
  EXPECT_TRUE(Eventually([&] { return pokes == 2; })) << pokes;
  ASSERT_TRUE(c_->edits().SetNoteBody("a.md", "alpha beta\n").ok());
  ASSERT_TRUE(Eventually([&] { return UnsentOf("a.md").empty(); }));
  EXPECT_EQ(node_->Dials(), 1) << "the round's link carried both commits";
  c_->sync().rounds().seams().poke.Set(nullptr);
}

TEST_F(NodePush, ASharedFoldersNoteGoesToItsScopesBucket) {
  Open();
  c_->sync().cloud().SetCloudURL("node.example.org");
  ASSERT_TRUE(c_->edits().CreateNote("shared.md", "one\n").ok());
  ASSERT_TRUE(c_->edits().CreateNote("home.md", "two\n").ok());
  const vsync::NoteID shared = *c_->notes().NoteIDForPath("shared.md");
  // Pushed before the folder was shared; what follows is sealed under the scope's key.
  const auto before = Inside(*c_).docs().unsent().UnsentKeys();
  Inside(*c_).docs().unsent().Sent(before);
  vsync::ScopeID scope{};
  scope[0] = 0x5c;
  auto set = std::make_shared<vsync::ScopeSet>();
  set->scopes[scope].keys[0] = base::Key32{};
  set->owner[shared] = scope;
  Inside(*c_).keyring().SetScopes(set);
  ASSERT_TRUE(c_->edits().SetNoteBody("shared.md", "one more\n").ok());
  ASSERT_TRUE(c_->edits().SetNoteBody("home.md", "two more\n").ok());

  c_->sync().PushOwed();
  ASSERT_TRUE(Eventually([&] { return Inside(*c_).docs().unsent().UnsentKeys().empty(); }));
  auto in_scope = node_->In(scope), in_home = node_->In(Home());
  ASSERT_FALSE(in_scope.empty());
  for (const vsync::ChunkKey& k : in_scope) EXPECT_EQ(k.note, shared);
  for (const vsync::ChunkKey& k : in_home) EXPECT_NE(k.note, shared);
  EXPECT_TRUE(std::any_of(in_home.begin(), in_home.end(), [&](const vsync::ChunkKey& k) {
    return k.note == *c_->notes().NoteIDForPath("home.md");
  }));
}

// A shared note's commits go to the buckets of the scopes carrying it, where their other members
// read them, beside the home bucket; marked sent without that push, they would wait for the next
// whole round.
TEST_F(NodePush, ASharedNoteGoesToTheBucketsOfTheScopesCarryingIt) {
  const vsync::ScopeID carrier = Carrier();
  Open(CarriedIn(carrier));
  c_->sync().cloud().SetCloudURL("node.example.org");
  ASSERT_TRUE(c_->edits().CreateNote("a.md", "alpha\n").ok());
  auto set = std::make_shared<vsync::ScopeSet>();
  set->scopes[carrier].keys[0] = base::Key32{};
  Inside(*c_).keyring().SetScopes(set);
  ASSERT_TRUE(c_->edits().SetNoteBody("a.md", "alpha beta\n").ok());

  c_->sync().PushOwed();
  ASSERT_TRUE(Eventually([&] { return Inside(*c_).docs().unsent().UnsentKeys().empty(); }));
  const vsync::NoteID a = *c_->notes().NoteIDForPath("a.md");
  EXPECT_TRUE(Holds(node_->In(carrier), a));
  EXPECT_TRUE(Holds(node_->In(Home()), a));
}

TEST_F(NodePush, ACopyLimitedToOneScopeNeverFillsTheHomeBucket) {
  LimitTheCopy();
  Open();
  ASSERT_TRUE(Inside(*c_).keyring().LimitedTo().has_value());
  c_->sync().cloud().SetCloudURL("node.example.org");
  ASSERT_TRUE(c_->edits().CreateNote("a.md", "alpha\n").ok());
  c_->sync().PushOwed();
  ASSERT_TRUE(Eventually([&] { return Inside(*c_).docs().unsent().UnsentKeys().empty(); }));
  EXPECT_TRUE(node_->Puts().empty());
}

// In a copy of another person's vault a shared note's changes reach its members only through the
// scope carrying it: the copy has no home bucket of its own to hold them.
TEST_F(NodePush, ACopysSharedNoteGoesToTheScopeCarryingIt) {
  const vsync::ScopeID carrier = Carrier();
  LimitTheCopy();
  Open(CarriedIn(carrier));
  c_->sync().cloud().SetCloudURL("node.example.org");
  ASSERT_TRUE(c_->edits().CreateNote("a.md", "alpha\n").ok());
  c_->sync().PushOwed();
  ASSERT_TRUE(Eventually([&] { return Inside(*c_).docs().unsent().UnsentKeys().empty(); }));
  EXPECT_TRUE(Holds(node_->In(carrier), *c_->notes().NoteIDForPath("a.md")));
  EXPECT_TRUE(node_->In(Home()).empty());
}

TEST_F(NodePush, AFailedPutLeavesEverythingUnsentAndDropsTheConnection) {
  Open();
  c_->sync().cloud().SetCloudURL("node.example.org");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c_->edits().CreateNote(fmt::format("n{}.md", i), "text\n").ok());
  }
  const auto owed = Inside(*c_).docs().unsent().UnsentKeys();
  LogCapture log;
  node_->FailPuts(base::Error::Wrap("write: ", ErrNodeConnectionClosed));
  c_->sync().PushOwed();
  ASSERT_TRUE(
      Eventually([&] { return log.Text().find("could not be pushed") != std::string::npos; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Inside(*c_).docs().unsent().UnsentKeys(), owed);
  const std::string text = log.Text();
  const std::string line =
      "[sync] a commit could not be pushed to the node: write: use of closed network connection";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << "one line for the whole push";

  // The dead connection was not kept: the next commit finds none and sends nothing.
  node_->FailPuts(std::nullopt);
  ASSERT_TRUE(c_->edits().SetNoteBody("n0.md", "more\n").ok());
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(node_->Puts().empty());
  c_->sync().PushOwed();
  ASSERT_TRUE(Eventually([&] { return Inside(*c_).docs().unsent().UnsentKeys().empty(); }));
  EXPECT_EQ(node_->Dials(), 2);
}

TEST_F(NodePush, AFailedDialSendsNothing) {
  Open();
  c_->sync().cloud().SetCloudURL("node.example.org");
  ASSERT_TRUE(c_->edits().CreateNote("a.md", "alpha\n").ok());
  node_->FailDials(true);
  LogCapture log;
  c_->sync().PushOwed();
  ASSERT_TRUE(Eventually([&] { return node_->Dials() == 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(UnsentOf("a.md").empty());
  EXPECT_NE(log.Text().find("could not reach the node node.example.org: dial: network error"),
            std::string::npos);
}

}  // namespace
}  // namespace tavry::reconcile
