#include "identity/person_in_vault.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/log.h"
#include "identity/child_founders.h"
#include "identity/home_chain.h"
#include "membership/scopes/scope_keys_file.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/key_files.h"

namespace tavry::identity {
namespace {

using reconcile::TestDir;

// One device: a vault folder opened for the person of an identity folder (none: no person).
struct Device {
  explicit Device(bool with_person) {
    if (with_person) person = std::make_shared<reconcile::PersonContext>(identity_dir.root());
    Open();
  }
  void Open() {
    reconcile::OpenOptions o = reconcile::Fast();
    o.person = person;
    o.attach = [](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      membership::HomeRights::AttachTo(v, seams, PersonInVault::AttachTo(v, seams).Self());
    };
    vault = reconcile::OpenSettled(vault_dir, std::move(o));
    self = PersonInVault::Of(*vault);
  }
  void Reopen() {
    ASSERT_TRUE(vault->Close().ok());
    vault.reset();
    Open();
  }
  TestDir identity_dir, vault_dir;
  std::shared_ptr<reconcile::PersonContext> person;
  std::unique_ptr<reconcile::Coordinator> vault;
  PersonInVault* self = nullptr;
};

TEST(IdentityFounders, VaultWithoutIdentityOpensReadOnlyAndSaysSo) {
  std::mutex mu;
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  Device d(/*with_person=*/false);
  base::SetLogSink(nullptr);
  ASSERT_NE(d.self, nullptr);
  EXPECT_EQ(d.self->Current(), nullptr);
  EXPECT_EQ(d.self->IdentityIn(d.vault->VaultId()).id, vident::UserID{});
  EXPECT_TRUE(d.self->DeviceKeyIn(d.vault->VaultId(), d.vault->DeviceId()).priv.span()[0] == 0);
  EXPECT_FALSE(d.vault->MayWriteFolder(""));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find(
                                       "[identity] THIS VAULT IS READ-ONLY on this device: it "
                                       "cannot be signed: ") != std::string::npos;
                          }),
            1);
}

TEST(IdentityFounders, DerivationsFollowTheScopesVault) {
  Device d(/*with_person=*/true);
  std::shared_ptr<const Identity> id = d.self->Current();
  ASSERT_NE(id, nullptr);
  const vsync::VaultID here = d.vault->VaultId();
  const vsync::DeviceID device = d.vault->DeviceId();
  EXPECT_TRUE(d.vault->MayWriteFolder(""));
  EXPECT_EQ(id->device_id, device);
  EXPECT_EQ(d.self->IdentityIn(here).id, id->user.id);
  EXPECT_EQ(d.self->VaultFor(here), here);
  EXPECT_EQ(d.self->VaultFor(vsync::kMasterScope), here);
  EXPECT_EQ(d.self->DeviceIDIn(here, device), device);
  EXPECT_EQ(d.self->ClaimOf(here), std::vector<uint8_t>{});
  EXPECT_EQ(d.self->SpaceOf(here), here);

  // A scope nobody resolved yet, without a membership document here: this vault.
  const vsync::ScopeID scope{0x5c, 1};
  EXPECT_EQ(d.self->VaultFor(scope), here);
  // A scope of this vault: the device records itself there under the id and the pair its changes
  // are signed with, or every other person's device would hold them for a device nobody listed.
  EXPECT_EQ(d.self->DeviceIDIn(scope, device), device);
  EXPECT_EQ(d.self->DeviceKeyIn(scope, device).pub, id->device.pub);
  EXPECT_EQ(d.vault->records().ScopeVaultOf(scope).device, device);
  // Once another vault is known to hold it, the scope's user, device key and id are that
  // vault's, and stay the same on every call.
  const vsync::VaultID other{0x0f, 2};
  d.self->NoteScopeVault(std::vector<uint8_t>(10, 0xee), scope, other);
  EXPECT_EQ(d.self->VaultFor(scope), other);
  EXPECT_FALSE(d.self->ClaimOf(other));  // the claim did not verify
  EXPECT_EQ(d.self->IdentityIn(scope).id, vident::DeriveUser(id->root, other, 0).id);
  EXPECT_EQ(d.self->IdentityIn(scope).id, d.self->IdentityIn(scope).id);
  EXPECT_EQ(d.self->DeviceKeyIn(scope, device).pub,
            vident::DeriveDeviceKey(id->root, other, device).pub);
  const vsync::DeviceID there = d.self->DeviceIDIn(scope, device);
  EXPECT_NE(there, device);
  EXPECT_EQ(d.self->DeviceIDIn(scope, device), there);

  // The same person opens the vault again: the same user, and the identity file is not made
  // again.
  const vident::UserID user = id->user.id;
  d.Reopen();
  ASSERT_NE(d.self->Current(), nullptr);
  EXPECT_EQ(d.self->Current()->user.id, user);
  EXPECT_EQ(d.self->LocalRoots().size(), 1u);
}

