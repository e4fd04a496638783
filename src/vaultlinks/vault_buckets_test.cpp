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
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "twodev/device.h"
#include "vaultlinks/vault_links.h"
#include "vsync/bucketsync/bucket_sync.h"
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

TEST_F(VaultBucketsTest, AVaultOfTheProgramFetchesNotesFromItsHomeBucket) {
  OpenBoth();
  ASSERT_TRUE(a_->edits().CreateNote("Plan.md", "the plan\n").ok());
  const vsync::NoteID id = *Inside(*a_).index().IDForPath("Plan.md");
  {
    auto home = reconcile::CloudBlobPeer::Dial(node_.Address("tls"),
                                               reconcile::HomeBucketOf(Inside(*a_).keyring()));
    ASSERT_TRUE(home.ok()) << home.error().Text();
    vsync::RoundResult pushed = vsync::BucketSync(Inside(*a_).docs()).SyncBlobs(**home);
    ASSERT_TRUE(pushed.ok()) << pushed.error->Text();
  }

  reconcile::NamedRound round =
      b_->sync().SyncNotesFromBucket({id}, Inside(*b_).keyring().HomeScope());
  ASSERT_TRUE(round.error.ok()) << round.error.error().Text();
  EXPECT_TRUE(round.not_obtained.empty());
  EXPECT_EQ(reconcile::BodyAt(*b_, "Plan.md"), "the plan\n");
}

}  // namespace
}  // namespace tavry::vaultlinks
