// A vault attached to the program's node links reaches its buckets at the dev node, over TLS with
// a private CA, with nothing set up beyond what the program's vault host does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "devnode/devnode_process_test_util.h"
#include "nodelinks/node_links.h"
#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "twodev/device.h"
#include "vaultlinks/vault_links.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::vaultlinks {
namespace {

using reconcile::Coordinator;
using reconcile::Inside;
using reconcile::TestDir;

class VaultBucketsTest : public ::testing::Test {
 protected:
  VaultBucketsTest() { setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1); }
  ~VaultBucketsTest() override { unsetenv("TAVRY_CLOUD_CA"); }

  // Two devices of one vault; each knows the other's signing key.
  void OpenBoth() {
    ASSERT_TRUE(node_.ready());
    ASSERT_TRUE(twodev::MakeTwoDevices(a_dir_.root(), b_dir_.root()).ok());
    for (const TestDir* dir : {&a_dir_, &b_dir_}) {
      ASSERT_TRUE(reconcile::StampNewVaultFolder(dir->hidden()).ok());
    }
    a_ = Open(a_dir_);
    b_ = Open(b_dir_);
    for (auto [from, to] : {std::pair{a_.get(), b_.get()}, std::pair{b_.get(), a_.get()}}) {
      const vsync::DeviceID id = to->DeviceId();
      Inside(*from).device_keys().Publish(id, *Inside(*to).device_keys().SigningKey(id));
    }
  }
  // As the vault host opens a vault: its parts attached to the program's node links.
  std::unique_ptr<Coordinator> Open(const TestDir& dir) {
    reconcile::OpenOptions options = reconcile::Fast();
    options.attach = [this](Coordinator& vault, reconcile::VaultSeams&) {
      VaultLinks::AttachTo(vault, links_);
    };
    std::unique_ptr<Coordinator> vault = reconcile::OpenSettled(dir, std::move(options));
    vault->sync().cloud().SetCloudURL(node_.Address("tls"));
    return vault;
  }

  wsconn::TestPki pki_;
  devnode::testing::DevNode node_{devnode::testing::TlsArgs(pki_)};
  nodelinks::NodeLinks links_;
  TestDir a_dir_, b_dir_;
  std::unique_ptr<Coordinator> a_, b_;  // closed first, while the node and the links stand
};

// What one device commits goes up in its push, signed by its own keys; the other fetches it in
// a named round, and again over the idle link the first one left.
TEST_F(VaultBucketsTest, APushReachesTheHomeBucketAndANamedRoundFetchesIt) {
  OpenBoth();
  ASSERT_TRUE(a_->edits().CreateNote("Plan.md", "the plan\n").ok());
  const vsync::NoteID id = *Inside(*a_).index().IDForPath("Plan.md");
  a_->sync().PushOwed();
  ASSERT_TRUE(
      reconcile::Eventually([&] { return Inside(*a_).docs().unsent().UnsentKeys().empty(); }));
  // The pushed chunks are in the bucket the keys name, whoever asks.
  auto home = reconcile::CloudBlobPeer::Dial(node_.Address("tls"),
                                             reconcile::HomeBucketOf(Inside(*b_).keyring()));
  ASSERT_TRUE(home.ok()) << home.error().Text();
  base::Result<std::vector<vsync::ChunkKey>> keys = (*home)->Keys(id);
  ASSERT_TRUE(keys.ok() && !keys->empty());

  const vsync::ScopeID scope = Inside(*b_).keyring().HomeScope();
  reconcile::NamedRound named = b_->sync().SyncNotesFromBucket({id}, scope);
  ASSERT_TRUE(named.error.ok()) << named.error.error().Text();
  EXPECT_TRUE(named.not_obtained.empty());
  EXPECT_EQ(reconcile::BodyAt(*b_, "Plan.md"), "the plan\n");
  // Taken up again, the idle link still answers.
  named = b_->sync().SyncNotesFromBucket({id}, scope);
  EXPECT_TRUE(named.error.ok()) << named.error.error().Text();
}

}  // namespace
}  // namespace tavry::vaultlinks
