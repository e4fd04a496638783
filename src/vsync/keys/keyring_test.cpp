/*
 * Rings are built through helpers such as NewVaultIn, MemberReplica and OwnerReplica, and the
 * keyring file and device file each yields are changed by hand and read back through Open.
 * AddDevice, TakeUpMaster and SetBucketAdminFrom are held to returning another ring while the old
 * one stays as it was; SetHomeKeys, SetScopes and SetScopeKeys act on the ring they are called on.
 * The Scopes tests first fill a ScopeSet, then install it, and only then ask the ring for owners
 * and keys. The hex literals pin derived values byte for byte, so a change to a derivation's
 * label, input or order shows up here.
 */
#include "vsync/keys/keyring.h"

#include <gtest/gtest.h>

#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;

// The claim is the first four bytes of the vault id, so a claim of length 4 in the made file shows
// that the claimer was asked and its answer stored.
class FixedClaimer : public VaultClaimer {
 public:
  std::vector<uint8_t> ClaimVault(const VaultID& vault) override {
    return {vault.begin(), vault.begin() + 4};
  }
};

// Opens the wrap with the device's key pair directly, not through Open, so the master is checked
// by a second route. `wrap.sealed` must hold a value, which a member's wrap does not.
base::Key32 OpenWrap(const DeviceWrap& wrap, const DeviceFile& device) {
  auto plain = base::SealedBoxOpen(*wrap.sealed, device.pub, device.priv.span());
  EXPECT_TRUE(plain && plain->size() == 32);
  return base::Key32(std::span<const uint8_t, 32>(plain->data(), 32));
}

TEST(MakeRings, NewVaultOwnerAndMember) {
  MadeRing made = *NewVaultIn(nullptr);
  EXPECT_EQ(made.file.version, 1);
  EXPECT_FALSE(IsZero(made.file.vault_id));
  ASSERT_EQ(made.file.devices.size(), 1u);
  // A sealed box adds 48 bytes, an ephemeral public key of 32 and a tag of 16, to the 32-byte
  // master: 32 + 48 = 80.
  EXPECT_EQ(made.file.devices[0].sealed->size(), 80u);
  EXPECT_TRUE(OpenWrap(made.file.devices[0], made.device) == *made.ring->Master());
  EXPECT_TRUE(made.file.realm_claim.empty());
  EXPECT_EQ(made.device.version, 1);
  EXPECT_EQ(made.device.sign_pub.size(), 32u);
  KeyringPtr opened = *Open(made.file, made.device);
  EXPECT_TRUE(*opened->Master() == *made.ring->Master());
  EXPECT_EQ(opened->device_id(), made.device.device_id);

  FixedClaimer claimer;
  MadeRing claimed = *NewVaultIn(&claimer);
  EXPECT_EQ(claimed.file.realm_claim.size(), 4u);

  MadeRing member = *MemberReplica(kVault);
  EXPECT_TRUE(member.file.home_only);
  ASSERT_EQ(member.file.devices.size(), 1u);
  EXPECT_FALSE(member.file.devices[0].sealed.has_value());
  // The missing wrap is written as an explicit null; leaving the field out of the text would fail
  // here.
  EXPECT_NE(MarshalKeyring(member.file).find("\"sealed\": null"), std::string::npos);
  EXPECT_FALSE((*Open(member.file, member.device))->HasMaster());

  // Each field set here differs from what a plain new ring holds, which shows what a member
  // replica inherits: the generations 4 and 2 carry over, while the reseal mark and the retiring
  // wraps are dropped.
  KeyringFile marked = made.file;
  marked.home_gen = 4;
  marked.key_gen = 2;
  marked.store_resealed = true;
  marked.retiring = made.file.devices;
  MadeRing from = *MemberReplicaFrom(marked);
  EXPECT_EQ(from.file.home_gen, 4);
  EXPECT_EQ(from.file.key_gen, 2);
  EXPECT_TRUE(from.file.home_only);
  EXPECT_FALSE(from.file.store_resealed);
  EXPECT_TRUE(from.file.retiring.empty());
  EXPECT_EQ(from.file.devices.size(), 1u);

  // The replica lists a single device, and its own device file is enough to get the same master
  // back.
  MadeRing replica = *OwnerReplica(made.file, *made.ring->Master());
  EXPECT_EQ(replica.file.devices.size(), 1u);
  EXPECT_TRUE(*(*Open(replica.file, replica.device))->Master() == *made.ring->Master());
}

