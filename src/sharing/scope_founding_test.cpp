/*
 * Founds scopes on real test vaults and compares the keys file, the keyring and the membership
 * documents with values worked out separately in the tests. The cases cover a complete founding
 * under the home, a second vault folder deriving the keys by itself, two threads founding at once,
 * and the refusals. Several tests close and reopen a vault, or swap its files while it is closed,
 * to tell what was stored from what was only in memory.
 */
#include "sharing/scope_founding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/vaultdir/key_files.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

using membership::HexScope;

std::vector<uint8_t> Bytes(base::ByteSpan b) { return {b.begin(), b.end()}; }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed read is
// reported here and gives null, so callers assert on the pointer before dereferencing it.
std::shared_ptr<const crdt::Doc> ManifestOf(SharingDevice& d, const vsync::ScopeID& scope) {
  auto doc = d.vault->records().PeekScopeManifest(scope);
  EXPECT_TRUE(doc.ok()) << doc.error().Text();
  return doc.ok() ? *doc : nullptr;
}

TEST(ScopeFounding, FoundsUnderTheHomeWithItsGenesis) {
  SharingDevice d;
  const vsync::VaultID home = d.vault->VaultId();
  // Read before the founding, as the parent generation that every record below must name.
  const uint16_t home_gen = *d.Ring()->ScopeGenNow(home);
  auto founded = ScopeFounding(*d.vault).CreateScope("Trip to Oslo");
  ASSERT_TRUE(founded.ok()) << founded.error().Text();
  const vsync::ScopeID scope = *founded;
  const std::string hex = HexScope(scope);

  // The key: generation 0 only, derived from the home key, kept in the file and the ring.
  const base::Key32 parent_key = *d.Ring()->ScopeKeyAt(home_gen, home);
  // Repeats the derivation from its inputs: the label, generation 0, the parent's key and the new
  // id. Changing any of them in the founding code would stop other devices from finding the key,
  // and fails here.
  const base::Key32 expected = vsync::ScopeDerive("tavry", 0, parent_key, scope);
  membership::HeldKeys held = d.registry->KeysFile().Load(d.registry->Device());
  ASSERT_EQ(held.count(scope), 1u);
  EXPECT_EQ(held[scope].gen, 0);
  ASSERT_EQ(held[scope].keys.size(), 1u);
  EXPECT_TRUE(held[scope].keys.at(0) == expected);
  EXPECT_EQ(held[scope].vault, home);
  // The file and the ring are checked separately because KeepKey fills them through two different
  // callbacks.
  std::optional<base::Key32> in_ring = d.Ring()->ScopeKeyAt(0, scope);
  ASSERT_TRUE(in_ring.has_value());
  EXPECT_TRUE(*in_ring == expected);

  // Its own membership document: header, owner, founding device with a box that verifies.
  std::shared_ptr<const crdt::Doc> doc = ManifestOf(d, scope);
  ASSERT_NE(doc, nullptr);
  const vident::User user = d.self->IdentityIn(scope);
  EXPECT_EQ(notedoc::Founder(*doc), Bytes(user.sign_pub));
  EXPECT_EQ(notedoc::ScopeIDHex(*doc), hex);
  EXPECT_EQ(notedoc::ScopeVault(*doc), Bytes(home));
  EXPECT_EQ(notedoc::ScopeName(*doc), "Trip to Oslo");
  EXPECT_EQ(notedoc::ScopeParent(*doc), HexScope(home));
  // Reads as: generation 0 of this scope was derived from the home key at `home_gen`.
  EXPECT_EQ(notedoc::ScopeDerivedUnder(*doc), (notedoc::DerivedUnder{{0, home_gen}}));
  EXPECT_EQ(notedoc::ParentBox(*doc).at(home_gen), Bytes(vsync::ScopeBox(parent_key).pub));
  EXPECT_EQ(notedoc::BucketAdmins(*doc, hex).size(), 1u);  // this device holds the master key

  const notedoc::MemberMap members = notedoc::Members(*doc);
  ASSERT_EQ(members.size(), 1u);
  const notedoc::Member& owner = members.at(user.id.Hex());
  EXPECT_EQ(owner.role, "owner");
  // Signer and subject are the same person here: the owner's certificate verifies under the
  // founder's own key.
  EXPECT_TRUE(notedoc::VerifyMemberCert(user.sign_pub, hex, owner.cert, owner));

  const notedoc::DeviceMap devices = notedoc::Devices(*doc);
  ASSERT_EQ(devices.size(), 1u);
  const std::string device_hex = base::Hex(d.self->DeviceIDIn(scope, d.vault->DeviceId()));
  const notedoc::Device& device = devices.at(device_hex);
  EXPECT_EQ(device.platform, "linux");
  EXPECT_EQ(device.sign_pub, Bytes(d.self->DeviceKeyIn(scope, d.vault->DeviceId()).pub));
  EXPECT_TRUE(notedoc::VerifiedDeviceBox(members, hex, device).has_value());
  // The record holds the box key as a byte string while the verifier takes a fixed array of 32
  // bytes. The certificate verifies only with the same box key, time and device id that founding
  // signed.
  std::array<uint8_t, 32> box{};
  std::copy(device.box_pub.begin(), device.box_pub.end(), box.begin());
  EXPECT_TRUE(vident::VerifyDeviceCert(user.sign_pub, device.sign_pub, device.cert_at,
                                       d.self->DeviceIDIn(scope, d.vault->DeviceId()), box,
                                       device.cert));

  // The parent records the child with its founder, and the founder is pinned here.
  std::shared_ptr<const crdt::Doc> parent = ManifestOf(d, home);
  ASSERT_NE(parent, nullptr);
  // The same pair as in the child's own document, so both ends name the same home key.
  EXPECT_EQ(notedoc::ScopeChildren(*parent).at(hex), (notedoc::DerivedUnder{{0, home_gen}}));
  EXPECT_EQ(notedoc::ChildFounder(*parent, hex).first, Bytes(user.sign_pub));
  EXPECT_EQ(membership::HomeRights::Of(*d.vault)->Pins().Pinned(scope), Bytes(user.sign_pub));
  EXPECT_EQ(d.registry->ScopeMemberID(scope), user.id.Hex());
}

