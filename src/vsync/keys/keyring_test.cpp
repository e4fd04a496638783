#include "vsync/keys/keyring.h"

#include <gtest/gtest.h>

#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;

class FixedClaimer : public VaultClaimer {
 public:
  std::vector<uint8_t> ClaimVault(const VaultID& vault) override {
    return {vault.begin(), vault.begin() + 4};
  }
};

base::Key32 OpenWrap(const DeviceWrap& wrap, const DeviceFile& device) {
  auto plain = base::SealedBoxOpen(*wrap.Sealed, device.Pub, device.Priv.span());
  EXPECT_TRUE(plain && plain->size() == 32);
  return base::Key32(std::span<const uint8_t, 32>(plain->data(), 32));
}

TEST(MakeRings, NewVaultOwnerAndMember) {
  MadeRing made = *NewVaultIn(nullptr);
  EXPECT_EQ(made.file.Version, 1);
  EXPECT_FALSE(IsZero(made.file.VaultID));
  ASSERT_EQ(made.file.Devices.size(), 1u);
  EXPECT_EQ(made.file.Devices[0].Sealed->size(), 80u);
  EXPECT_TRUE(OpenWrap(made.file.Devices[0], made.device) == *made.ring->Master());
  EXPECT_TRUE(made.file.RealmClaim.empty());
  EXPECT_EQ(made.device.Version, 1);
  EXPECT_EQ(made.device.SignPub.size(), 32u);
  KeyringPtr opened = *Open(made.file, made.device);
  EXPECT_TRUE(*opened->Master() == *made.ring->Master());
  EXPECT_EQ(opened->device_id(), made.device.DeviceID);

  FixedClaimer claimer;
  MadeRing claimed = *NewVaultIn(&claimer);
  EXPECT_EQ(claimed.file.RealmClaim.size(), 4u);

  MadeRing member = *MemberReplica(kVault);
  EXPECT_TRUE(member.file.HomeOnly);
  ASSERT_EQ(member.file.Devices.size(), 1u);
  EXPECT_FALSE(member.file.Devices[0].Sealed.has_value());
  EXPECT_NE(MarshalKeyring(member.file).find("\"sealed\": null"), std::string::npos);
  EXPECT_FALSE((*Open(member.file, member.device))->HasMaster());

  KeyringFile marked = made.file;
  marked.HomeGen = 4;
  marked.KeyGen = 2;
  marked.StoreResealed = true;
  marked.Retiring = made.file.Devices;
  MadeRing from = *MemberReplicaFrom(marked);
  EXPECT_EQ(from.file.HomeGen, 4);
  EXPECT_EQ(from.file.KeyGen, 2);
  EXPECT_TRUE(from.file.HomeOnly);
  EXPECT_FALSE(from.file.StoreResealed);
  EXPECT_TRUE(from.file.Retiring.empty());
  EXPECT_EQ(from.file.Devices.size(), 1u);

  MadeRing replica = *OwnerReplica(made.file, *made.ring->Master());
  EXPECT_EQ(replica.file.Devices.size(), 1u);
  EXPECT_TRUE(*(*Open(replica.file, replica.device))->Master() == *made.ring->Master());
}