// A member device that takes the master up stays the same device: its own wrap only, the
// marks of a member ring cleared, the generation the master was sealed at.
TEST(MakeRings, AMemberRingTakesTheMasterUpAsTheSameDevice) {
  MadeRing owner = *NewVaultIn(nullptr);
  KeyringFile marked = owner.file;
  // The member starts at key generation 2 and takes the master up at 5, so the 5 checked below can
  // only come from the argument.
  marked.key_gen = 2;
  MadeRing member = *MemberReplicaFrom(marked);
  const base::Key32 master = *owner.ring->Master();
  RingChange took = *member.ring->TakeUpMaster(5, master);
  EXPECT_FALSE(member.ring->HasMaster());  // the old ring as it was
  EXPECT_EQ(took.file.key_gen, 5);
  EXPECT_FALSE(took.file.home_only);
  EXPECT_TRUE(took.file.retiring.empty());
  ASSERT_EQ(took.file.devices.size(), 1u);
  EXPECT_EQ(took.file.devices[0].device_id, member.device.device_id);
  // The device file from before the change still opens the new ring file, so taking the master up
  // needs no new device keys.
  KeyringPtr reopened = *Open(took.file, member.device);
  EXPECT_TRUE(*reopened->Master() == master);
  // A default-constructed key is refused as a master, and the refusal comes back as an error
  // result.
  EXPECT_FALSE(member.ring->TakeUpMaster(5, base::Key32()).ok());
}

// Each case starts from files that open and spoils one relation between them. ErrNoDeviceWrap
// covers both a wrap that names the device but does not open and a file that lists neither its id
// nor its key; ErrDeviceMisnamed is for a key that the file lists under another id.
TEST(MakeRings, OpenRefusals) {
  MadeRing made = *NewVaultIn(nullptr);
  MadeRing other = *NewVaultIn(nullptr);
  KeyringFile no_vault = made.file;
  no_vault.vault_id = {};
  KeyringFile foreign_wrap = made.file;  // names this device, sealed to another key
  foreign_wrap.devices[0].sealed = other.file.devices[0].sealed;
  // Used with the device of `made`, which this file does not mention by id or by key.
  KeyringFile no_wrap = other.file;
  MadeRing member = *MemberReplica(kVault);
  DeviceFile renamed = made.device;  // as a damaged id in either file leaves them
  // Flipping a bit with xor changes the id whatever the byte held, so the case cannot turn into a
  // no-op.
  renamed.device_id[3] ^= 4;
  DeviceFile unnamed = made.device;
  unnamed.device_id = {};
  DeviceFile member_renamed = member.device;
  // The flip sits in the last of the 16 bytes, so comparing only a prefix of the ids would miss
  // it.
  member_renamed.device_id[15] ^= 1;
  struct Case {
    std::string name;
    KeyringFile file;
    DeviceFile device;
    base::Error want;
  } cases[] = {
      {"zero vault", no_vault, made.device, ErrKeyringNoVault},
      {"wrap sealed to another key", foreign_wrap, made.device, ErrNoDeviceWrap},
      {"no wrap for the device", no_wrap, made.device, ErrNoDeviceWrap},
      {"the device's key under another id", made.file, renamed, ErrDeviceMisnamed},
      {"a zero device id", made.file, unnamed, ErrDeviceMisnamed},
      {"a member's key under another id", member.file, member_renamed, ErrDeviceMisnamed},
  };
  for (const Case& c : cases) {
    auto r = Open(c.file, c.device);
    // Must stop the test when a case opens, because the next line reads the error of the result.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
  // A member's ring that does not list the device at all still opens: it holds no wraps to open.
  KeyringFile unlisted = member.file;
  unlisted.devices.clear();
  EXPECT_TRUE(Open(unlisted, member.device).ok());
  // A retiring wrap that does not open leaves the ring without a previous master.
  KeyringFile bad_retiring = made.file;
  // The entry carries this device's id and key but a box sealed for another device. The same
  // damage in `devices` makes Open fail; here the ring still opens.
  bad_retiring.retiring = {{made.device.device_id, made.device.pub, other.file.devices[0].sealed}};
  KeyringPtr ring = *Open(bad_retiring, made.device);
  EXPECT_FALSE(ring->Rotating());
}

TEST(MakeRings, DevicesAndLimitedTo) {
  MadeRing made = *NewVaultIn(nullptr);
  // Adding a device that is already listed gives back the very same ring object, not an equal
  // copy, with `added` false.
  Keyring::Added same = *made.ring->AddDevice(made.device.device_id, made.device.pub);
  EXPECT_FALSE(same.added);
  EXPECT_EQ(same.ring, made.ring);
  // The second entry reuses the first one's public key under another id. The checks on `is_self`
  // below therefore show that a ring finds itself by device id, not by key.
  Keyring::Added added = *made.ring->AddDevice(kDevice, made.device.pub);
  ASSERT_TRUE(added.added);
  EXPECT_EQ(made.ring->Devices().size(), 1u);  // the old ring is unchanged
  auto devices = added.ring->Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].is_self);
  EXPECT_FALSE(devices[1].is_self);
  EXPECT_TRUE(devices[1].name.empty() && devices[1].platform.empty());
  EXPECT_EQ(*added.ring->DevicePub(kDevice), made.device.pub);
  EXPECT_FALSE(added.ring->DevicePub(Seq<16>(1)).has_value());

  MadeRing limited = *LimitedReplica(kVault);
  EXPECT_EQ(*limited.ring->LimitedTo(), kVault);
  // Three texts that are no 16-byte id in hex: an empty one, 32 characters ending in a non-hex
  // "g", and the 30 digits of 15 bytes. Open accepts the file in each case and LimitedTo gives no
  // value.
  for (const std::string& text :
       {std::string(), std::string(31, 'a') + "g", base::Hex(Seq<15>(0))}) {
    MadeRing made2 = *NewVaultIn(nullptr);
    KeyringFile f = made2.file;
    f.limited_to = text;
    EXPECT_FALSE((*Open(f, made2.device))->LimitedTo().has_value()) << text;
  }
}