TEST(IdentityFounders, MayOfferOnceTheMembershipNamesThisPerson) {
  Device none(/*with_person=*/false);
  auto refused = MayOffer(*none.vault);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "this device has no identity here, so it cannot pair another device");

  Device d(/*with_person=*/true);
  auto early = MayOffer(*d.vault);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().Text(),
            "this device has not received this vault's membership yet; let it sync, then try "
            "again");
  membership::HomeRights::Of(*d.vault)->AdoptMembershipNow();
  EXPECT_TRUE(MayOffer(*d.vault).ok());
  SyncForFounder(*d.vault);  // the founder is here: no round, and it returns

  // A second root from another device: this person has two users in the vault.
  std::shared_ptr<const Identity> id = d.self->Current();
  ASSERT_TRUE(AdoptRootsAt(id->path, {{base::SecretBytes(32, 0x44), id->entries[0].created_at + 1}})
                  .value());
  d.Reopen();
  const MyUsers mine = HomeUsers(*d.self, *d.self->Current());
  EXPECT_EQ(mine.size(), 2u);
  EXPECT_TRUE(mine.contains(id->user.id.Hex()));
}

TEST(IdentityFounders, NoteScopeVaultRewritesAHeldScopesVaultAndKeepsAnUnverifiedClaimOut) {
  Device d(/*with_person=*/true);
  const vsync::DeviceFile device = reconcile::ReadDeviceFile(d.vault_dir.hidden()).value();
  const vsync::ScopeID held{0x5d}, other{0x5e};
  const std::vector<uint8_t> kept_claim(12, 0x77);
  vsync::ScopeKeys keys;
  keys.keys[0][0] = 1;
  keys.realm_claim = kept_claim;
  ASSERT_TRUE(membership::SaveScopeKeys(d.vault_dir.hidden(), {{held, keys}}, device).ok());
  const vsync::VaultID there{0x0e, 3};
  d.self->NoteScopeVault(std::vector<uint8_t>(5, 0x01), held, there);
  d.self->NoteScopeVault({}, other, there);  // not held: the file does not list it
  membership::HeldKeys after = membership::LoadScopeKeys(d.vault_dir.hidden(), device);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.at(held).vault, there);
  EXPECT_EQ(after.at(held).realm_claim, kept_claim);
  d.self->NoteScopeVault({}, vsync::ScopeID{}, there);  // a zero scope records nothing
  EXPECT_EQ(d.self->VaultFor(other), there);
}

TEST(IdentityFounders, ChildScopeFoundedIsRecordedOnceInTheHomeDocument) {
  Device d(/*with_person=*/true);
  const vsync::ScopeID child{0xc1}, other{0xc2};
  const notedoc::ByteString founder(32, 0x31), rival(32, 0x32);
  ASSERT_TRUE(RecordChildScopeFounded(*d.vault, vsync::kMasterScope, child, 0, 3, founder).ok());
  ASSERT_TRUE(RecordChildScopeFounded(*d.vault, vsync::kMasterScope, child, 0, 3, rival).ok());
  ASSERT_TRUE(RecordChildScopeFounded(*d.vault, d.vault->VaultId(), other, 1, 0, {}).ok());
  auto home = d.vault->records().PeekManifest();
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(notedoc::MasterChildren(**home).at(base::Hex(child)).at(0), 3);
  EXPECT_EQ(notedoc::ScopeChildren(**home).at(base::Hex(other)).at(1), 0);
  EXPECT_EQ(notedoc::ChildFounder(**home, base::Hex(child)).first, founder);  // written once
  EXPECT_FALSE(notedoc::ChildFounderClaims(**home).contains(base::Hex(other)));
  EXPECT_EQ(ChildrenOf(**home, false), std::vector<std::string>{base::Hex(other)});
  EXPECT_EQ(ChildrenOf(**home, true),
            (std::vector<std::string>{base::Hex(other), base::Hex(child)}));
}

}  // namespace
}  // namespace tavry::identity
