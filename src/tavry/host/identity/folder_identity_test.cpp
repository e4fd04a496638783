// The host's calls on the person's devices and vaults, over the identity folder of the settings
// file: each reaches "person.json" there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "identity/person_file.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "identity/set_devices_test_util.h"
#include "notedoc/manifest/devices.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/host/identity/host_identity.h"
#include "tavry/host/vault_host_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry {
namespace {

using ::testing::ElementsAre;
using testing::HostTest;

// SetUp lists kHeld on the phone and kLoose on no device; the difference decides which of them
// ForgetVault accepts.
const vsync::VaultID kHeld{1}, kLoose{2};
const vsync::DeviceID kPhone{0xb1};

class FolderIdentityTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Asked for only after the base fixture has set itself up. id_ is built earlier, with the
    // fixture, which works because it looks its folder up on each call and not when it is made.
    dir_ = id_->IdentityDir().value();
    vsync::PersonSet set;
    vsync::PersonDevice phone;
    phone.id = cloudproto::DeviceID{kPhone};
    phone.in_vaults.push_back({kHeld, cloudproto::DeviceID{kPhone}, {7}});
    set.devices.push_back(phone);
    for (const vsync::VaultID& v : {kHeld, kLoose}) {
      vsync::VaultEntry e;
      e.vault_id = v;
      set.vaults.push_back(e);
    }
    ASSERT_TRUE(identity::SavePersonSet(dir_, set).ok());
  }
  // Loads the set again on each call, so an expectation sees what was saved and not an earlier
  // copy.
  PersonRecords Records() { return id_->LocalPersonSet().value(); }

  std::shared_ptr<HostIdentity> id_ = MakeFolderIdentity();
  std::string dir_;
};

TEST_F(FolderIdentityTest, EditsAndQueriesReachThePersonSet) {
  const std::optional<vsync::DeviceID> self = id_->LocalPersonDevice();
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(id_->LocalPersonDevice(), self);  // made once, then read
  // Having an id for this device does not by itself count as having a person.
  EXPECT_FALSE(id_->HasPerson());

  // Excluding and then including again must leave the list empty, so the second call removes what
  // the first one added.
  ASSERT_TRUE(id_->SetVaultExcluded(true, kPhone, kHeld).ok());
  EXPECT_THAT(Records().Device(kPhone)->excluded, ElementsAre(kHeld));
  ASSERT_TRUE(id_->SetVaultExcluded(false, kPhone, kHeld).ok());
  EXPECT_TRUE(Records().Device(kPhone)->excluded.empty());

  // Refused because the phone still lists kHeld among its vaults. kLoose is on no device, so the
  // same call succeeds for it below and stamps forgotten_at; the entry itself stays in the set.
  base::Result<void> held = id_->ForgetVault(false, kHeld);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().Text(), "a device of yours still has this vault; take it off there first");
  ASSERT_TRUE(id_->ForgetVault(false, kLoose).ok());
  EXPECT_GT(Records().Find(kLoose)->forgotten_at, 0);

  // Deletion is not held back by the phone still having the vault, unlike forgetting. The time
  // given, 77, is stored as it is.
  ASSERT_TRUE(id_->MarkVaultDeleted(77, true, kHeld).ok());
  EXPECT_EQ(Records().Find(kHeld)->deleted_at, 77);
  EXPECT_TRUE(Records().Find(kHeld)->delete_files);
  EXPECT_FALSE(Records().Find(kHeld)->carries_keys);

  // The id made at the top of the test is this device's own, and revoking it is refused. The phone
  // is revoked instead, and its record stays in the set with revoked_at filled in.
  base::Result<void> own = id_->RevokePersonDevice(*self);
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error().Text(),
            "this device cannot remove itself; remove it from another of yours");
  ASSERT_TRUE(id_->RevokePersonDevice(kPhone).ok());
  EXPECT_GT(Records().Device(kPhone)->revoked_at, 0);
}

// The program's own wiring: the service over the settings folder's identity, a vault it opens,
// and the person's other device there listed, then revoked from the person set.
TEST_F(FolderIdentityTest, ARevokedPersonDeviceLeavesEveryOpenVault) {
  // The service is given id_ itself, so the revocation made through id_ further down acts on the
  // same person context that the service's vault uses.
  WriteIdentity();
  VaultService svc(id_);
  ASSERT_TRUE(svc.folders().CreateVault({}, Folder("v")).ok());
  std::shared_ptr<reconcile::Coordinator> c =
      svc.CoordinatorWait({}, std::chrono::seconds(30)).coord;
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->WaitSettled());
  const vident::User user = identity::PersonInVault::Of(*c)->Current()->user;
  // A second device certified inside the vault under the same user. It has its own device id
  // there, separate from kPhone, which is the phone's id in the person set.
  const vsync::DeviceFile there = identity::testing::CertifiedDevice(*c, user);
  auto updated = identity::UpdatePersonSet(*svc.person(), dir_, [&](vsync::PersonSet& set) {
    for (vsync::PersonDevice& d : set.devices) {
      if (d.id == cloudproto::DeviceID{kPhone}) {
        // Replaces the kHeld entry from SetUp with the vault just opened. This link from kPhone to
        // there.device_id is what lets a revocation by person device find the right device in the
        // vault.
        d.in_vaults = {identity::testing::InVault(c->VaultId(), there)};
      }
    }
    return true;
  });
  ASSERT_TRUE(updated.ok());
  // The open vault has to take in the edited set first, so that its keyring knows the device
  // before the revocation.
  svc.person()->hooks().adopt_set_devices(*c, updated->set);
  const uint16_t gen = c->sync().CurrentKeyring()->KeyGen();
  // Without this check the expectation after the revocation would also pass for a device that was
  // never in the keyring.
  ASSERT_TRUE(c->sync().CurrentKeyring()->DevicePub(there.device_id).has_value());

  ASSERT_TRUE(id_->RevokePersonDevice(kPhone).ok());
  // The vault's master moved on without the device, and the membership records it revoked.
  EXPECT_FALSE(c->sync().CurrentKeyring()->DevicePub(there.device_id).has_value());
  EXPECT_GT(c->sync().CurrentKeyring()->KeyGen(), gen);
  auto home = reconcile::ScopeStore::Of(*c).Load(vsync::kHomeManifestID);
  ASSERT_TRUE(home.ok());
  const notedoc::DeviceMap devices = notedoc::Devices(*home);
  // A revoked device stays listed in the home manifest and is only no longer active, so its
  // presence is checked before its state.
  ASSERT_TRUE(devices.count(base::Hex(there.device_id)));
  EXPECT_FALSE(devices.at(base::Hex(there.device_id)).Active());
  svc.Shutdown();
}

}  // namespace
}  // namespace tavry