TEST(HomeKeys, OwnerMemberAndEmptyRings) {
  // OwnerRing has a fixed vault and master, which is what lets the derived values be compared with
  // literals.
  MadeRing owner = OwnerRing();
  ScopeKeys keys = owner.ring->HomeKeys();
  EXPECT_EQ(keys.gen, 0);
  ASSERT_EQ(keys.keys.size(), 1u);
  EXPECT_EQ(base::Hex(keys.keys.at(0)),
            "6cd29f8863c6003ad77e576e6c43f8313b496c80e923c96329d47140f58882e4");
  EXPECT_EQ(base::Hex(owner.ring->DiscoveryID()),
            "e019385eef1e085ae1391e69bfe697347281728125c8d724ece6dc0b09f79b12");
  EXPECT_EQ(base::Hex(owner.ring->StateEpoch()), "81d34d9aae8ffc08");
  EXPECT_EQ(base::Hex(owner.ring->RecoveryID()),
            "d7f59e52149ee9e09be1862996429334a3da30859fc7485c73c61e1ebcff1674");
  EXPECT_EQ(base::Hex(owner.ring->MasterFingerprint()),
            "630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd");

  MadeRing member = *MemberReplica(kVault);
  // Without home keys a member reports generation 0 with a zero key instead of failing, so a
  // caller has to test the key before using it.
  EXPECT_EQ(member.ring->HomeKey().gen, 0);
  EXPECT_TRUE(member.ring->HomeKey().key.IsZero());
  // The epoch exists without a master, and differs from the one of the owner's ring of the same
  // vault above.
  EXPECT_EQ(base::Hex(member.ring->StateEpoch()), "f1bbe1187ab12d28");
  ScopeKeys held;
  held.gen = 5;
  held.keys = {{2, Key(2)}, {5, Key(5)}};
  // The capability epoch has to grow both when keys arrive and when they are withdrawn, so a
  // reader that remembers the last value notices either change.
  uint64_t before = member.ring->CapabilityEpoch();
  member.ring->SetHomeKeys(held);
  EXPECT_GT(member.ring->CapabilityEpoch(), before);
  EXPECT_EQ(member.ring->HomeKey().gen, 5);
  EXPECT_TRUE(member.ring->HomeKey().key == Key(5));
  EXPECT_EQ(member.ring->HomeKeys().keys.size(), 2u);
  EXPECT_EQ(member.ring->AuthCandidates().size(), 2u);
  KeyringPtr copy = member.ring->Copy();
  // A copy starts its own count at 0 although it holds the same home keys, so epochs of different
  // ring objects cannot be compared.
  EXPECT_EQ(copy->CapabilityEpoch(), 0u);
  before = member.ring->CapabilityEpoch();
  member.ring->SetHomeKeys(std::nullopt);
  EXPECT_GT(member.ring->CapabilityEpoch(), before);
  EXPECT_TRUE(copy->HomeKey().key == Key(5));  // the copy keeps the keys it shared

  // The file says generation 7 while the held keys end at 5. HomeKey answers 7 with a zero key;
  // handing out Key(5) would seal new data under an outdated generation.
  KeyringFile ahead = member.file;
  ahead.key_gen = 7;
  KeyringPtr behind = *Open(ahead, member.device);
  behind->SetHomeKeys(held);
  EXPECT_EQ(behind->HomeKey().gen, 7);
  EXPECT_TRUE(behind->HomeKey().key.IsZero());
}

