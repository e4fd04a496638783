// A person's second device, as they meet it: device A holds a vault of 200 notes that syncs with
// the dev node over TLS; device B, a new device with no identity yet, pairs by the link A's page
// shows and ends up holding and editing the same vault. Both devices are services of their own
// over identity folders of their own, in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "syncround/vault_round.h"
#include "tavry/host/own_devices_test_util.h"

namespace tavry {
namespace {

using testing::kDeviceWait;
using testing::kNotes;
using testing::NoteName;
using testing::Within;

class SecondDevice : public testing::OwnDevicesTest {
 protected:
  static std::string Body(reconcile::Coordinator& vault, int i) {
    return vault.notes().NoteBody(NoteName(i)).value_or("");
  }

  // A with its notes, then B paired by the link A's page shows, with the vault A named open:
  // the two coordinators, or nulls with the test failed.
  std::pair<std::shared_ptr<reconcile::Coordinator>, std::shared_ptr<reconcile::Coordinator>>
  Paired() {
    std::shared_ptr<reconcile::Coordinator> a = AWithNotes();
    if (!a) return {};
    a_->identity->StartPersonMailbox();
    b_->identity->StartPersonMailbox();
    auto link = a_->svc->pairing().StartPairing({1});
    EXPECT_TRUE(link.ok()) << link.error().Text();
    if (!link.ok()) return {};
    EXPECT_TRUE(link->starts_with("tavry://pair/")) << *link;
    auto opened = b_->svc->pairing().PairDevice({1}, *link);
    EXPECT_TRUE(opened.ok()) << opened.error().Text();
    if (!opened.ok() || opened->path.empty()) return {};
    b_path_ = opened->path;
    return {a, b_->svc->CoordinatorWait({1}, kCoordinatorWait).coord};
  }

  std::string b_path_;
};

// B, empty, pairs and opens the vault from its entry as the one person A is: the same roots and
// records, a keyring bound to the buckets A's rounds use (though A's open ring is not yet), and
// once B's own records reach A, A's keyring lists B.
TEST_F(SecondDevice, PairsFromThePageAndBothDevicesTakeEachOtherIn) {
  // Not a structured binding: the lambdas below capture both, which clang 14 refuses.
  const auto paired = Paired();
  const std::shared_ptr<reconcile::Coordinator> a = paired.first, b = paired.second;
  ASSERT_TRUE(a && b);
  EXPECT_GT(b_->events.Count("person:changed"), 0);
  EXPECT_EQ(b->VaultId(), a->VaultId());
  EXPECT_NE(b->DeviceId(), a->DeviceId());

  // One person: the same roots, the same devices and vaults in both sets.
  EXPECT_EQ(a_->Roots(), b_->Roots());
  EXPECT_EQ(a_->Roots().size(), 1u) << "B brought no root of its own";
  auto ids = [](const PersonRecords& set) {
    std::vector<std::string> out;
    for (const PersonDevice& d : set.devices) out.push_back("d " + base::Hex(d.id));
    for (const PersonVault& v : set.vaults) out.push_back("v " + base::Hex(v.vault_id));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(ids(a_->Set()), ids(b_->Set()));
  EXPECT_EQ(a_->Set().devices.size(), 2u);

  EXPECT_TRUE(BucketsBound(b_path_)) << "B syncs on the buckets A's rounds use";

  // A's keyring takes B in once B's entry in the set reaches A and A's home document vouches
  // for B, which B could write only once it took in A's. A's mailbox goes quick by itself once
  // it has paired a device; the usual round would be a quarter of an hour away.
  b_->identity->PersonMailboxFast(kDeviceWait);
  EXPECT_TRUE(Within(kDeviceWait, [&] {
    for (const RingDevice& d : a_->svc->ops().Devices(*a)) {
      if (d.id == b->DeviceId()) return true;
    }
    return false;
  })) << "A's keyring lists B";
}

// The rest of the second device's road: a live session, A's notes on B and an edit from B on A.
// Each device signs on the other only once the other's keyring lists it: B lists A from the set
// A handed over, A lists B once B's entry reaches it by a mailbox round; what each wrote before
// that was held, and lands after.
TEST_F(SecondDevice, SyncsTheVaultAndEditsReachTheFirst) {
  // Not a structured binding: the lambdas below capture both, which clang 14 refuses.
  const auto paired = Paired();
  const std::shared_ptr<reconcile::Coordinator> a = paired.first, b = paired.second;
  ASSERT_TRUE(a && b);
  b_->identity->PersonMailboxFast(kDeviceWait);
  // The two hold a live session in the vault.
  EXPECT_TRUE(Within(kDeviceWait, [&] {
    return syncround::VaultRound::Of(*a)->sessions().Get(a->VaultId(), b->DeviceId()) != nullptr;
  })) << "A and B hold a live session";

  // Every note of A's reaches B.
  EXPECT_TRUE(Within(kDeviceWait, [&] { return Holds(*b, kNotes); })) << "B holds A's notes";
  EXPECT_NE(Body(*b, kNotes - 1).find("Written on A."), std::string::npos);

  // B's edit reaches A.
  ASSERT_TRUE(b->edits().SetNoteBody(NoteName(7), "# Note 7\n\nEdited on B.\n").ok());
  EXPECT_TRUE(Within(kDeviceWait, [&] {
    return Body(*a, 7).find("Edited on B.") != std::string::npos;
  })) << "B's edit reaches A";
}

}  // namespace
}  // namespace tavry
