// Keyring recovery through the node's recovery rendezvous, and a limited copy's round.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/mutex.h"
#include "devnode/devnode_process_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "syncround/devices_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

class Recovery : public testing::Devices {};

// B is a generation ahead: A's round finds nobody at the usual rendezvous, asks B at the recovery
// rendezvous, and records that it is behind without taking the keyring up. The record is shown,
// and a connected vault reads "offline", once it has stood ten minutes.
TEST_F(Recovery, AKeyringAheadIsRecordedAsApartAndNotAdopted) {
  manual_clocks_ = true;
  Make(2, {}, false);
  testing::RewriteKeyring(dev(1).dir, [](vsync::KeyringFile& f) {
    f.key_gen = 3;
    f.home_gen = 3;
  });
  OpenDevice(dev(0));
  OpenDevice(dev(1));
  TrustAll();
  ASSERT_TRUE(Linked(0) && Linked(1));
  reconcile::LogCapture log;
  ASSERT_TRUE(Round(0).ok());
  EXPECT_EQ(dev(0).round().RecoveriesForTesting(), 1);
  reconcile::SyncRounds& rounds = dev(0).vault->sync().rounds();
  EXPECT_FALSE(rounds.state().ApartNow().has_value()) << "shown before ten minutes";
  dev(0).clock->Advance(std::chrono::seconds(600));
  const reconcile::SyncStateRecord s = rounds.SyncState();
  ASSERT_TRUE(s.apart.has_value()) << log.Text();
  EXPECT_EQ(s.apart->device, base::Hex(dev(1).id()).substr(0, 8));
  EXPECT_EQ(s.apart->theirs, 3);
  EXPECT_EQ(s.apart->ours, 0);
  EXPECT_TRUE(s.apart->behind);
  EXPECT_EQ(s.state, "offline");
  EXPECT_NE(log.Text().find("(generation 3) not adopted: " + std::string(kNoRotatedKeyring)),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(dev(0).vault->sync().CurrentKeyring()->File().key_gen, 0);
}

// B's name at the recovery rendezvous is held by a link that takes the stream and never answers:
// A gives up on it after 30 s and the round ends without an error.
TEST_F(Recovery, ASilentDeviceIsLeftAfterThirtySeconds) {
  Make(2, {}, false);
  OpenDevice(dev(0));
  ASSERT_TRUE(Linked(0));
  base::Mutex mu;
  std::vector<std::shared_ptr<cloudmux::Stream>> held;
  std::unique_ptr<cloudmux::Session> silent = devnode::testing::Link(address_);
  ASSERT_NE(silent, nullptr);
  vsync::DeviceID b{};
  for (const vsync::DeviceWrap& d : dev(0).vault->sync().CurrentKeyring()->File().devices) {
    if (d.device_id != dev(0).id()) b = d.device_id;
  }
  ASSERT_TRUE(silent
                  ->Register(dev(0).vault->sync().CurrentKeyring()->RecoveryID(), b,
                             [&](std::shared_ptr<cloudmux::Stream> stream) {
                               base::MutexLock lock(mu);
                               held.push_back(std::move(stream));
                             })
                  .ok());
  reconcile::LogCapture log;
  ASSERT_TRUE(Round(0).ok());
  EXPECT_NE(log.Text().find("keyring recovery: fetching from device " + vsync::ShortHex(b)),
            std::string::npos)
      << log.Text();
  base::MutexLock lock(mu);
  EXPECT_EQ(held.size(), 1u);
}

// A copy limited to what a share link opened has no bucket leg; the devices are still asked for.
TEST_F(Recovery, ALimitedCopyHasNoBucketLeg) {
  Make(1, {}, false);
  testing::RewriteKeyring(dev(0).dir,
                          [&](vsync::KeyringFile& f) { f.limited_to = base::Hex(f.vault_id); });
  OpenDevice(dev(0));
  ASSERT_TRUE(dev(0).vault->sync().home_round().Limited());
  const uint64_t before = node_->counters().BucketRequests();
  // A periodic round: "Sync now" in a copy that exchanged nothing with the node says so, whether
  // or not its control link happens to stand yet.
  ASSERT_TRUE(dev(0).vault->sync().rounds().SyncAllFor(reconcile::kReasonTick, false).ok());
  EXPECT_EQ(node_->counters().BucketRequests(), before);
  EXPECT_EQ(dev(0).round().RecoveriesForTesting(), 1);
}

}  // namespace
}  // namespace tavry::syncround