TEST(HomeKeys, BucketBindingAndRealmClaims) {
  MadeRing owner = OwnerRing();
  // The first binding is final: after 3, a call with 9 reports no change and leaves 3 in place.
  // The ring the call was made on stays unbound.
  RingChange bound = owner.ring->SetBucketAdminFrom(3);
  EXPECT_TRUE(bound.changed);
  EXPECT_EQ(bound.ring->BucketAdminFrom().from, 3);
  RingChange again = bound.ring->SetBucketAdminFrom(9);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.ring->BucketAdminFrom().from, 3);
  EXPECT_FALSE(owner.ring->BucketAdminFrom().bound);

  NoRealmClaims none;
  // When the realm claims are NoRealmClaims, the identity space is the vault id itself, and a
  // claim offered to the ring changes nothing.
  EXPECT_EQ(owner.ring->IdentitySpace(none), kVault);
  EXPECT_FALSE(owner.ring->WithRealmClaim(std::vector<uint8_t>{1}, none).changed);
}

// A ring of kVault with master Key(0) and a scope set around kScope.
class Scopes : public ::testing::Test {
 protected:
  // The tests fill the set before handing it over. GoogleTest builds a new fixture for each test,
  // so no scope set carries over to the next one.
  void Install(std::shared_ptr<ScopeSet> set) { ring_->SetScopes(std::move(set)); }
  KeyringPtr ring_ = OwnerRing().ring;
};

TEST_F(Scopes, OwningScope) {
  auto set = std::make_shared<ScopeSet>();
  set->scopes[kScope].gen = 1;
  NoteID owned = Seq<16>(1);
  set->owner[owned] = kScope;
  Install(set);
  // A manifest id is computed from the label, the scope id and the prefix, and has no entry in
  // `owner`. The ring recognizes it only for scopes in its set: the one for Seq<16>(9), which is
  // absent, counts as a note of the home scope.
  NoteID manifest = ScopeDocID("tavry/scope-manifest", kScope, ScopeDocPrefix("SCPE"));
  NoteID foreign_manifest = ScopeDocID("tavry/scope-manifest", Seq<16>(9), ScopeDocPrefix("SCPE"));
  EXPECT_EQ(ring_->ScopeOf(owned), kScope);
  EXPECT_EQ(ring_->ScopeOf(manifest), kScope);
  EXPECT_EQ(*ring_->ScopeOfDoc(manifest), kScope);
  EXPECT_EQ(ring_->ScopeOf(foreign_manifest), kVault);
  EXPECT_EQ(ring_->ScopeOf(kScope), kVault);  // an id equal to a scope id is still a note
  // ScopeOfDoc answers for computed document ids only; a note with an entry in `owner` gets no
  // value.
  EXPECT_FALSE(ring_->ScopeOfDoc(owned).has_value());
}

