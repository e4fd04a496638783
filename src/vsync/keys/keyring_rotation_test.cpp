/*
 * Runs key rings through rotation, revocation, carry-over and recovery, and checks both the
 * resulting key files and what each ring can still open. Tests start from a two-device vault, a
 * single owner ring or a member replica without the master. A change hands back a new ring and its
 * file, so a test can compare the ring before with the ring after, or reopen the new file as
 * another device. Results are mostly dereferenced directly, as setup is expected to succeed;
 * refusals are checked by their error.
 */
#include <gtest/gtest.h>

#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_note_keys.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;

// An owner vault with two devices: `a` (this one) and `b`, both opened from the shared file.
struct TwoDevices {
  // The second device is authorized before either ring is opened, so both rings come from a file
  // that lists two devices and they hold the same master.
  TwoDevices() {
    MadeRing made = *NewVaultIn(nullptr);
    a_device = made.device;
    b_device = *NewDeviceFile();
    KeyringFile file = *made.ring->AuthorizeDevice(b_device.device_id, b_device.pub);
    a = *Open(file, a_device);
    b = *Open(file, b_device);
  }
  DeviceFile a_device, b_device;
  KeyringPtr a, b;
};

TEST(Rotation, RotateMovesPastHeldHomeGenerations) {
  TwoDevices v;
  RingChange at4 = *v.a->Rotated(4, {}, Key(40));
  ScopeKeys held;
  // The held generation runs ahead of the file's 4, so Rotate must count from 6 and arrive at 7
  // rather than 5.
  held.gen = 6;
  held.keys[6] = Key(6);
  at4.ring->SetHomeKeys(held);
  RingChange rotated = *at4.ring->Rotate();
  EXPECT_EQ(rotated.file.key_gen, 7);
  EXPECT_EQ(rotated.file.devices.size(), 2u);
  EXPECT_EQ(rotated.file.retiring.size(), 2u);
  EXPECT_TRUE(rotated.ring->Rotating());
  EXPECT_FALSE(at4.ring->KeyGen() == 7);  // the old ring is unchanged
  // Both devices open the new file, with the previous master carried.
  KeyringPtr b = *Open(rotated.file, v.b_device);
  EXPECT_TRUE(*b->Master() == *rotated.ring->Master());
  EXPECT_TRUE(b->Rotating());
}

// Follows one rotation from start to finish: rotate to generation 3, mark the store resealed, then
// finish. Generation 1 lies below 3 and so derives from the outgoing Key(0), while 3 derives from
// Key(30).
TEST(Rotation, HomeKeysAcrossTheCycle) {
  MadeRing owner = OwnerRing();
  RingChange rotated = *owner.ring->Rotated(3, {}, Key(30));
  EXPECT_TRUE(*rotated.ring->HomeKeyAt(1) == ScopeDerive("tavry", 1, Key(0), kVault));
  EXPECT_TRUE(*rotated.ring->HomeKeyAt(3) == ScopeDerive("tavry", 3, Key(30), kVault));
  EXPECT_NE(base::Hex(rotated.ring->StateEpoch()), base::Hex(owner.ring->StateEpoch()));
  RingChange resealed = rotated.ring->MarkStoreResealed();
  EXPECT_TRUE(resealed.file.store_resealed);
  RingChange finished = resealed.ring->FinishRotation();
  EXPECT_FALSE(finished.ring->Rotating());
  EXPECT_FALSE(finished.file.store_resealed);
  EXPECT_TRUE(finished.file.retiring.empty());
  // Finishing dropped the previous master and no home keys are held, so generation 1 can no longer
  // be derived and counts as retired.
  EXPECT_FALSE(finished.ring->HomeKeyAt(1).has_value());
  EXPECT_TRUE(finished.ring->RetiredHomeGen(1));
  EXPECT_FALSE(finished.ring->RetiredHomeGen(3));
  // HomeKeys tries generations 0 to 3, and only 3 still yields a key.
  EXPECT_EQ(finished.ring->HomeKeys().keys.size(), 1u);
  EXPECT_TRUE(finished.ring->RetiringAdminKey() == std::nullopt);
  // FinishRotation worked on a copy, so the ring from before it still has the retiring admin key.
  EXPECT_TRUE(rotated.ring->RetiringAdminKey().has_value());
}

