// A person's second device, as they meet it: device A holds a vault of 200 notes that syncs with
// the dev node over TLS; device B, a new device with no identity yet, pairs by the link A's page
// shows and ends up holding and editing the same vault. Both devices are services of their own
// over identity folders of their own, in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/sync_state.h"
#include "tavry/host/paired_devices_test_util.h"
#include "vsync/session/session.h"

namespace tavry {
namespace {

using testing::kDeviceWait;
using testing::NoteName;
using testing::Within;

constexpr int kNotes = 200;

class SecondDevice : public testing::PairedDevicesTest {};

// B, empty, pairs and opens the vault from its entry as the one person A is: the same roots and
// records, a keyring bound to the buckets A's rounds use (though A's open ring is not yet), and
// once B's own records reach A, A's keyring lists B.
TEST_F(SecondDevice, PairsFromThePageAndBothDevicesTakeEachOtherIn) {
  // Not a structured binding: the lambdas below capture both, which clang 14 refuses.
  const auto paired = Paired(kNotes);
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
  EXPECT_TRUE(Within(kDeviceWait, [&] { return AListsB(*a, *b); })) << "A's keyring lists B";
}

// The rest of the second device's road: a live session, A's notes on B and an edit from B on A.
// Each device signs on the other only once the other's keyring lists it: B lists A from the set
// A handed over, A lists B once B's entry reaches it by a mailbox round; what each wrote before
// that was held, and lands after.
TEST_F(SecondDevice, SyncsTheVaultAndEditsReachTheFirst) {
  // Not a structured binding: the lambdas below capture both, which clang 14 refuses.
  const auto paired = Paired(kNotes);
  const std::shared_ptr<reconcile::Coordinator> a = paired.first, b = paired.second;
  ASSERT_TRUE(a && b);
  b_->identity->PersonMailboxFast(kDeviceWait);
  // The two hold a live session in the vault.
  EXPECT_TRUE(Within(kDeviceWait, [&] { return InSession(*a, *b); }))
      << "A and B hold a live session";

  // Every note of A's reaches B.
  EXPECT_TRUE(Within(kDeviceWait, [&] { return Holds(*b, kNotes); })) << "B holds A's notes";
  EXPECT_NE(Body(*b, kNotes - 1).find("Written on A."), std::string::npos);

  // B's edit reaches A.
  ASSERT_TRUE(b->edits().SetNoteBody(NoteName(7), "# Note 7\n\nEdited on B.\n").ok());
  EXPECT_TRUE(Within(kDeviceWait, [&] {
    return Body(*a, 7).find("Edited on B.") != std::string::npos;
  })) << "B's edit reaches A";
}

// A freshly paired device's first rounds dial A before A has taken it up, and A refuses the
// session, which fails those rounds. Once A has taken B up, B's sync state reads "synced" again
// within 30 s: the refused round is tried again soon instead of at the loop's next round, ten
// minutes away while no window has focus.
TEST_F(SecondDevice, ARoundTheFirstDeviceRefusedIsTriedAgainOnceItTakesTheNewOneUp) {
  const std::shared_ptr<reconcile::Coordinator> a = AWithNotes(20);
  ASSERT_TRUE(a);
  const std::shared_ptr<reconcile::Coordinator> b = PairB(/*a_mailbox=*/false);
  ASSERT_TRUE(b);
  auto state = [&b] { return b->sync().rounds().SyncState(); };
  EXPECT_TRUE(Within(kDeviceWait, [&] {
    return state().detail.find(vsync::ErrSessionRefused.Text()) != std::string::npos;
  })) << reconcile::SyncStateJson(state());

  a_->identity->StartPersonMailbox();
  b_->identity->PersonMailboxFast(kDeviceWait);
  ASSERT_TRUE(Within(kDeviceWait, [&] { return AListsB(*a, *b); })) << "A's keyring lists B";
  EXPECT_TRUE(Within(std::chrono::seconds(30), [&] { return state().state == "synced"; }))
      << reconcile::SyncStateJson(state());
}

}  // namespace
}  // namespace tavry