TEST(MakeRings, OpenRefusals) {
  MadeRing made = *NewVaultIn(nullptr);
  MadeRing other = *NewVaultIn(nullptr);
  KeyringFile no_vault = made.file;
  no_vault.VaultID = {};
  KeyringFile foreign_wrap = made.file;  // names this device, sealed to another key
  foreign_wrap.Devices[0].Sealed = other.file.Devices[0].Sealed;
  KeyringFile no_wrap = other.file;
  struct Case {
    std::string name;
    KeyringFile file;
    base::Error want;
  } cases[] = {{"zero vault", no_vault, ErrKeyringNoVault},
               {"wrap sealed to another key", foreign_wrap, ErrNoDeviceWrap},
               {"no wrap for the device", no_wrap, ErrNoDeviceWrap}};
  for (const Case& c : cases) {
    auto r = Open(c.file, made.device);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
  // A retiring wrap that does not open leaves the ring without a previous master.
  KeyringFile bad_retiring = made.file;
  bad_retiring.Retiring = {{made.device.DeviceID, made.device.Pub, other.file.Devices[0].Sealed}};
  KeyringPtr ring = *Open(bad_retiring, made.device);
  EXPECT_FALSE(ring->Rotating());
}

TEST(MakeRings, DevicesAndLimitedTo) {
  MadeRing made = *NewVaultIn(nullptr);
  Keyring::Added same = *made.ring->AddDevice(made.device.DeviceID, made.device.Pub);
  EXPECT_FALSE(same.added);
  EXPECT_EQ(same.ring, made.ring);
  Keyring::Added added = *made.ring->AddDevice(kDevice, made.device.Pub);
  ASSERT_TRUE(added.added);
  EXPECT_EQ(made.ring->Devices().size(), 1u);  // the old ring is unchanged
  auto devices = added.ring->Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].IsSelf);
  EXPECT_FALSE(devices[1].IsSelf);
  EXPECT_TRUE(devices[1].Name.empty() && devices[1].Platform.empty());
  EXPECT_EQ(*added.ring->DevicePub(kDevice), made.device.Pub);
  EXPECT_FALSE(added.ring->DevicePub(Seq<16>(1)).has_value());

  MadeRing limited = *LimitedReplica(kVault);
  EXPECT_EQ(*limited.ring->LimitedTo(), kVault);
  for (const std::string& text :
       {std::string(), std::string(31, 'a') + "g", base::Hex(Seq<15>(0))}) {
    MadeRing made2 = *NewVaultIn(nullptr);
    KeyringFile f = made2.file;
    f.LimitedTo = text;
    EXPECT_FALSE((*Open(f, made2.device))->LimitedTo().has_value()) << text;
  }
}

TEST(HomeKeys, OwnerMemberAndEmptyRings) {
  MadeRing owner = OwnerRing();
  ScopeKeys keys = owner.ring->HomeKeys();
  EXPECT_EQ(keys.Gen, 0);
  ASSERT_EQ(keys.Keys.size(), 1u);
  EXPECT_EQ(base::Hex(keys.Keys.at(0)),
            "6cd29f8863c6003ad77e576e6c43f8313b496c80e923c96329d47140f58882e4");
  EXPECT_EQ(base::Hex(owner.ring->DiscoveryID()),
            "e019385eef1e085ae1391e69bfe697347281728125c8d724ece6dc0b09f79b12");
  EXPECT_EQ(base::Hex(owner.ring->StateEpoch()), "81d34d9aae8ffc08");
  EXPECT_EQ(base::Hex(owner.ring->RecoveryID()),
            "d7f59e52149ee9e09be1862996429334a3da30859fc7485c73c61e1ebcff1674");
  EXPECT_EQ(base::Hex(owner.ring->MasterFingerprint()),
            "630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd");

  MadeRing member = *MemberReplica(kVault);
  EXPECT_EQ(member.ring->homeKeyNow().gen, 0);
  EXPECT_TRUE(member.ring->homeKeyNow().key.IsZero());
  EXPECT_EQ(base::Hex(member.ring->StateEpoch()), "f1bbe1187ab12d28");
  ScopeKeys held;
  held.Gen = 5;
  held.Keys = {{2, Key(2)}, {5, Key(5)}};
  uint64_t before = member.ring->CapabilityEpoch();
  member.ring->SetHomeKeys(held);
  EXPECT_GT(member.ring->CapabilityEpoch(), before);
  EXPECT_EQ(member.ring->homeKeyNow().gen, 5);
  EXPECT_TRUE(member.ring->homeKeyNow().key == Key(5));
  EXPECT_EQ(member.ring->HomeKeys().Keys.size(), 2u);
  EXPECT_EQ(member.ring->authCandidates().size(), 2u);
  KeyringPtr copy = member.ring->copy();
  EXPECT_EQ(copy->CapabilityEpoch(), 0u);
  before = member.ring->CapabilityEpoch();
  member.ring->SetHomeKeys(std::nullopt);
  EXPECT_GT(member.ring->CapabilityEpoch(), before);
  EXPECT_TRUE(copy->homeKeyNow().key == Key(5));  // the copy keeps the keys it shared

  KeyringFile ahead = member.file;
  ahead.KeyGen = 7;
  KeyringPtr behind = *Open(ahead, member.device);
  behind->SetHomeKeys(held);
  EXPECT_EQ(behind->homeKeyNow().gen, 7);
  EXPECT_TRUE(behind->homeKeyNow().key.IsZero());
}

