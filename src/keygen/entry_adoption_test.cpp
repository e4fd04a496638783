// An open vault keyed again from the person set's entry of it, over the rights lab's real rings
// and membership on the dev node.
#include "keygen/entry_adoption.h"

#include <gtest/gtest.h>

#include <string>

#include "base/fs.h"
#include "keygen/home_keys.h"
#include "keygen/removal_lab_test_util.h"
#include "membership/scopes/shared_keys_file.h"
#include "reconcile/bucketpeer/bucket_admin_at.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "syncround/vault_round.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::keygen {
namespace {

using membership::LabVault;
using testing::RemovalLab;

vsync::KeyringPtr Ring(LabVault& d) { return d.vault->sync().CurrentKeyring(); }
base::Key32 Filled(uint8_t b) {
  std::array<uint8_t, 32> bytes;
  bytes.fill(b);
  return base::Key32(bytes);
}
std::string Hidden(LabVault& d) { return d.vault->Root() + "/.tavry"; }
std::string DeviceBytes(LabVault& d) {
  auto bytes = base::ReadFile(Hidden(d) + "/device.json");
  return bytes.ok() ? *bytes : "";
}

// The entry `d` would record for its vault: the keyring without device wraps, and its master.
vsync::VaultEntry EntryOf(const vsync::Keyring& ring) {
  vsync::VaultEntry e;
  e.vault_id = ring.vault_id();
  e.keyring = ring.File().Shareable();
  e.keyring.devices.clear();
  e.keyring.retiring.clear();
  e.keyring.recovery.reset();
  e.master = ring.Master();
  return e;
}

base::Result<void> RotateMaster(LabVault& d) {
  const reconcile::SyncLock::Exclusive keys = d.vault->sync_lock().Exclude();
  return HomeKeys::Of(*d.vault)->RotateMaster([](const vsync::Keyring& r) { return r.Rotate(); });
}

class EntryAdoption : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lab.ready) << lab.error; }
  RemovalLab lab;
};

// Every refusal before a key is touched, with O2 the open vault; and the entry of the master O2
// holds, which changes nothing.
TEST_F(EntryAdoption, AnEntryThatWouldRollTheKeysBackIsRefused) {
  LabVault& o2 = lab.o2();
  const vsync::VaultEntry old_entry = EntryOf(*Ring(o2));
  ASSERT_TRUE(RotateMaster(o2).ok());
  const vsync::VaultEntry held = EntryOf(*Ring(o2));

  vsync::VaultEntry other = held;
  other.vault_id[0] ^= 1;
  vsync::VaultEntry keyless = held;
  keyless.master.reset();
  vsync::VaultEntry member = keyless;
  member.scopes.push_back({});
  vsync::VaultEntry rival = held;
  rival.master = Filled(0x77);
  struct Case {
    std::string name;
    const vsync::VaultEntry& entry;
    std::string want;  // "" for success
  } cases[] = {
      {"another vault", other, kEntryOtherVault},
      {"no key", keyless, kEntryNoKey},
      {"a member's entry to an owner", member, kEntryNoMaster},
      {"the master before the rotation", old_entry, kEntryOlder},
      {"another master at the same generation, which the membership does not name", rival,
       "generation " + std::to_string(held.keyring.key_gen) +
           ", the same as this device's, and not under the master the manifest names"},
      {"the master held", held, ""},
  };
  const std::string device = DeviceBytes(o2);
  for (const Case& c : cases) {
    base::Result<void> adopted = AdoptVaultEntry(*o2.vault, c.entry);
    EXPECT_EQ(adopted.ok() ? "" : adopted.error().Text(), c.want) << c.name;
    EXPECT_EQ(DeviceBytes(o2), device) << c.name << ": nothing written";
  }
  EXPECT_EQ(Ring(o2)->Master(), held.master);
}