// Any device holding the parent key at the recorded generation derives the same key: a copy of
// the vault folder that never saw the keys file finds it from the membership documents alone.
TEST(ScopeFounding, AnotherHolderOfTheParentDerivesTheSameKey) {
  // Two levels deep, so the second device has to derive the outer key before it can derive the
  // inner one.
  SharingDevice d;
  auto outer = ScopeFounding(*d.vault).CreateScope("Outer");
  ASSERT_TRUE(outer.ok()) << outer.error().Text();
  auto inner = ScopeFounding(*d.vault).CreateScopeUnder("Inner", *outer);
  ASSERT_TRUE(inner.ok()) << inner.error().Text();
  // Generation 0 is the current one, as the outer scope has just been founded; it is therefore
  // also the generation the inner key was derived under.
  const base::Key32 outer_key = *d.Ring()->ScopeKeyAt(0, *outer);
  const base::Key32 inner_key = *d.Ring()->ScopeKeyAt(0, *inner);
  EXPECT_TRUE(inner_key == vsync::ScopeDerive("tavry", 0, outer_key, *inner));
  std::shared_ptr<const crdt::Doc> founded = ManifestOf(d, *inner);
  ASSERT_NE(founded, nullptr);
  // Heads and members are taken while the vault is open, as the reference for what the second
  // device reads.
  const std::vector<crdt::ChangeHash> founded_heads = founded->Heads();
  const notedoc::MemberMap founded_members = notedoc::Members(*founded);
  // Closed before the copy, so that no open vault is writing to the folder meanwhile.
  d.Close();

  SharingDevice other(/*with_person=*/true);
  other.Close();
  // The second device's own folder is replaced entirely, so what it opens is the first vault's
  // content.
  std::filesystem::remove_all(other.vault_dir.root());
  std::filesystem::copy(d.vault_dir.root(), other.vault_dir.root(),
                        std::filesystem::copy_options::recursive);
  // With the keys file gone, the scope keys found after Open cannot have been loaded from it; they
  // have to be derived.
  std::filesystem::remove(other.vault_dir.root() + "/.tavry/" + membership::kScopeKeysName);
  other.Open();
  std::optional<base::Key32> derived = other.Ring()->ScopeKeyAt(0, *outer);
  ASSERT_TRUE(derived.has_value());
  EXPECT_TRUE(*derived == outer_key);
  std::optional<base::Key32> derived_inner = other.Ring()->ScopeKeyAt(0, *inner);
  ASSERT_TRUE(derived_inner.has_value());
  EXPECT_TRUE(*derived_inner == inner_key);

  // The inner scope's document, first read before its key was derived, is read whole after: no
  // record of it was set aside.
  EXPECT_FALSE(std::filesystem::exists(other.vault_dir.root() + "/.tavry/salvage"));
  std::shared_ptr<const crdt::Doc> read = ManifestOf(other, *inner);
  ASSERT_NE(read, nullptr);
  // Holding every founding head shows that no branch of the document's history was lost on the
  // way.
  for (const crdt::ChangeHash& h : founded_heads) EXPECT_TRUE(read->HasChangeHash(h));
  EXPECT_EQ(notedoc::ScopeName(*read), "Inner");
  // Equal size here and containment of each id below together show that the member ids are the
  // same set.
  EXPECT_EQ(notedoc::Members(*read).size(), founded_members.size());
  for (const auto& [id, member] : founded_members) {
    EXPECT_TRUE(notedoc::Members(*read).contains(id)) << id;
  }
}