TEST(Rotation, Refusals) {
  TwoDevices v;
  MadeRing member = *MemberReplica(kVault);
  // Rotated accepts 65535 because it is above the current 0. Only the step after it, through
  // Rotate or Revoke, has nowhere to go.
  RingChange at_last = *v.a->Rotated(65535, {}, Key(1));
  struct Case {
    std::string name;
    base::Result<RingChange> result;
    std::string error;
  } cases[] = {
      {"same generation", v.a->Rotated(0, {}, Key(1)),
       "vsync: a rotation must move the generation forward"},
      {"revoke self", v.a->Revoke(v.a_device.device_id), "vsync: cannot revoke this device"},
      {"revoke self on a member ring", member.ring->Revoke(member.device.device_id),
       "vsync: cannot revoke this device"},
      {"revoke unknown", v.a->Revoke(kDevice), "vsync: no such device to revoke"},
      {"rotate a member ring", member.ring->Rotate(), ErrNoMasterKey.Text()},
      {"rotate past the last generation", at_last.ring->Rotate(),
       "vsync: the key generation is at its last value and cannot rotate"},
      {"revoke past the last generation", at_last.ring->Revoke(v.b_device.device_id),
       "vsync: the key generation is at its last value and cannot rotate"},
      {"all-zero master", v.a->Rotated(1, {}, base::Key32()),
       "vsync: refusing to seal an all-zero master"},
  };
  // Each call already ran while the table was being built; the loop only compares outcomes. ASSERT
  // comes first because error() is meaningful only on a failed result.
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.name;
    EXPECT_EQ(c.result.error().Text(), c.error) << c.name;
  }
}

TEST(Rotation, RotationKeepsOnlyWhatItShould) {
  TwoDevices v;
  ASSERT_TRUE(v.a->EnableRecovery("correct horse").ok());
  // These fields are set by hand to non-default values, so the checks below can tell a field that
  // was carried over from one that was reset.
  KeyringFile marked = v.a->File();
  marked.limited_to = base::Hex(kScope);
  marked.home_gen = 5;
  marked.buckets_bound = true;
  marked.bucket_admin_from = 2;
  marked.realm_claim = {9};
  DeviceFile a_device = v.a_device;
  KeyringPtr ring = *Open(marked, a_device);
  RingChange rotated = *ring->Rotate();
  EXPECT_TRUE(rotated.file.limited_to.empty());
  EXPECT_EQ(rotated.file.home_gen, 0);
  EXPECT_TRUE(rotated.file.buckets_bound);
  EXPECT_EQ(rotated.file.bucket_admin_from, 2);
  EXPECT_EQ(rotated.file.realm_claim, std::vector<uint8_t>{9});
  // The recovery wrap survives: it still opens to the master everything before the rotation is
  // sealed under.
  ASSERT_TRUE(rotated.file.recovery.has_value());
  // Equal bytes show that the wrap was copied. Sealing it again would draw a new salt and nonce
  // and give different bytes.
  EXPECT_EQ(rotated.file.recovery->sealed, marked.recovery->sealed);
}

// Revoking takes the vault from generation 0 to 1 under a new master that only the remaining
// device receives, hence one device wrap and one retiring wrap.
TEST(Revocation, RevokedDeviceIsShutOut) {
  TwoDevices v;
  const ChunkKey key{kNote, Seq<32>(1)};
  auto before = *v.a->Seal(1, base::Bytes("before"), key);
  RingChange revoked = *v.a->Revoke(v.b_device.device_id);
  EXPECT_EQ(revoked.file.key_gen, 1);
  EXPECT_EQ(revoked.file.devices.size(), 1u);
  EXPECT_EQ(revoked.file.retiring.size(), 1u);
  auto after = *revoked.ring->Seal(1, base::Bytes("after"), key);

  // The new key file has no wrap for the revoked device.
  auto reopened = Open(revoked.file, v.b_device);
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error(), ErrNoDeviceWrap);
  // With the ring it still holds, it reads what was sealed before, not what was sealed after.
  EXPECT_EQ(v.b->Open(before, key)->payload, std::vector<uint8_t>({'b', 'e', 'f', 'o', 'r', 'e'}));
  // The revoked ring is still at key_gen 0, so for generation 1 HomeKeyAt derives from the old
  // master. It gets a key, but the wrong one, which is why the failure is a malformed chunk and
  // not a missing key.
  auto shut = v.b->Open(after, key);
  ASSERT_FALSE(shut.ok());
  EXPECT_TRUE(base::Is(shut.error(), ErrMalformedChunk));
  // The remaining device reads both, the old chunk through the retiring master.
  EXPECT_TRUE(revoked.ring->Open(before, key).ok());
  EXPECT_TRUE(revoked.ring->Open(after, key).ok());

  // On a member ring revocation only drops the device's entry.
  MadeRing member = *MemberReplica(kVault);
  // The member ring lists two devices before the call, so the single entry left is its own.
  KeyringFile two = *member.ring->AuthorizeDevice(kDevice, Seq<32>(1));
  KeyringPtr member_ring = *Open(two, member.device);
  RingChange dropped = *member_ring->Revoke(kDevice);
  EXPECT_TRUE(dropped.file.home_only);
  ASSERT_EQ(dropped.file.devices.size(), 1u);
  EXPECT_EQ(dropped.file.devices[0].device_id, member.device.device_id);
}

