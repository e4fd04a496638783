// Vault folders made and keyed again from a person-set entry, on real folders.
#include "identity/vault_replica.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "identity/entry_keys.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/founder_pins.h"
#include "reconcile/coordinator/vault_name.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::identity {
namespace {

using vsync::testing::Key;
using vsync::testing::Seq;

// The two founders differ so that a pin stored under the wrong subject shows up in the checks.
const gob::Bytes kHomeFounder(32, 7);
const gob::Bytes kScopeFounder(32, 8);
const vsync::ScopeID kShared = Seq<16>(5);

// Every wire made here has the same scope, vault and founder, so two of them differ only in
// generation and keys.
vsync::ScopeKeysWire SharedScope(uint16_t gen, std::map<uint16_t, base::Key32> keys) {
  vsync::ScopeKeysWire w;
  w.scope = kShared;
  w.gen = gen;
  w.keys = std::move(keys);
  w.vault = vsync::testing::kVault;
  w.founder = kScopeFounder;
  return w;
}

// An owner's entry of kVault: its master, one shared scope and the founders.
vsync::VaultEntry OwnerEntry() {
  vsync::VaultEntry e;
  e.vault_id = vsync::testing::kVault;
  e.name = "Plans";
  e.keyring = vsync::testing::OwnerRing().file;
  // With the device list emptied, a device in the written keyring can only come from making the
  // replica, not from this fixture.
  e.keyring.devices.clear();
  e.master = Key(0);
  e.scopes = {SharedScope(2, {{1, Key(40)}, {2, Key(41)}})};
  e.founder = kHomeFounder;
  return e;
}

// An unreadable file reads as "", so a file that went missing fails a comparison with its saved
// content.
std::string Read(const std::string& path) {
  auto bytes = base::ReadFile(path);
  return bytes.ok() ? *bytes : "";
}

// Follows the steps of a real open: device file, then keyring, then both together. It returns null
// after recording the failure, so callers assert on the result before using it.
vsync::KeyringPtr OpenFolder(const reconcile::TestDir& dir) {
  auto device = reconcile::ReadDeviceFile(dir.hidden());
  EXPECT_TRUE(device.ok()) << device.error().Text();
  if (!device.ok()) return nullptr;
  auto file = vsync::ParseKeyring(Read(dir.hidden() + "/keyring.json"));
  EXPECT_TRUE(file.ok());
  auto ring = vsync::Open(*file, *device);
  EXPECT_TRUE(ring.ok()) << ring.error().Text();
  return ring.ok() ? *ring : nullptr;
}

// Two elements name the same scope, generation 1 and then 3, and a single held entry must remain,
// equal to the later one.
TEST(EntryKeys, TheWireFormCarriesEveryFieldButTheFounder) {
  vsync::ScopeKeysWire full = SharedScope(3, {{3, Key(1)}});
  full.realm_claim = {1, 2};
  full.bucket_admin = gob::Bytes(32, 9);
  full.bucket_admin_from = 2;
  const membership::HeldKeys held = ScopesFromWire({SharedScope(1, {{1, Key(9)}}), full});
  ASSERT_EQ(held.size(), 1u) << "a later element for the same scope replaces the earlier";
  std::vector<vsync::ScopeKeysWire> back = ScopesToWire(held);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0].founder.empty());
  // The founder is put back by hand so that one comparison can cover the other fields.
  back[0].founder = full.founder;
  EXPECT_EQ(back[0], full);
  EXPECT_TRUE(ScopesFromWire({}).empty());
}

// Opens the folder with the keys just written, then looks up the scope key of generation 2,
// Key(41), and both pins. The vault's founder is pinned under the vault id and the scope's under
// the scope id.
TEST(VaultReplica, MaterializeMakesAnOwnersReplicaWithTheEntrysScopesAndFounders) {
  reconcile::TestDir dir;
  const vsync::VaultEntry entry = OwnerEntry();
  ASSERT_TRUE(Materialize(dir.root(), entry).ok());
  vsync::KeyringPtr ring = OpenFolder(dir);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->Master(), entry.master) << "an owner's replica though scopes came too";
  EXPECT_EQ(reconcile::FolderVaultID(dir.root()), entry.vault_id);
  const membership::HeldKeys held =
      membership::LoadScopeKeys(dir.hidden(), *reconcile::ReadDeviceFile(dir.hidden()));
  ASSERT_TRUE(held.contains(kShared));
  EXPECT_EQ(held.at(kShared).keys.at(2), Key(41));
  reconcile::StateSeal seal(dir.hidden());
  membership::FounderPins pins(dir.hidden(), seal, entry.vault_id);
  EXPECT_EQ(pins.Pinned(entry.vault_id), kHomeFounder);
  EXPECT_EQ(pins.Pinned(kShared), kScopeFounder);

  // Never over a vault.
  const std::string keyring = Read(dir.hidden() + "/keyring.json");
  auto again = Materialize(dir.root(), entry);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(), dir.root() + " already holds a vault");
  EXPECT_EQ(Read(dir.hidden() + "/keyring.json"), keyring);
}