TEST(HomeKeys, BucketBindingAndRealmClaims) {
  MadeRing owner = OwnerRing();
  RingChange bound = owner.ring->SetBucketAdminFrom(3);
  EXPECT_TRUE(bound.changed);
  EXPECT_EQ(bound.ring->BucketAdminFrom().from, 3);
  RingChange again = bound.ring->SetBucketAdminFrom(9);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.ring->BucketAdminFrom().from, 3);
  EXPECT_FALSE(owner.ring->BucketAdminFrom().bound);

  NoRealmClaims none;
  EXPECT_EQ(owner.ring->IdentitySpace(none), kVault);
  EXPECT_FALSE(owner.ring->WithRealmClaim(std::vector<uint8_t>{1}, none).changed);
}

// A ring of kVault with master Key(0) and a scope set around kScope.
class Scopes : public ::testing::Test {
 protected:
  void Install(std::shared_ptr<ScopeSet> set) { ring_->SetScopes(std::move(set)); }
  KeyringPtr ring_ = OwnerRing().ring;
};

TEST_F(Scopes, OwningScope) {
  auto set = std::make_shared<ScopeSet>();
  set->Scopes[kScope].Gen = 1;
  NoteID owned = Seq<16>(1);
  set->Owner[owned] = kScope;
  Install(set);
  NoteID manifest = scopeDocID("tavry/scope-manifest", kScope, ScopeDocPrefix("SCPE"));
  NoteID foreign_manifest = scopeDocID("tavry/scope-manifest", Seq<16>(9), ScopeDocPrefix("SCPE"));
  EXPECT_EQ(ring_->ScopeOf(owned), kScope);
  EXPECT_EQ(ring_->ScopeOf(manifest), kScope);
  EXPECT_EQ(*ring_->ScopeOfDoc(manifest), kScope);
  EXPECT_EQ(ring_->ScopeOf(foreign_manifest), kVault);
  EXPECT_EQ(ring_->ScopeOf(kScope), kVault);  // an id equal to a scope id is still a note
  EXPECT_FALSE(ring_->ScopeOfDoc(owned).has_value());
}

TEST_F(Scopes, HomeEntryMovesToTheHomeKeys) {
  auto set = std::make_shared<ScopeSet>();
  set->Scopes[kVault].Gen = 2;
  set->Scopes[kVault].Keys[2] = Key(7);
  Install(set);
  EXPECT_FALSE(ring_->ScopeKeysFor(kVault).has_value());
  EXPECT_TRUE(ring_->JoinedScopes().empty());
  EXPECT_TRUE(*ring_->homeKeyAt(2) == Key(7));
}

TEST_F(Scopes, KeysThroughParentsHeldFirstAndBounded) {
  // A chain s0 <- s1 <- ... <- s17, s0 derived under the home scope at generation 0.
  auto set = std::make_shared<ScopeSet>();
  std::vector<ScopeID> chain;
  for (int i = 0; i < 18; ++i) chain.push_back(Seq<16>(uint8_t(10 * i + 1)));
  for (int i = 0; i < 18; ++i) {
    ScopeKeys& k = set->Scopes[chain[i]];
    k.Parent = i == 0 ? kVault : chain[i - 1];
    k.Under[0] = 0;
  }
  set->Scopes[kScope].Keys[4] = Key(4);
  set->Scopes[kScope].Parent = kVault;
  set->Scopes[kScope].Under[4] = 0;
  Install(set);
  base::Key32 home0 = *ring_->homeKeyAt(0);
  EXPECT_TRUE(*ring_->ScopeKeyAt(0, chain[0]) == scopeDerive("tavry", 0, home0, chain[0]));
  EXPECT_TRUE(ring_->ScopeKeyAt(0, chain[15]).has_value());   // 16 parents above it
  EXPECT_FALSE(ring_->ScopeKeyAt(0, chain[16]).has_value());  // would need a 17th
  EXPECT_TRUE(*ring_->ScopeKeyAt(4, kScope) == Key(4));       // held wins over Under
  EXPECT_FALSE(ring_->ScopeKeyAt(1, chain[0]).has_value());   // no Under for generation 1
}

TEST_F(Scopes, MasterPseudoScopeFollowsKeyGen) {
  MadeRing owner = OwnerRing();
  RingChange rotated = *owner.ring->Rotated(5, {}, Key(50));
  auto set = std::make_shared<ScopeSet>();
  set->Scopes[kScope].Parent = kMasterScope;
  set->Scopes[kScope].Under = {{3, 2}, {6, 5}};
  rotated.ring->SetScopes(set);
  EXPECT_TRUE(*rotated.ring->ScopeKeyAt(3, kScope) == scopeDerive("tavry", 3, Key(0), kScope));
  EXPECT_TRUE(*rotated.ring->ScopeKeyAt(6, kScope) == scopeDerive("tavry", 6, Key(50), kScope));
  RingChange finished = rotated.ring->FinishRotation();
  EXPECT_FALSE(finished.ring->ScopeKeyAt(3, kScope).has_value());
}

