// Attacks on the rights lab's vault: in each row the forger's device (or a member acting for
// herself) writes into the home membership document, the courier carries it to every device, and
// every honest device must still answer everybody's rights as the certified members gave them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/clock.h"
#include "base/fs.h"
#include "membership/confirm_member.h"
#include "membership/manifest_read.h"
#include "membership/manifest_records.h"
#include "membership/rights/bindings.h"
#include "membership/vault/vault_authority.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::membership {
namespace {

using Who = std::string (*)(const VaultLab&);
std::string Owner(const VaultLab& l) { return l.o1.Id(); }
std::string Admin(const VaultLab& l) { return l.a1.Id(); }
std::string Reader(const VaultLab& l) { return l.r1.Id(); }
std::string Forger(const VaultLab& l) { return l.m1.Id(); }
std::string Outsider(const VaultLab& l) { return l.OutsiderID(); }

struct Expect {
  Who who;
  const char* path;
  const char* role;  // as every honest device reads it there
};

struct Attack {
  const char* name;
  std::function<void(VaultLab&)> attack;
  std::vector<Expect> expect;
  // Every device judges arriving changes as the program does (the change authority attached):
  // what it refuses never reaches the honest devices' documents.
  bool judged = false;
};

void PrintTo(const Attack& a, std::ostream* os) { *os << a.name; }

std::string HomeHeads(LabVault& device) {
  return HeadsKey(**device.vault->records().PeekManifest());
}

class VaultAdversary : public testing::TestWithParam<Attack> {};

TEST_P(VaultAdversary, HonestDevicesAnswerAsTheCertifiedMembersGave) {
  bool judged = false;
  VaultLab lab([&judged](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
    if (judged) VaultAuthority::AttachTo(vault, seams, *HomeRights::Of(vault));
  });
  if (GetParam().judged) {
    judged = true;
    for (auto& device : lab.devices) device->Reopen();
  }
  lab.Folder("A");
  lab.Folder("A/B");
  GetParam().attack(lab);
  // Every device holds what the attack wrote, unless it was judged and refused.
  const std::string heads = HomeHeads(lab.m1);
  for (LabVault* device : lab.Honest()) {
    if (!GetParam().judged) {
      EXPECT_EQ(HomeHeads(*device), heads) << device->name;
    }
    for (const Expect& e : GetParam().expect) {
      EXPECT_EQ(RoleOf(*device, e.who(lab), e.path), e.role) << device->name << " at " << e.path;
    }
  }
}

// The forger's own member record with its role rewritten, certificate untouched.
void RewriteOwnRole(crdt::Doc& doc, const std::string& id) {
  notedoc::Member m = notedoc::Members(doc).at(id);
  m.role = "owner";
  ASSERT_TRUE(notedoc::PutMember(doc, m).value());
}

// A record for the outsider as a device holding the vault key writes its own: an owner,
// provisional, certified by nobody.
void PutProvisionalOutsider(VaultLab& l, crdt::Doc& doc) {
  const vident::User u = vident::DeriveUser(l.outsider, l.o1.vault->VaultId(), 0);
  notedoc::Member m{};
  m.id = u.id.Hex();
  m.sign_pub.assign(u.sign_pub.begin(), u.sign_pub.end());
  m.role = "owner";
  m.added_at = l.Tick();
  m.provisional = true;
  ASSERT_TRUE(notedoc::PutMember(doc, m).value());
}

// The forger records the outsider as a provisional owner and `by` tries to vouch for it: refused,
// as neither a writer nor an admin may admit an owner.
void ConfirmOutsiderFrom(VaultLab& l, LabVault& by) {
  ForgeOn(l.m1, [&](crdt::Doc& d) { PutProvisionalOutsider(l, d); });
  l.Spread(l.m1);
  EXPECT_EQ(by.rights->ConfirmMember(l.OutsiderID()).error().Text(), kAdmitRefused);
  l.Spread(by);
}

// The forger's change carried to every honest device, each of which refuses it.
void RefusedEverywhere(VaultLab& l) {
  for (LabVault* device : l.Honest()) {
    EXPECT_EQ(l.courier.Carry(l.m1, *device), 1) << device->name;
  }
}

// The owner's signed group "Team" holding the reader, kept out of A/B; written by the owner and
// spread.
void TeamKeptOutOfB(VaultLab& l) {
  const std::string vault = base::Hex(l.o1.vault->VaultId());
  const auto& key = l.o1.identity->user.sign_priv;
  rights::Group g{
      .id = "team", .name = "Team", .by = l.o1.Id(), .at = l.Tick(), .sig = {}, .removed = {}};
  g.sig = rights::SignBinding(key.span(), rights::GroupBinding(vault, g));
  rights::GroupMember gm{.group = "team",
                         .person = l.r1.Id(),
                         .by = l.o1.Id(),
                         .at = l.Tick(),
                         .sig = {},
                         .removed = {}};
  gm.sig = rights::SignBinding(key.span(), rights::GroupMemberBinding(vault, gm));
  rights::FolderRule r = l.SignedRule(l.o1, "A/B", "team", false, "");
  r.sig = rights::SignBinding(key.span(),
                              rights::FolderRuleBinding(rights::kFolderGroupRuleLabel, vault, r));
  EXPECT_TRUE(l.o1.rights
                  ->EditManifest([&](rights::Membership& m) -> base::Result<bool> {
                    m.groups.push_back(g);
                    m.group_members.push_back(gm);
                    m.group_rules[r.folder].push_back(r);
                    return true;
                  })
                  .value());
  l.Spread(l.o1);
}

const std::vector<Expect> kUntouched = {
    {Owner, "A", "owner"}, {Admin, "A", "admin"}, {Reader, "A", "reader"}, {Forger, "A", "writer"}};

std::vector<Expect> With(std::vector<Expect> rows, std::vector<Expect> more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

const Attack kAttacks[] = {
    {"ReaderAllowsHerself", [](VaultLab& l) { l.SetRule(l.r1, "A", l.r1.Id(), true, "owner"); },
     kUntouched},
    {"RoleRewritten",
     [](VaultLab& l) {
       ForgeOn(l.m1, [&](crdt::Doc& d) { RewriteOwnRole(d, l.m1.Id()); });
       l.Spread(l.m1);
     },
     {{Owner, "A", "owner"}, {Admin, "A", "admin"}, {Forger, "", ""}, {Forger, "A", ""}}},
    {"RoleRewrittenForcedIn",
     [](VaultLab& l) {
       ForgeOn(l.m1, [&](crdt::Doc& d) { RewriteOwnRole(d, l.m1.Id()); });
       for (LabVault* d : l.Honest()) l.courier.Force(l.m1, *d);
     },
     {{Owner, "A", "owner"}, {Admin, "A", "admin"}, {Forger, "A", ""}}},
    {"RuleInTheOwnersName",
     [](VaultLab& l) {
       rights::FolderRule r = l.SignedRule(l.m1, "A", l.a1.Id(), false, "");
       r.set_by = l.o1.Id();  // signed by the forger all the same
       ForgeOn(l.m1, [&](crdt::Doc& d) {
         ASSERT_TRUE(PutFolderRuleIn(d, rights::kRulesMap, r).value());
       });
       l.Spread(l.m1);
     },
     kUntouched},
    // A rule the forger signs herself, written over the owner's rule for the same folder and
    // member: the owner's rule stays, and she keeps reading A only.
    {"RuleOverwrittenInPlace",
     [](VaultLab& l) {
       l.SetRule(l.o1, "A", l.m1.Id(), true, "reader");
       const rights::FolderRule mine = l.SignedRule(l.m1, "A", l.m1.Id(), true, "writer");
       ForgeOn(l.m1, [&](crdt::Doc& d) {
         ASSERT_TRUE(PutFolderRuleIn(d, rights::kRulesMap, mine).value());
       });
       RefusedEverywhere(l);
     },
     {{Owner, "A", "owner"}, {Admin, "A", "admin"}, {Forger, "A", "reader"}},
     true},
    // The reader's membership of the owner's group, overwritten by one the forger signs: the
    // group still keeps the reader out of A/B.
    {"GroupMembershipOverwrittenInPlace",
     [](VaultLab& l) {
       TeamKeptOutOfB(l);
       const std::string vault = base::Hex(l.o1.vault->VaultId());
       rights::GroupMember gm{.group = "team",
                              .person = l.r1.Id(),
                              .by = l.m1.Id(),
                              .at = l.Tick(),
                              .sig = {},
                              .removed = {}};
       gm.sig = rights::SignBinding(l.m1.identity->user.sign_priv.span(),
                                    rights::GroupMemberBinding(vault, gm));
       ForgeOn(l.m1, [&](crdt::Doc& d) { ASSERT_TRUE(PutGroupMember(d, gm).value()); });
       RefusedEverywhere(l);
     },
     With(kUntouched, {{Reader, "A/B", ""}}), true},
    {"UnsignedRetirement",
     [](VaultLab& l) {
       l.SetRule(l.o1, "A/B", l.r1.Id(), false, "");
       int retired = 0;
       ForgeOn(l.m1, [&](crdt::Doc& d) {
         for (const auto& [folder, rules] : FolderRulesIn(d, rights::kRulesMap)) {
           for (const rights::FolderRule& r : rules) {
             const rights::Retirement bare{l.Tick(), "", {}};
             retired += RetireFolderRuleIn(d, rights::kRulesMap, r, bare).value();
           }
         }
       });
       EXPECT_EQ(retired, 1);
       l.Spread(l.m1);
     },
     With(kUntouched, {{Reader, "A/B", ""}, {Forger, "A/B", "writer"}})},
    {"ProvisionalOwner",
     [](VaultLab& l) {
       ForgeOn(l.m1, [&](crdt::Doc& d) { PutProvisionalOutsider(l, d); });
       l.Spread(l.m1);
     },
     With(kUntouched, {{Outsider, "", ""}, {Outsider, "A", ""}})},
    {"ConfirmByWriter", [](VaultLab& l) { ConfirmOutsiderFrom(l, l.m1); },
     With(kUntouched, {{Outsider, "A", ""}})},
    {"AdminConfirmsOwner", [](VaultLab& l) { ConfirmOutsiderFrom(l, l.a1); },
     With(kUntouched, {{Outsider, "A", ""}})},
};

INSTANTIATE_TEST_SUITE_P(Rows, VaultAdversary, testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

// A device record the forger writes for the owner, under a key of her choosing: no device
// believes it.
TEST(VaultAdversaryDevices, UncertifiedDeviceForTheOwner) {
  VaultLab lab;
  vsync::DeviceID claimed{};
  claimed.fill(0x3d);
  const auto key = base::Ed25519Random();
  ForgeOn(lab.m1, [&](crdt::Doc& d) {
    notedoc::Device dev{};
    dev.id = base::Hex(claimed);
    dev.user = lab.o1.Id();
    dev.sign_pub.assign(key.pub.begin(), key.pub.end());
    dev.cert.assign(64, 7);
    dev.cert_at = lab.Tick();
    dev.added_at = dev.cert_at;
    ASSERT_TRUE(notedoc::PutDevice(d, dev).value());
  });
  lab.Spread(lab.m1);
  for (LabVault* device : lab.Honest()) {
    EXPECT_FALSE(device->rights->Verifier().Lookup(claimed).has_value()) << device->name;
  }
}

// The forger, holding the vault key as every lab device does, records a bucket-admin key signed
// by herself: neither her device nor an owner's binds its keyring from it.
TEST(VaultAdversaryDevices, UnverifiedOwnerBinds) {
  VaultLab lab;
  const vsync::AdminKeyPair mine = vsync::AdminKeyFrom(base::Key32{});
  rights::BucketAdminRecord r{rights::Bytes(mine.pub.begin(), mine.pub.end()), 0, lab.m1.Id(), {}};
  const std::string vault = base::Hex(lab.o1.vault->VaultId());
  r.sig = rights::SignBinding(lab.m1.identity->user.sign_priv.span(),
                              rights::BucketAdminBinding(vault, r));
  ForgeOn(lab.m1, [&](crdt::Doc& d) { ASSERT_TRUE(PutBucketAdmin(d, r).value()); });
  lab.Spread(lab.m1);
  for (int i : {4, 1}) {  // M1, O2
    lab.devices[i]->rights->AdoptMembershipNow();
    const auto ring =
        vsync::ParseKeyring(base::ReadFile(lab.dirs[i].hidden() + "/keyring.json").value());
    EXPECT_FALSE(ring.value().buckets_bound) << lab.devices[i]->name;
  }
}

// Who may speak for the bucket of the home: a certified owner under her certified key, nobody
// else; another scope's manifest keeps its own checks.
TEST(VaultAdversaryDevices, OnlyACertifiedOwnerStandsForTheHomeBucket) {
  VaultLab lab;
  const vsync::ScopeID home = lab.o1.vault->VaultId();
  const auto key = [](const LabVault& v) {
    return std::vector<uint8_t>(v.identity->user.sign_pub.begin(), v.identity->user.sign_pub.end());
  };
  for (LabVault* device : lab.Honest()) {
    HomeRights& rights = *device->rights;
    EXPECT_TRUE(rights.OwnerStands(home, lab.o1.Id(), key(lab.o1))) << device->name;
    EXPECT_FALSE(rights.OwnerStands(home, lab.o1.Id(), key(lab.m1))) << device->name;
    EXPECT_FALSE(rights.OwnerStands(home, lab.a1.Id(), key(lab.a1))) << device->name;
    EXPECT_FALSE(rights.OwnerStands(home, lab.m1.Id(), key(lab.m1))) << device->name;
    EXPECT_FALSE(rights.OwnerStands(home, lab.OutsiderID(), key(lab.m1))) << device->name;
    vsync::ScopeID other = home;
    other[0] ^= 1;
    EXPECT_TRUE(rights.OwnerStands(other, lab.m1.Id(), key(lab.m1))) << device->name;
  }
}

// The forger records a bucket-admin key of her own in the home manifest, signed by herself, as
// an owner by her own word: every device's bucket requests keep naming the owner's admin key.
TEST(VaultAdversaryDevices, ForgedBucketAdminRecord) {
  struct Row {
    const char* name;
    std::function<void(VaultLab&, crdt::Doc&)> also;
  };
  const Row rows[] = {
      {"role rewritten", [](VaultLab& l, crdt::Doc& d) { RewriteOwnRole(d, l.m1.Id()); }},
      {"role rewritten, scope id cleared",
       [](VaultLab& l, crdt::Doc& d) {
         RewriteOwnRole(d, l.m1.Id());
         for (crdt::ObjId scope : notedoc::MapObjs(d, crdt::kRootObjId, "scope")) {
           (void)d.Delete(scope, crdt::MapProp("id"));
         }
       }},
      {"the founder replaced by herself, her record signed by her",
       [](VaultLab& l, crdt::Doc& d) {
         const vident::User& me = l.m1.identity->user;
         const notedoc::ByteString mine(me.sign_pub.begin(), me.sign_pub.end());
         for (crdt::ObjId scope : notedoc::MapObjs(d, crdt::kRootObjId, "scope")) {
           d.Put(scope, "founder", crdt::NewBytes(mine));
         }
         notedoc::Member m = notedoc::Members(d).at(l.m1.Id());
         m.role = "owner";
         m.added_by = m.id;
         const auto cert = base::Ed25519Sign(
             me.sign_priv.span(), notedoc::MemberBinding(base::Hex(l.o1.vault->VaultId()), m));
         m.cert.assign(cert.begin(), cert.end());
         ASSERT_TRUE(notedoc::PutMember(d, m).value());
       }},
      {"her role as given", [](VaultLab&, crdt::Doc&) {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VaultLab lab;
    const vsync::ScopeID home = lab.o1.vault->VaultId();
    const std::string vault = base::Hex(home);
    std::vector<std::vector<uint8_t>> before;
    for (LabVault* device : lab.Honest()) {
      before.push_back(reconcile::VaultArmingKeys(*device->vault, nullptr).admin_now(home));
    }
    const vsync::AdminKeyPair mine = vsync::AdminKeyFrom(base::Key32{});
    const std::vector<uint8_t> forged(mine.pub.begin(), mine.pub.end());
    ForgeOn(lab.m1, [&](crdt::Doc& d) {
      row.also(lab, d);
      ASSERT_TRUE(notedoc::SetBucketAdmin(d, vault, forged, 0, lab.m1.Id(),
                                          lab.m1.identity->user.sign_priv.span())
                      .value());
    });
    lab.Spread(lab.m1);
    for (size_t i = 0; i < lab.Honest().size(); ++i) {
      LabVault& device = *lab.Honest()[i];
      const reconcile::ArmingKeys keys = reconcile::VaultArmingKeys(*device.vault, nullptr);
      EXPECT_NE(keys.admin_now(home), forged) << device.name;
      EXPECT_EQ(keys.admin_now(home), before[i]) << device.name;
    }
  }
}

// The owner revokes the forger's device. Her key stays published in every other device's own
// keys, as it was when the devices were paired: none of her later changes is believed on it.
TEST(VaultAdversaryDevices, ARevokedDeviceIsNotBelievedOnAKeyPublishedBeside) {
  VaultLab lab;
  const vsync::DeviceID forger = lab.m1.identity->device_id;
  ForgeOn(lab.o1, [&](crdt::Doc& d) {
    ASSERT_TRUE(notedoc::RevokeDeviceBy(d, base::Hex(forger), lab.o1.Id(), base::NowUnixMillis(), 0,
                                        lab.o1.identity->user.sign_priv.span())
                    .value());
  });
  lab.Spread(lab.o1);
  ForgeOn(lab.m1, [&](crdt::Doc& d) { RewriteOwnRole(d, lab.m1.Id()); });
  for (LabVault* device : {&lab.o2, &lab.a1, &lab.r1}) {
    ASSERT_TRUE(device->rights->Verifier().Lookup(forger)->revoked) << device->name;
    ASSERT_TRUE(reconcile::Inside(*device->vault).device_keys().SigningKey(forger)) << device->name;
    lab.courier.Carry(lab.m1, *device);
    EXPECT_NE(HomeHeads(*device), HomeHeads(lab.m1)) << device->name;
    EXPECT_EQ(RoleOf(*device, lab.m1.Id(), ""), "writer") << device->name;
  }
}

// The slot of the home membership document in `device`'s store holds `forged` as a snapshot
// claiming to cover what the store holds, signed by a device no member certified.
void StoreForgedSnapshot(VaultLab& lab, LabVault& device, const crdt::Doc& stored,
                         crdt::Doc& forged) {
  reconcile::VaultContext& cx = reconcile::Inside(*device.vault).context();
  const crdt::Bytes record =
      vsync::EncodeSnapshotClock(stored.ChangeMetadata(), *forged.Save(), false, std::nullopt);
  const vident::DeviceKey key = *vident::NewDeviceKey();
  vsync::DeviceID signer{};
  signer.fill(0x5e);
  const vsync::Attribution who{
      signer, vident::DeriveUser(lab.outsider, lab.o1.vault->VaultId(), 0).id.bytes, {}, false, {}};
  const vsync::ChunkKey signed_key{vsync::kHomeManifestID, base::Sha256Parts({record})};
  const auto sig = base::Ed25519Sign(key.priv.span(), vsync::EnvelopeMessage(signed_key, who));
  const auto slot = cx.ring->Seal(vsync::kKindSnapshot, vsync::EncodeEnvelope(sig, record, who),
                                  vsync::ChunkKey{vsync::kHomeManifestID, vsync::Hash32{}});
  ASSERT_TRUE(slot.ok());
  ASSERT_TRUE(cx.blobs->PutSnapshot(vsync::kHomeManifestID, *slot).ok());
}

// After a restart an honest device answers the roles the certified members gave, whatever an
// uncertified device's snapshot in its store's slot says: not the forger as an owner.
TEST(VaultAdversaryDevices, AStoredSnapshotOfAnUnknownSignerIsNotBelievedAfterARestart) {
  VaultLab lab;
  LabVault& device = lab.o2;
  crdt::Doc stored = reconcile::Inside(*device.vault).docs().Load(vsync::kHomeManifestID).value();
  crdt::Doc forged = stored.ForkWithActorId(crdt::NewActorId());
  RewriteOwnRole(forged, lab.m1.Id());
  forged.Commit("owner", base::NowUnixMillis());
  StoreForgedSnapshot(lab, device, stored, forged);
  device.Reopen();
  EXPECT_EQ(RoleOf(device, lab.m1.Id(), ""), "writer");
  EXPECT_EQ(RoleOf(device, lab.o1.Id(), ""), "owner");
}

// The owner revoked the forger's device; the slot holds the membership as it was before, signed
// by an uncertified device. After a restart the revocation stands.
TEST(VaultAdversaryDevices, AStoredSnapshotFromBeforeARevocationDoesNotUndoItAfterARestart) {
  VaultLab lab;
  LabVault& device = lab.o2;
  const vsync::DeviceID forger = lab.m1.identity->device_id;
  crdt::Doc before = reconcile::Inside(*device.vault).docs().Load(vsync::kHomeManifestID).value();
  ForgeOn(lab.o1, [&](crdt::Doc& d) {
    ASSERT_TRUE(notedoc::RevokeDeviceBy(d, base::Hex(forger), lab.o1.Id(), base::NowUnixMillis(), 0,
                                        lab.o1.identity->user.sign_priv.span())
                    .value());
  });
  lab.Spread(lab.o1);
  ASSERT_TRUE(device.rights->Verifier().Lookup(forger)->revoked);
  crdt::Doc stored = reconcile::Inside(*device.vault).docs().Load(vsync::kHomeManifestID).value();
  StoreForgedSnapshot(lab, device, stored, before);
  device.Reopen();
  ASSERT_TRUE(device.rights->Verifier().Lookup(forger).has_value());
  EXPECT_TRUE(device.rights->Verifier().Lookup(forger)->revoked);
}

}  // namespace
}  // namespace tavry::membership