TEST_F(Scopes, HomeEntryMovesToTheHomeKeys) {
  auto set = std::make_shared<ScopeSet>();
  // An entry under the vault's own id is no joined scope. Its keys are reached through HomeKeyAt,
  // and the scope lookups act as if it were not there.
  set->scopes[kVault].gen = 2;
  set->scopes[kVault].keys[2] = Key(7);
  Install(set);
  EXPECT_FALSE(ring_->ScopeKeysFor(kVault).has_value());
  EXPECT_TRUE(ring_->JoinedScopes().empty());
  EXPECT_TRUE(*ring_->HomeKeyAt(2) == Key(7));
}

TEST_F(Scopes, KeysThroughParentsHeldFirstAndBounded) {
  // A chain s0 <- s1 <- ... <- s17, s0 derived under the home scope at generation 0.
  auto set = std::make_shared<ScopeSet>();
  std::vector<ScopeID> chain;
  // The start values run from 1 to 10 * 17 + 1 = 171, which fits uint8_t, so no two ids of the
  // chain begin alike.
  for (int i = 0; i < 18; ++i) chain.push_back(Seq<16>(uint8_t(10 * i + 1)));
  for (int i = 0; i < 18; ++i) {
    ScopeKeys& k = set->scopes[chain[i]];
    k.parent = i == 0 ? kVault : chain[i - 1];
    // `under` maps a generation of this scope to the parent's generation it is derived from; here
    // 0 comes from 0 at each level.
    k.under[0] = 0;
  }
  // Generation 4 of kScope can be had in two ways, as a held key and by derivation, which lets the
  // test tell which one is preferred.
  set->scopes[kScope].keys[4] = Key(4);
  set->scopes[kScope].parent = kVault;
  set->scopes[kScope].under[4] = 0;
  Install(set);
  base::Key32 home0 = *ring_->HomeKeyAt(0);
  EXPECT_TRUE(*ring_->ScopeKeyAt(0, chain[0]) == ScopeDerive("tavry", 0, home0, chain[0]));
  // chain[15] climbs through chain[14] down to chain[0], 15 parents, and reaches the home scope as
  // the 16th. One link more and the lookup gives up, so a long or circular chain of parents ends
  // too.
  EXPECT_TRUE(ring_->ScopeKeyAt(0, chain[15]).has_value());   // 16 parents above it
  EXPECT_FALSE(ring_->ScopeKeyAt(0, chain[16]).has_value());  // would need a 17th
  EXPECT_TRUE(*ring_->ScopeKeyAt(4, kScope) == Key(4));       // held wins over Under
  EXPECT_FALSE(ring_->ScopeKeyAt(1, chain[0]).has_value());   // no Under for generation 1
}

TEST_F(Scopes, MasterPseudoScopeFollowsKeyGen) {
  MadeRing owner = OwnerRing();
  // The new master Key(50) counts from generation 5, and the old one, Key(0), stays available for
  // earlier generations until the rotation is finished.
  RingChange rotated = *owner.ring->Rotated(5, {}, Key(50));
  auto set = std::make_shared<ScopeSet>();
  set->scopes[kScope].parent = kMasterScope;
  // Scope generation 3 hangs under master generation 2, before the rotation, so it derives from
  // Key(0); generation 6 hangs under 5 and derives from Key(50). The derivation takes the scope's
  // generation, 3 or 6, not the master's.
  set->scopes[kScope].under = {{3, 2}, {6, 5}};
  rotated.ring->SetScopes(set);
  EXPECT_TRUE(*rotated.ring->ScopeKeyAt(3, kScope) == ScopeDerive("tavry", 3, Key(0), kScope));
  EXPECT_TRUE(*rotated.ring->ScopeKeyAt(6, kScope) == ScopeDerive("tavry", 6, Key(50), kScope));
  // Finishing drops the old master, and with it each scope key that could only be derived from it.
  RingChange finished = rotated.ring->FinishRotation();
  EXPECT_FALSE(finished.ring->ScopeKeyAt(3, kScope).has_value());
}