TEST_F(Scopes, SealKeysAndCandidates) {
  NoteID wrapped = Seq<16>(1);
  auto set = std::make_shared<ScopeSet>();
  set->Owner[wrapped] = Seq<16>(99);  // a scope this device holds no keys for
  set->Wraps[wrapped] = {{PackGen(1, 5), Key(15)}, {PackGen(2, 0), Key(20)}};
  set->Wraps[kNote] = {{PackGen(0, 2), Key(2)}};
  set->NoteGen[kNote] = 2;
  Install(set);
  auto seal = *ring_->sealKeyFor(wrapped);
  EXPECT_EQ(seal.scope_gen, 2);
  EXPECT_EQ(seal.note_gen, 0);
  EXPECT_TRUE(seal.key == Key(20));
  auto home_seal = *ring_->sealKeyFor(kNote);
  EXPECT_EQ(home_seal.note_gen, 2);
  EXPECT_EQ(base::Hex(home_seal.key),
            "85b2aebc282e1941150dfe4912ba701dec51af78f4eac0a0491b3a25d03ce18c");
  auto both = ring_->contentKeysAt(1, 0, 2, kNote);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(both[0] == home_seal.key);
  EXPECT_TRUE(both[1] == Key(2));
  // Asset kinds ignore the note generation in the derived key, not in the wrap lookup.
  auto asset = ring_->contentKeysAt(5, 0, 2, kNote);
  ASSERT_EQ(asset.size(), 2u);
  EXPECT_EQ(base::Hex(asset[0]),
            "e7d838f3f219ff6c053d068f6bf6801d62a82a3be72c158399d14bc5446545ce");
  EXPECT_EQ(ring_->contentKeysAt(5, 0, 3, kNote).size(), 1u);
  EXPECT_EQ(ring_->AssetKeyFor(kNote)->gen, 0);
  // SetScopeKeys keeps the installed owners and wraps.
  ring_->SetScopeKeys({}, nullptr);
  EXPECT_EQ(ring_->NoteOwners().size(), 1u);
  EXPECT_EQ(ring_->sealKeyFor(kNote)->note_gen, 2);
}

TEST_F(Scopes, BucketKeysAndScopedIds) {
  auto set = std::make_shared<ScopeSet>();
  set->Scopes[kScope].Gen = 4;
  set->Scopes[kScope].Keys[4] = Key(4);
  ScopeID derived = Seq<16>(1);  // its current key can only be derived
  set->Scopes[derived].Parent = kVault;
  set->Scopes[derived].Under[0] = 0;
  Install(set);
  EXPECT_EQ(ring_->RendezvousKeyFor(kScope)->Pub, DeriveRendezvousKey(Key(4)).Pub);
  EXPECT_EQ(*ring_->ScopeRendezvous(kScope), DiscoveryOf(Key(4)));
  EXPECT_TRUE(ring_->ScopeKeyAt(0, derived).has_value());
  EXPECT_FALSE(ring_->RendezvousKeyFor(derived).has_value());
  EXPECT_FALSE(ring_->ScopeRendezvous(derived).has_value());
  EXPECT_EQ(base::Hex(ring_->RendezvousKeyFor(kVault)->Pub),
            "ddf4225c29526301f00e0762836fe03b32bcaa70a26a624f6ce8fdb6a5e4ed5c");
  EXPECT_EQ(base::Hex(ring_->AdminKey()->pub),
            "b242ee5e4bda5d0fc479625e8f589622710f14af8d15e28d4c0a71a7d210faa5");
  EXPECT_FALSE(ring_->RetiringAdminKey().has_value());
  EXPECT_FALSE((*MemberReplica(kVault)).ring->AdminKey().has_value());

  KeyringPtr other = OwnerRing().ring;
  EXPECT_EQ(ring_->VaultDeviceID(kVault, kDevice), ring_->VaultDeviceID(kVault, kDevice));
  EXPECT_NE(ring_->VaultDeviceID(kVault, kDevice), other->VaultDeviceID(kVault, kDevice));
}

}  // namespace
}  // namespace tavry::vsync