TEST(ScopeFounding, TwoThreadsFoundingScopesAtOnceKeepBothKeys) {
  SharingDevice d;
  constexpr int kRounds = 4;
  // One slot for each founding, 8 in all. Thread 0 writes slots 0 to 3 and thread 1 slots 4 to 7,
  // so the threads never share a slot and the vector needs no lock.
  std::vector<vsync::ScopeID> founded(2 * kRounds);
  {
    // The enclosing block matters: leaving it destroys the jthreads, which joins them, so both
    // have finished before the keys are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          auto s = ScopeFounding(*d.vault).CreateScope("scope " + std::to_string(t));
          // A failed ASSERT returns from this lambda only; it ends this thread's rounds, not the
          // test.
          ASSERT_TRUE(s.ok()) << s.error().Text();
          founded[t * kRounds + i] = *s;
        }
      });
    }
  }
  // A key overwritten by the other thread's update would show as an id missing from the file, and
  // one lost at install as an id missing from the ring.
  const membership::HeldKeys held = d.registry->KeysFile().Load(d.registry->Device());
  for (const vsync::ScopeID& s : founded) {
    EXPECT_EQ(held.count(s), 1u) << HexScope(s);
    EXPECT_TRUE(d.Ring()->ScopeKeyAt(0, s).has_value()) << HexScope(s);
  }
  // Reopening takes away the live installs, so every key must now come from what the vault has
  // stored.
  d.Reopen();
  for (const vsync::ScopeID& s : founded) EXPECT_TRUE(d.Ring()->ScopeKeyAt(0, s).has_value());
}

