// Settling a rotation with the dev node: a forward to a node that is down stays owed in the
// owed file until a round resumes it against the node back up, and the old bucket is listed; a
// device that took up a new generation is found at the node under that generation's rendezvous.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/clock.h"
#include "base/fs.h"
#include "keygen/home_keys.h"
#include "keygen/take_up.h"
#include "keygen/thinned_test_util.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_lab_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/state_seal.h"
#include "syncround/devices_test_util.h"
#include "vaultlinks/vault_links.h"
#include "vident/roots.h"
#include "vsync/bucketsync/memory_peer_test_util.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::keygen {
namespace {

using reconcile::Eventually;

class KeyGenerationsAtTheNode : public syncround::testing::Devices {
 protected:
  // A missing file gives "". RotationsOwed removes its file along with the last entry, so an empty
  // result means that nothing is owed.
  std::string Owed() {
    base::Result<std::string> text =
        base::ReadFile(dev(0).vault->Root() + "/.tavry/state/rotations-owed.json");
    return text.ok() ? *text : "";
  }
};

TEST_F(KeyGenerationsAtTheNode, AForwardToADownNodeStaysOwedUntilAGoodRound) {
  tcp_ = true;  // the node comes back on the same port
  // HomeKeys::Of below finds only what is attached to the vault, so the hook has to be set before
  // Make builds the device.
  attach_more_ = [](reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                    syncround::testing::Device&) { HomeKeys::AttachTo(vault, seams); };
  Make(1);
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("one.md", "one\n").ok());
  ASSERT_TRUE(Round(0).ok());
  HomeKeys& keys = *HomeKeys::Of(*dev(0).vault);
  const vsync::Keyring::GenKey now = dev(0).vault->sync().CurrentKeyring()->HomeKey();
  // The current generation plays the part of the one left behind. With forward_only the settle
  // skips the link envelopes, so its outcome hangs on the forward alone.
  const RotationJob job{.rv = vsync::DeriveRendezvousKey(now.key),
                        .group = vsync::DiscoveryOf(now.key),
                        .gen = now.gen,
                        .forward_only = true};

  reconcile::LogCapture log;
  // The node goes down before the job is queued, so the first forward is bound to fail.
  node_.reset();
  keys.QueueRotationSettle(job);
  // Only the fixed front of the log line is matched, as the error text after it depends on how the
  // connection failed.
  const std::string still_owed = "[identity] leaving the vault's rotation at generation " +
                                 std::to_string(now.gen) + "'s bucket: ";
  ASSERT_TRUE(Eventually([&] { return log.Text().find(still_owed) != std::string::npos; }))
      << log.Text();
  // QueueRotationSettle recorded the generation before the forward was tried, and a failed forward
  // does not clear it.
  EXPECT_EQ(Owed(), "[" + std::to_string(now.gen) + "]");
  EXPECT_EQ(dev(0).round().orphans().list().All().count(job.rv.ID()), 1u)
      << "listed for draining whether or not the forward went";

  StartNode();
  // The failed job has left the queue, so the resume goes by the file: it derives the keys of the
  // owed generation from the key ring and queues a new forward.
  keys.ResumeOwedRotations();
  // SettleOneRotation logs its success before it clears the entry, so once the file is gone both
  // lines looked for below are already in the log.
  ASSERT_TRUE(Eventually([&] { return Owed().empty(); })) << log.Text();
  EXPECT_NE(log.Text().find("[identity] resuming the rotation owed to generation " +
                            std::to_string(now.gen) + "'s bucket"),
            std::string::npos);
  EXPECT_NE(log.Text().find("[identity] the vault's rotation is left at generation " +
                            std::to_string(now.gen) + "'s bucket"),
            std::string::npos);
}

// An owner's first invitation rotates the home key, and the newcomer holds only the new
// generation: an owner still registered under the old one never hears the newcomer's pokes.
TEST_F(KeyGenerationsAtTheNode, ADeviceThatTookUpAGenerationIsReachedUnderItsRendezvous) {
  attach_more_ = [](reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                    syncround::testing::Device&) { HomeKeys::AttachTo(vault, seams); };
  Make(2);
  ASSERT_TRUE(Linked(0) && Linked(1));
  const vsync::KeyringPtr ring = dev(0).vault->sync().CurrentKeyring();
  const vsync::Hash32 before = ring->DiscoveryID();
  // The next generation is made by hand and handed to both devices, which spares the test a real
  // invitation.
  const auto next = uint16_t(ring->HomeKey().gen + 1);
  const GenerationKeys keys{
      {next, vsync::ScopeDerive("tavry", next, base::Key32(), ring->vault_id())}};
  // Both devices need the same keys: the rendezvous follows the home key, so a device moved on
  // alone would look where the other is not registered.
  for (size_t i : {0, 1}) ASSERT_TRUE(TakeUpHomeGenerations(*dev(i).vault, keys).ok());
  // Device 1 must have left the old discovery id by now, or a stream found below could have come
  // about under the old generation and would prove nothing.
  ASSERT_NE(dev(1).vault->sync().CloudSnapshot().id, before);

  vaultlinks::VaultLinks& links = *vaultlinks::VaultLinks::Of(*dev(1).vault);
  std::shared_ptr<cloudmux::Stream> stream;
  // The new registration takes effect some time after TakeUpHomeGenerations returns, so the stream
  // is asked for again until one comes.
  EXPECT_TRUE(Eventually([&] { return (stream = links.StreamTo(dev(0).id())) != nullptr; }))
      << "device 0 is still registered only under the generation it left";
  // EXPECT_TRUE lets the test run on after a failure, so the stream may still be null here.
  if (stream != nullptr) (void)stream->Close();
}