// Strips the entry in two steps. Without the master the scopes still give a member's ring; without
// the scopes too, no key is left and ReplicaKeys fails before a file is written.
TEST(VaultReplica, AMembersEntryAndAnEntryWithoutKeys) {
  reconcile::TestDir member;
  vsync::VaultEntry entry = OwnerEntry();
  entry.master.reset();
  ASSERT_TRUE(Materialize(member.root(), entry).ok());
  vsync::KeyringPtr ring = OpenFolder(member);
  ASSERT_TRUE(ring);
  EXPECT_FALSE(ring->HasMaster());

  entry.scopes.clear();
  reconcile::TestDir none;
  auto made = Materialize(none.root() + "/new", entry);
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(made.error() == ErrEntryHoldsNoKey);
  EXPECT_EQ(*base::ReadDirNames(none.root() + "/new/.tavry"), std::vector<std::string>{})
      << "only the hidden directory was made";
}

// Runs the three refusals in the order ReattachVault checks them, and only then two reattaches
// that succeed.
TEST(VaultReplica, ReattachSetsTheOldKeysAsideAndKeepsTheStore) {
  reconcile::TestDir dir;
  const vsync::VaultEntry entry = OwnerEntry();
  ASSERT_TRUE(Materialize(dir.root(), entry).ok());
  const std::string old_device = Read(dir.hidden() + "/device.json");

  // Without a store nothing moves.
  auto no_store = ReattachVault(dir.root(), entry);
  ASSERT_FALSE(no_store.ok());
  EXPECT_TRUE(no_store.error().Text().starts_with(dir.root() + " holds no vault store: "));
  // Materialize makes no store, so the test creates one by hand to get past the first check.
  ASSERT_TRUE(base::MakeDirs(dir.hidden() + "/sync/docs", 0755).ok());
  ASSERT_TRUE(base::MakeDirs(dir.hidden() + "/trash", 0755).ok());
  vsync::VaultEntry other = entry;
  other.vault_id = Seq<16>(1);
  auto wrong = ReattachVault(dir.root(), other);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().Text(), dir.root() + " is not that vault's folder");
  vsync::VaultEntry keyless = entry;
  keyless.master.reset();
  keyless.scopes.clear();
  EXPECT_FALSE(ReattachVault(dir.root(), keyless).ok());
  // After a missing store, a wrong vault id and an entry without keys, the device file still has
  // its first bytes.
  EXPECT_EQ(Read(dir.hidden() + "/device.json"), old_device);

  ASSERT_TRUE(ReattachVault(dir.root(), entry).ok());
  ASSERT_TRUE(ReattachVault(dir.root(), entry).ok()) << "twice, as fast as a person can";
  std::vector<std::string> aside;
  const std::vector<std::string> names = base::ReadDirNames(dir.hidden()).value();
  for (const std::string& name : names) {
    if (name.starts_with("recovered-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 2u) << "the second reattach leaves the first's folder in place";
  // Sorting puts the first reattach's folder first: within one second its bare name is a prefix of
  // the "-2" name, and otherwise its time is earlier. That folder must hold the original device
  // file, as the second one holds the device made in between.
  std::sort(aside.begin(), aside.end());
  EXPECT_EQ(Read(dir.hidden() + "/" + aside[0] + "/device.json"), old_device);
  for (const char* kept : {"sync/docs", "trash", "version.json"}) {
    EXPECT_TRUE(base::Lstat(dir.hidden() + "/" + kept).ok()) << kept;
  }
  vsync::KeyringPtr ring = OpenFolder(dir);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->Master(), entry.master);
  EXPECT_NE(Read(dir.hidden() + "/device.json"), old_device);
  EXPECT_TRUE(membership::LoadScopeKeys(dir.hidden(), *reconcile::ReadDeviceFile(dir.hidden()))
                  .contains(kShared));
}

}  // namespace
}  // namespace tavry::identity