// A new master leaves the shared scopes' keys as they are: what the ring sealed in a held scope
// before opens under the new ring, and the new ring seals there under the scope's key.
TEST(Revocation, HeldScopesOutliveTheMaster) {
  TwoDevices v;
  // The note id is built as a reserved document of kScope. That is how the ring finds its owner,
  // through the scope_docs that SetScopes fills in, without an owner entry.
  const ChunkKey manifest{ScopeDocID("tavry/scope-manifest", kScope, ScopeDocPrefix("SCPE")),
                          Seq<32>(8)};
  auto set = std::make_shared<ScopeSet>();
  set->scopes[kScope].keys[0] = Key(40);
  v.a->SetScopes(set);
  const std::vector<uint8_t> before = *v.a->Seal(1, base::Bytes("member record"), manifest);

  RingChange revoked = *v.a->Revoke(v.b_device.device_id);

  EXPECT_TRUE(revoked.ring->Open(before, manifest).ok());
  // The expected key is built from Key(40) by hand, so the check fails if the new ring seals this
  // note under anything drawn from its new master.
  EXPECT_TRUE(revoked.ring->SealKeyFor(manifest.note)->key ==
              NoteKey("tavry", 0, Key(40), manifest.note));
  auto after = revoked.ring->Seal(1, base::Bytes("x"), manifest);
  ASSERT_TRUE(after.ok()) << after.error().Text();
  // The old ring never saw the new master, so it can open this chunk only because the scope's key
  // did not change.
  EXPECT_TRUE(v.a->Open(*after, manifest).ok()) << "the scope's key, not the master's";
}

TEST(Rotation, AddDeviceDuringRotationAndCarryOver) {
  TwoDevices v;
  RingChange rotated = *v.a->Rotate();
  DeviceFile c = *NewDeviceFile();
  // A device added in mid-rotation needs the old master as well, or it could not read what is not
  // yet resealed. Both lists therefore grow from 2 to 3, and the new device's own ring reports a
  // rotation under way.
  Keyring::Added added = *rotated.ring->AddDevice(c.device_id, c.pub);
  EXPECT_EQ(added.ring->File().devices.size(), 3u);
  EXPECT_EQ(added.ring->File().retiring.size(), 3u);
  EXPECT_TRUE((*Open(added.ring->File(), c))->Rotating());

  // CarryOver with the same master changes nothing; with another it replaces "retiring".
  KeyringPtr fresh = *Open(v.a->File(), v.a_device);
  // Both rings hold the same master, so CarryOver returns early and no rotation begins.
  KeyringFile same = *fresh->CarryOver(v.b.get());
  EXPECT_FALSE(fresh->Rotating());
  EXPECT_TRUE(same.retiring.empty());
  KeyringPtr adopted = *Open(rotated.file, v.a_device);
  KeyringFile carried = *adopted->CarryOver(v.a.get());
  // The opened file already had two retiring wraps. A count of 2 and not 4 shows that CarryOver
  // replaced them.
  EXPECT_EQ(carried.retiring.size(), 2u);
  EXPECT_FALSE(carried.store_resealed);
  EXPECT_TRUE(adopted->Rotating());
  // The retiring admin key is derived from prev_, so a match with the old ring's current admin key
  // shows which master was carried.
  EXPECT_TRUE(adopted->RetiringAdminKey()->pub == v.a->AdminKey()->pub);
  EXPECT_TRUE(adopted->CarryOver(nullptr).ok());
}

TEST(Recovery, WrapHoldsTheMasterUnderThePassphrase) {
  TwoDevices v;
  KeyringFile file = *v.a->EnableRecovery("correct horse");
  ASSERT_TRUE(file.recovery.has_value());
  const RecoveryWrap& r = *file.recovery;
  EXPECT_EQ(r.params.time_cost, 3u);
  // The unit is KiB, so this is 64 MiB.
  EXPECT_EQ(r.params.memory_kib, 65536u);
  EXPECT_EQ(r.params.threads, 1);
  EXPECT_EQ(r.params.key_len, 32u);
  // XChaCha20-Poly1305 takes a 24-byte nonce and adds a 16-byte tag, so the 32-byte master seals
  // to 48 bytes.
  EXPECT_EQ(r.nonce.size(), 24u);
  EXPECT_EQ(r.sealed.size(), 48u);
  EXPECT_NE(MarshalKeyring(file).find("\"keyLen\": 32"), std::string::npos);
  MadeRing member = *MemberReplica(kVault);
  auto refused = member.ring->EnableRecovery("pw");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ErrNoMasterKey);
  // The refusal comes before anything is written, so the member's file gains no wrap.
  EXPECT_FALSE(member.ring->File().recovery.has_value());
}

}  // namespace
}  // namespace tavry::vsync