TEST_F(Scopes, SealKeysAndCandidates) {
  NoteID wrapped = Seq<16>(1);
  auto set = std::make_shared<ScopeSet>();
  set->owner[wrapped] = Seq<16>(99);  // a scope this device holds no keys for
  // The scope generation outranks the note generation: (2, 0) is chosen for sealing over (1, 5),
  // although 5 is the higher note generation.
  set->wraps[wrapped] = {{PackGen(1, 5), Key(15)}, {PackGen(2, 0), Key(20)}};
  set->wraps[kNote] = {{PackGen(0, 2), Key(2)}};
  set->note_gen[kNote] = 2;
  Install(set);
  auto seal = *ring_->SealKeyFor(wrapped);
  EXPECT_EQ(seal.scope_gen, 2);
  EXPECT_EQ(seal.note_gen, 0);
  EXPECT_TRUE(seal.key == Key(20));
  auto home_seal = *ring_->SealKeyFor(kNote);
  EXPECT_EQ(home_seal.note_gen, 2);
  EXPECT_EQ(base::Hex(home_seal.key),
            "85b2aebc282e1941150dfe4912ba701dec51af78f4eac0a0491b3a25d03ce18c");
  // Candidates come in a fixed order, the key derived from the home key first and the wrapped key
  // second. The derived one is also what SealKeyFor picks.
  auto both = ring_->ContentKeysAt(1, 0, 2, kNote);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(both[0] == home_seal.key);
  EXPECT_TRUE(both[1] == Key(2));
  // Asset kinds ignore the note generation in the derived key, not in the wrap lookup.
  auto asset = ring_->ContentKeysAt(5, 0, 2, kNote);
  ASSERT_EQ(asset.size(), 2u);
  EXPECT_EQ(base::Hex(asset[0]),
            "e7d838f3f219ff6c053d068f6bf6801d62a82a3be72c158399d14bc5446545ce");
  // No wrap exists for note generation 3, so only the derived key is left.
  EXPECT_EQ(ring_->ContentKeysAt(5, 0, 3, kNote).size(), 1u);
  EXPECT_EQ(ring_->AssetKeyFor(kNote)->gen, 0);
  // SetScopeKeys keeps the installed owners and wraps.
  ring_->SetScopeKeys({}, nullptr);
  EXPECT_EQ(ring_->NoteOwners().size(), 1u);
  EXPECT_EQ(ring_->SealKeyFor(kNote)->note_gen, 2);
}

TEST_F(Scopes, BucketKeysAndScopedIds) {
  auto set = std::make_shared<ScopeSet>();
  set->scopes[kScope].gen = 4;
  set->scopes[kScope].keys[4] = Key(4);
  ScopeID derived = Seq<16>(1);  // its current key can only be derived
  set->scopes[derived].parent = kVault;
  set->scopes[derived].under[0] = 0;
  Install(set);
  EXPECT_EQ(ring_->RendezvousKeyFor(kScope)->pub, DeriveRendezvousKey(Key(4)).pub);
  EXPECT_EQ(*ring_->ScopeRendezvous(kScope), DiscoveryOf(Key(4)));
  EXPECT_TRUE(ring_->ScopeKeyAt(0, derived).has_value());
  // ScopeKeyAt can derive this key, but the rendezvous lookups use held keys only and give no
  // value for it.
  EXPECT_FALSE(ring_->RendezvousKeyFor(derived).has_value());
  EXPECT_FALSE(ring_->ScopeRendezvous(derived).has_value());
  EXPECT_EQ(base::Hex(ring_->RendezvousKeyFor(kVault)->pub),
            "ddf4225c29526301f00e0762836fe03b32bcaa70a26a624f6ce8fdb6a5e4ed5c");
  EXPECT_EQ(base::Hex(ring_->AdminKey()->pub),
            "b242ee5e4bda5d0fc479625e8f589622710f14af8d15e28d4c0a71a7d210faa5");
  EXPECT_FALSE(ring_->RetiringAdminKey().has_value());
  EXPECT_FALSE((*MemberReplica(kVault)).ring->AdminKey().has_value());

  KeyringPtr other = OwnerRing().ring;
  // The id is stable within a ring, yet differs between two rings with the same vault and master,
  // so it cannot serve to match devices across rings.
  EXPECT_EQ(ring_->VaultDeviceID(kVault, kDevice), ring_->VaultDeviceID(kVault, kDevice));
  EXPECT_NE(ring_->VaultDeviceID(kVault, kDevice), other->VaultDeviceID(kVault, kDevice));
}

}  // namespace
}  // namespace tavry::vsync