TEST_F(KeyGenerationsAtTheNode, AMasterRotationResealsTheNodeCopyAndThenDropsTheRetiringMaster) {
  const vident::Root owner = vident::NewRoot().value();
  // The hook captures `owner` by reference, so `owner` is declared first and outlives the calls
  // made during Make.
  attach_more_ = [&](reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                     syncround::testing::Device& d) {
    membership::AttachPersonRights(owner, d.dir.hidden(), vault, seams);
    // HomeKeys goes last because AttachTo wraps the membership_arrived handler it finds in the
    // seams; one set after it would replace the wrapper.
    HomeKeys::AttachTo(vault, seams);
  };
  Make(1);
  membership::HomeRights::Of(*dev(0).vault)->AdoptMembershipNow();
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("one.md", "one\n").ok());
  ASSERT_TRUE(Round(0).ok());
  HomeKeys& keys = *HomeKeys::Of(*dev(0).vault);

  reconcile::LogCapture log;
  {
    // The lock is held over the rotation and the checks on its halfway state, and the block gives
    // it back before Round is called.
    reconcile::SyncLock::Exclusive lock = dev(0).vault->sync_lock().Exclude();
    base::Result<void> rotated =
        keys.RotateMaster([](const vsync::Keyring& r) { return r.Rotate(); });
    ASSERT_TRUE(rotated.ok()) << rotated.error().Text();
    // With a node the local store is done first and the node's copy is owed.
    EXPECT_TRUE(dev(0).vault->sync().CurrentKeyring()->Rotating());
    // This device's own store is already under the new master, yet the old one is kept, since the
    // node's copy still needs it.
    EXPECT_TRUE(dev(0).vault->sync().CurrentKeyring()->StoreResealed());
    EXPECT_TRUE(keys.CloudResealOwed());
  }
  ASSERT_TRUE(Round(0).ok()) << log.Text();
  // The retiring master may be dropped a while after the round has returned, so the key ring is
  // polled.
  ASSERT_TRUE(Eventually([&] { return !dev(0).vault->sync().CurrentKeyring()->Rotating(); }))
      << log.Text();
  EXPECT_FALSE(keys.CloudResealOwed());
  EXPECT_NE(log.Text().find("[identity] every copy of this vault is under the current master; "
                            "the retiring one is dropped"),
            std::string::npos);
  EXPECT_EQ(log.Text().find("keeping the retiring master"), std::string::npos) << log.Text();
}

TEST_F(KeyGenerationsAtTheNode, ThinnedHistoryIsNotLookedForInARotatedBucketFromBeforeProofs) {
  attach_more_ = [](reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                    syncround::testing::Device&) { HomeKeys::AttachTo(vault, seams); };
  Make(1, {}, false);
  // The vault's list holds its home bucket of before proofs: no seed to open it with.
  const std::string hidden = dev(0).dir.hidden();
  // The vault's id is read from its key ring file, as the list entry below has to name this
  // vault's scope.
  const vsync::KeyringFile ring =
      vsync::ParseKeyring(base::ReadFile(hidden + "/keyring.json").value()).value();
  const std::string list = R"({"version":1,"buckets":{")" + std::string(64, 'e') + R"(":{"at":)" +
                           std::to_string(base::NowUnixMillis()) + R"(,"seed":"","scope":")" +
                           base::Hex(ring.vault_id) + R"("}}})";
  std::filesystem::create_directories(hidden + "/state");
  // The list goes through StateSeal under its own label rather than out as plain JSON, so that the
  // device can open it like one it wrote itself.
  ASSERT_TRUE(reconcile::StateSeal(hidden)
                  .Write(hidden + "/state/orphans.json", "state/orphans.json", list, 0600)
                  .ok());
  // The device is opened after the list is in place, and the size check below makes sure the entry
  // was really loaded; without it the test could pass with no old bucket at all.
  OpenDevice(dev(0));
  ASSERT_EQ(dev(0).round().orphans().list().All().size(), 1u);
  testing::ThinnedNote(*dev(0).vault, "a.md");

  // The home bucket is empty, so it cannot supply the change that ThinnedNote deleted.
  vsync::testing::MemoryBucket bucket;
  vsync::testing::MemoryPeer home(bucket);
  reconcile::LogCapture log;
  base::Result<void> back = HomeKeys::Of(*dev(0).vault)->BringBackThinnedPast(home);
  // History that cannot be found is logged and counted but is no error, so a rotation is not held
  // up by it.
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_NE(log.Text().find("[identity] 1 thinned note(s) have history at no bucket this vault "
                            "can reach; the rotation goes on without it"),
            std::string::npos)
      << log.Text();
}

}  // namespace
}  // namespace tavry::keygen