// O2 still holds the master O1 rotated away from, as a device revoked while it was away would:
// the entry of O1's new master makes it a new device of the vault under that master, its store
// sealed again, the old bucket listed, the entry's scope keys merged over those it held.
TEST_F(EntryAdoption, AnEntryOfANewerMasterKeysTheDeviceAgain) {
  LabVault& o1 = lab.o1();
  LabVault& o2 = lab.o2();
  ASSERT_TRUE(o1.vault->edits().CreateNote("before.md", "written before\n").ok());
  ASSERT_TRUE(lab.Round(o1).ok());
  ASSERT_TRUE(lab.RoundsUntil(o2, [&] {
    auto text = o2.vault->notes().NoteText("before.md");
    return text.ok() && *text == "written before\n";
  }));
  // A scope O2 holds at generation 3 with keys 2 and 3; the entry carries 3 (another key) and 4.
  vsync::ScopeID scope{};
  scope.fill(0x5c);
  const vsync::DeviceFile device = *reconcile::ReadDeviceFile(Hidden(o2));
  ASSERT_TRUE(membership::SharedScopeKeysFile(Hidden(o2))
                  ->Update(device,
                           [&](membership::HeldKeys& keys) -> base::Result<bool> {
                             vsync::ScopeKeys& k = keys[scope];
                             k.gen = 3;
                             k.vault = o2.vault->VaultId();
                             k.keys = {{2, Filled(2)}, {3, Filled(3)}};
                             return true;
                           })
                  .ok());
  ASSERT_TRUE(RotateMaster(o1).ok());
  vsync::VaultEntry entry = EntryOf(*Ring(o1));
  vsync::ScopeKeysWire carried;
  carried.scope = scope;
  carried.gen = 4;
  carried.vault = o2.vault->VaultId();
  carried.keys = {{3, Filled(33)}, {4, Filled(4)}};
  entry.scopes = {carried};
  const size_t listed = syncround::VaultRound::Of(*o2.vault)->orphans().list().All().size();
  const vsync::DeviceID old_id = o2.vault->DeviceId();

  ASSERT_TRUE(AdoptVaultEntry(*o2.vault, entry).ok());
  EXPECT_EQ(Ring(o2)->Master(), Ring(o1)->Master());
  const vsync::DeviceFile now = *reconcile::ReadDeviceFile(Hidden(o2));
  EXPECT_NE(now.device_id, old_id) << "a new device of the vault";
  EXPECT_GT(syncround::VaultRound::Of(*o2.vault)->orphans().list().All().size(), listed);
  auto text = o2.vault->notes().NoteText("before.md");
  EXPECT_EQ(text.ok() ? *text : text.error().Text(), "written before\n");
  const membership::HeldKeys held = membership::LoadScopeKeys(Hidden(o2), now);
  ASSERT_TRUE(held.contains(scope)) << "the held keys open for the new device keys";
  EXPECT_EQ(held.at(scope).gen, 4);
  EXPECT_EQ(held.at(scope).keys,
            (std::map<uint16_t, base::Key32>{{2, Filled(2)}, {3, Filled(33)}, {4, Filled(4)}}));
  EXPECT_TRUE(AdoptVaultEntry(*o2.vault, entry).ok());
  EXPECT_EQ(reconcile::ReadDeviceFile(Hidden(o2))->device_id, now.device_id)
      << "the same entry again changes nothing";
}

// A pairing made before the vault's first round bound its buckets handed O2 an unbound entry;
// the set's later entry of the same master binds them in O2's copy at once, so that without the
// home document it names the bucket admin the others use; an unbound entry never undoes it.
TEST_F(EntryAdoption, ALaterEntryOfTheHeldMasterBindsTheBuckets) {
  LabVault& o2 = lab.o2();
  ASSERT_FALSE(Ring(o2)->BucketAdminFrom().bound) << "the lab's copies start unbound";
  const vsync::VaultEntry unbound = EntryOf(*Ring(o2));
  vsync::VaultEntry bound = unbound;
  bound.keyring.buckets_bound = true;
  bound.keyring.bucket_admin_from = unbound.keyring.key_gen;
  const vsync::DeviceID device = o2.vault->DeviceId();
  const vsync::AdminKeyPair admin = vsync::AdminKeyFrom(*Ring(o2)->Master());
  const std::vector<uint8_t> admin_pub(admin.pub.begin(), admin.pub.end());
  auto named = [&] {
    const vsync::KeyringPtr ring = Ring(o2);
    return reconcile::BucketAdminAt(ring.get(), nullptr, ring->HomeKey().gen, ring->HomeScope());
  };
  auto file_bound = [&] {
    auto bytes = base::ReadFile(Hidden(o2) + "/keyring.json");
    auto file =
        bytes.ok() ? vsync::ParseKeyring(*bytes) : base::Result<vsync::KeyringFile>(bytes.error());
    return file.ok() && file->buckets_bound && file->bucket_admin_from == unbound.keyring.key_gen;
  };
  EXPECT_NE(named(), admin_pub);

  ASSERT_TRUE(AdoptVaultEntry(*o2.vault, bound).ok());
  EXPECT_EQ(named(), admin_pub) << "the binding is in force at once";
  EXPECT_TRUE(file_bound());
  EXPECT_EQ(o2.vault->DeviceId(), device) << "the same device: nothing else changed";

  ASSERT_TRUE(AdoptVaultEntry(*o2.vault, unbound).ok());
  EXPECT_TRUE(Ring(o2)->BucketAdminFrom().bound);
  EXPECT_TRUE(file_bound()) << "an unbound entry leaves the binding";
}

}  // namespace
}  // namespace tavry::keygen