TEST(ScopeFounding, Refusals) {
  SharingDevice d;
  // A held scope whose current generation this device has no key for and cannot derive.
  vsync::ScopeID underivable{};
  underivable[0] = 0x5a;
  ASSERT_TRUE(d.registry->KeysFile()
                  .Update(d.registry->Device(),
                          [&](membership::HeldKeys& keys) -> base::Result<bool> {
                            vsync::ScopeKeys k;
                            // Current generation 1, but a key for generation 0 only and no `under`
                            // entry to derive from. The founding code therefore gets a generation
                            // and then no key, which leads to the "at generation 1" error.
                            k.gen = 1;
                            k.keys.emplace(0, base::Key32());
                            k.vault = d.vault->VaultId();
                            keys[underivable] = k;
                            return true;
                          })
                  .ok());
  // The update above passes no install callback, unlike the one in KeepKey, so the registry is
  // refreshed before the cases run.
  d.registry->RefreshScopes();
  // Never added to the keys file, so the ring has no generation for it and the refusal comes one
  // check earlier than for the underivable parent.
  vsync::ScopeID unknown{};
  unknown[0] = 0xab;

  // The missing identity is noticed before the parent is looked at, so the vault's own id will do
  // as the parent.
  SharingDevice unsigned_device(/*with_person=*/false);
  struct Case {
    const char* name;
    SharingDevice* device;
    vsync::ScopeID parent;
    std::string error;
  };
  const Case cases[] = {
      {"no identity", &unsigned_device, unsigned_device.vault->VaultId(),
       "this device's key file could not be read, so it has no signing key"},
      {"no key for the parent", &d, unknown,
       "this device holds no key for scope " + HexScope(unknown) +
           ", so it cannot create one beneath it"},
      {"underivable parent", &d, underivable,
       "this device cannot compute scope " + HexScope(underivable) + " at generation 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each refusal must happen before KeepKey runs; an unchanged number of entries afterwards
    // shows that no key was stored.
    const membership::HeldKeys before =
        c.device->registry->KeysFile().Load(c.device->registry->Device());
    auto founded = ScopeFounding(*c.device->vault).CreateScopeUnder("x", c.parent);
    ASSERT_FALSE(founded.ok());
    EXPECT_EQ(founded.error().Text(), c.error);
    EXPECT_EQ(c.device->registry->KeysFile().Load(c.device->registry->Device()).size(),
              before.size());
  }
}

// A member's replica holds no vault master key, so it may not found an owners-only scope, and
// what it founds carries no bucket-admin key.
TEST(ScopeFounding, OwnersOnlyScopeNeedsAnOwnersDevice) {
  SharingDevice d;
  const std::string hidden = d.vault_dir.root() + "/.tavry";
  // Read before the folder is emptied, since the protection settings are carried over to the
  // replacement device file.
  vsync::DeviceFile device = *reconcile::ReadDeviceFile(hidden);
  d.Close();
  vsync::VaultID vault{};
  base::RandomBytes(vault);
  vsync::MadeRing member = *vsync::MemberReplica(vault);
  member.device.protection = device.protection;
  // Removes the old keyring and device file along with any stored scope keys, so nothing left
  // behind can supply the master key. Only the version file stays.
  for (const auto& entry : std::filesystem::directory_iterator(hidden)) {
    if (entry.path().filename() != "version.json") std::filesystem::remove_all(entry.path());
  }
  // The keyring and the device file come from the same made replica and have to be replaced
  // together.
  ASSERT_TRUE(
      atomicfile::WriteFile(hidden + "/keyring.json", vsync::MarshalKeyring(member.file), 0600)
          .ok());
  ASSERT_TRUE(
      atomicfile::WriteFile(hidden + "/device.json", *vsync::MarshalDevice(member.device), 0600)
          .ok());
  d.Open();
  // Guards the setup: with a master key on the device, the refusal below would not be put to the
  // test.
  ASSERT_FALSE(d.Ring()->HasMaster());
  // Without the master key the ring has no generation for the master scope, which leads to the
  // owners-only message and not the general one about a missing key.
  auto founded = ScopeFounding(*d.vault).CreateScopeUnder("owners", vsync::kMasterScope);
  ASSERT_FALSE(founded.ok());
  EXPECT_EQ(
      founded.error().Text(),
      "a folder only the owners may read can be made on an owner's device, which this is not");

  // Handed the home key, as a member's device is, it founds beneath the home.
  ASSERT_TRUE(d.registry->KeysFile()
                  .Update(d.registry->Device(),
                          [&](membership::HeldKeys& keys) -> base::Result<bool> {
                            // Stored under the vault id, because that is the parent CreateScope
                            // asks the ring for.
                            vsync::ScopeKeys home;
                            home.keys.emplace(0, base::Key32());
                            home.vault = vault;
                            keys[vault] = home;
                            return true;
                          })
                  .ok());
  // Reopened so that the ring is built with the home key just stored.
  d.Reopen();
  auto shared = ScopeFounding(*d.vault).CreateScope("shared");
  ASSERT_TRUE(shared.ok()) << shared.error().Text();
  std::shared_ptr<const crdt::Doc> doc = ManifestOf(d, *shared);
  ASSERT_NE(doc, nullptr);
  // No admin key, so WriteGenesis skipped that step; the owner record checked next shows that the
  // later steps still ran.
  EXPECT_TRUE(notedoc::BucketAdmins(*doc, HexScope(*shared)).empty());
  EXPECT_EQ(notedoc::Members(*doc).size(), 1u);
}

}  // namespace
}  // namespace tavry::sharing
