// Revoking a vault device on the rights lab's devices syncing through the dev node: after the
// owner's third device is revoked, her other device, the admin's and the reader's take up the new
// master's generation and read what is written next, while O3 and a thief running a copy of it
// read none of it, nor can O3 hand another device a master of its own; the reader's second device
// on her member copy likewise once an owner's device rotates; the refusals; the device list's
// names; owned scopes moved onto the new master's buckets.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "cloudproto/service_codes.h"
#include "identity/person_file.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_offer.h"
#include "keygen/removal_lab_test_util.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/safeguards.h"
#include "people/revocation/membership_duties.h"
#include "people/revocation/vault_devices.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/key_files.h"
#include "sharing/device_boxes.h"
#include "sharing/rotation_lab_test_util.h"
#include "syncround/manifest_reads.h"
#include "syncround/vault_round.h"
#include "vaultlinks/vault_links.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/pairing/keyring_fetch.h"

namespace tavry::membership {
namespace {

using keygen::testing::HomeGen;
using keygen::testing::Manifest;
using keygen::testing::RemovalLab;

std::string Text(LabVault& d, const std::string& rel) {
  auto text = d.vault->notes().NoteText(rel);
  return text.ok() ? *text : "<" + text.error().Text() + ">";
}

vsync::KeyringFile RingFile(LabVault& d) {
  const std::string path = d.vault->Root() + "/.tavry/" + std::string(reconcile::kKeyringFile);
  return vsync::ParseKeyring(base::ReadFile(path).value()).value();
}

bool Wraps(const vsync::KeyringFile& file, const vsync::DeviceID& device) {
  for (const vsync::DeviceWrap& w : file.devices) {
    if (w.device_id == device) return true;
  }
  return false;
}

notedoc::Device RecordOf(LabVault& on, LabVault& device) {
  return notedoc::Devices(Manifest(on)).at(base::Hex(device.identity->device_id));
}

const base::Error ErrNotReached = base::Error::New("the node opened no stream to the device");

// `asker`'s keyring fetch from `asked` alone, at the recovery rendezvous as a recovery asks it.
base::Result<vsync::KeyringFile> FetchKeyringOf(LabVault& asker, LabVault& asked) {
  const vsync::DeviceID& peer = asked.identity->device_id;
  std::shared_ptr<cloudmux::Stream> stream =
      vaultlinks::VaultLinks::Of(*asker.vault)
          ->StreamAt(asker.vault->sync().RecoverySnapshot().id, peer);
  if (stream == nullptr) return ErrNotReached;
  stream->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(30));
  const char code = char(cloudproto::StreamCode::kKeyring);
  base::Result<vsync::KeyringFile> file = base::Error::New("the stream took no code");
  if (stream->Write(std::string_view(&code, 1)).ok()) {
    file = vsync::FetchKeyring(*stream, *asker.vault->sync().CurrentKeyring(), peer);
  }
  (void)stream->Close();
  return file;
}

// The rights lab with the owner's third device O3 and the reader's second R2 (a member's copy,
// as R1 is); every device answers revocations as the program does. O1 wrote a note every device
// read.
class DeviceRevocation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lab.ready) << lab.error;
    ASSERT_TRUE(lab.o1().vault->edits().CreateNote("before.md", "written before\n").ok());
    ASSERT_TRUE(lab.Round(lab.o1()).ok());
    for (LabVault* d : Readers()) {
      ASSERT_TRUE(lab.RoundsUntil(*d, [&] { return Text(*d, "before.md") == "written before\n"; }))
          << d->name << ": " << Text(*d, "before.md");
    }
  }

  LabVault& o3() { return lab.lab().Spare("O3"); }
  LabVault& r2() { return lab.lab().Spare("R2"); }
  std::vector<LabVault*> Readers() { return {&lab.o2(), &lab.a1(), &lab.r1(), &o3(), &r2()}; }

  // `asker`'s keyring fetch from `asked` once the node reaches `asked` (it registers at the
  // recovery rendezvous on a task of its own).
  base::Result<vsync::KeyringFile> FetchOnceReached(LabVault& asker, LabVault& asked) {
    base::Result<vsync::KeyringFile> fetched = ErrNotReached;
    (void)lab.RoundsUntil(asker, [&] {
      fetched = FetchKeyringOf(asker, asked);
      return fetched.ok() || !base::Is(fetched.error(), ErrNotReached);
    });
    return fetched;
  }

  // O1 writes a note and every device in `readers` reads it, while none of `shut` does however
  // often it syncs, nor holds O1's key of generation `gen`.
  void WrittenNextReaches(const std::vector<LabVault*>& readers, const std::vector<LabVault*>& shut,
                          uint16_t gen) {
    ASSERT_TRUE(lab.o1().vault->edits().CreateNote("after.md", "written after\n").ok());
    ASSERT_TRUE(lab.Round(lab.o1()).ok());
    for (LabVault* d : readers) {
      EXPECT_TRUE(lab.RoundsUntil(*d, [&] { return Text(*d, "after.md") == "written after\n"; }))
          << d->name << ": " << Text(*d, "after.md");
    }
    for (LabVault* d : shut) {
      for (int i = 0; i < 3; ++i) (void)lab.Round(*d);
      EXPECT_FALSE(d->vault->notes().NoteIDForPath("after.md").has_value()) << d->name;
      // A device holding the old master derives a key for `gen`, just not the one in force.
      EXPECT_NE(d->vault->sync().CurrentKeyring()->HomeKeyAt(gen),
                lab.o1().vault->sync().CurrentKeyring()->HomeKeyAt(gen))
          << d->name;
    }
  }

  RemovalLab lab{[](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
                   MembershipDuties::AttachTo(vault, seams);
                 },
                 {{"O3", false}, {"R2", true}}};
};

TEST_F(DeviceRevocation, TheOthersReadWhatIsWrittenUnderTheNewMasterAndO3AndItsThiefNothing) {
  LabVault& o1 = lab.o1();
  // The thief took O3's folders while O3 was still trusted.
  reconcile::TestDir stolen;
  o3().Close();
  std::filesystem::copy(
      lab.lab().dirs[5].root(), stolen.root(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  lab.Reopen(o3());
  const vsync::KeyringFile before = RingFile(o1);
  const uint16_t gen = HomeGen(o1);

  ASSERT_TRUE(RevokeDevice(*o1.vault, o3().identity->device_id).ok());

  // A fresh master one generation on, sealed to every device but O3; the revocation names no
  // generation, since this device rotated itself.
  const vsync::KeyringFile after = RingFile(o1);
  const uint16_t next = std::max<uint16_t>(before.key_gen, gen) + 1;
  EXPECT_EQ(after.key_gen, next);
  EXPECT_EQ(HomeGen(o1), next);
  EXPECT_FALSE(Wraps(after, o3().identity->device_id));
  EXPECT_TRUE(Wraps(after, lab.o2().identity->device_id));
  EXPECT_NE(o1.vault->sync().CurrentKeyring()->Master(), std::nullopt);
  const notedoc::Device record = RecordOf(o1, o3());
  EXPECT_FALSE(record.Active());
  EXPECT_EQ(record.revoked_gen, 0);
  EXPECT_TRUE(syncround::RevokedIn(Manifest(o1), o3().identity->device_id))
      << "rounds refuse its sessions and keyring asks";

  // The new generation is sealed to the members' own devices, never to O3 nor to the owner as a
  // person, whose identity O3 and the thief hold.
  const auto wraps = notedoc::ScopeKeyWraps(Manifest(o1));
  ASSERT_EQ(wraps.count(next), 1u);
  const auto& to = wraps.at(next)[0].to;
  EXPECT_TRUE(to.contains("d:" + base::Hex(lab.r1().identity->device_id)));
  EXPECT_FALSE(to.contains("d:" + base::Hex(o3().identity->device_id)));
  EXPECT_FALSE(to.contains(o1.Id()));

  // O3 still holds the old master and seals a fresh one of its own, ahead of O1's, to every
  // device: O2, whatever of the revocation has reached it, takes no master from O3.
  const vsync::KeyringFile planted =
      o3().vault->sync().CurrentKeyring()->Rotate().value().ring->Rotate().value().file;
  ASSERT_GT(planted.key_gen, after.key_gen);
  const auto [taken, why] =
      keygen::HomeKeys::Of(*lab.o2().vault)
          ->TakeOfferedKeyring(planted.Shareable(), o3().identity->device_id, false);
  EXPECT_FALSE(taken);
  EXPECT_TRUE(why == keygen::OfferNotVouched(o3().identity->device_id) ||
              why == keygen::OfferNotRecorded(planted.key_gen))
      << why;
  EXPECT_NE(lab.o2().vault->sync().CurrentKeyring()->KeyGen(), planted.key_gen);

  ASSERT_TRUE(lab.Round(o1).ok());
  std::unique_ptr<LabVault> thief = lab.Open("thief", stolen, lab.lab().owner);
  for (const std::unique_ptr<LabVault>& d : lab.lab().devices) thief->Know(*d);
  // The change carrying their wraps waits at the old bucket as O1 forwarded it, under the
  // generation they hold: the reader opens her wrap, the master holders take O1's keyring once
  // their membership records the generation.
  WrittenNextReaches({&lab.o2(), &lab.a1(), &lab.r1()}, {&o3(), thief.get()}, next);
  for (LabVault* d : {&lab.o2(), &lab.a1(), &lab.r1()}) {
    EXPECT_EQ(HomeGen(*d), next) << d->name;
    EXPECT_EQ(d->vault->sync().CurrentKeyring()->HomeKeyAt(next),
              o1.vault->sync().CurrentKeyring()->HomeKeyAt(next))
        << d->name;
  }
  EXPECT_EQ(lab.o2().vault->sync().CurrentKeyring()->Master(),
            o1.vault->sync().CurrentKeyring()->Master());
}

// Once the revocation has reached them, the vault's devices refuse O3 at the node: none holds a
// session with it or asks it for a keyring, and the devices that hold the master answer its
// keyring fetch empty, whether or not their rings still list it.
TEST_F(DeviceRevocation, OnceTheRevocationArrivesEveryDeviceRefusesO3) {
  LabVault& o1 = lab.o1();
  ASSERT_TRUE(RevokeDevice(*o1.vault, o3().identity->device_id).ok());
  const uint16_t next = HomeGen(o1);
  ASSERT_TRUE(lab.Round(o1).ok());
  const std::vector<LabVault*> others = {&o1, &lab.o2(), &lab.a1(), &lab.r1()};
  for (LabVault* d : others) {
    ASSERT_TRUE(lab.RoundsUntil(*d, [&] { return HomeGen(*d) == next; })) << d->name;
    EXPECT_TRUE(syncround::VaultRound::Of(*d->vault)->Revoked(o3().identity->device_id))
        << d->name << ": its sessions and keyring asks are refused";
  }
  for (int i = 0; i < 3; ++i) (void)lab.Round(o3());

  EXPECT_FALSE(syncround::VaultRound::Of(*o3().vault)
                   ->RecoverKeyringViaCloud(o3().vault->sync().RecoverySnapshot().address, false));
  // Asked one at a time (the log is the process's, and the other devices recover too): none
  // serves O3 a keyring. A device the node does not reach just then, or whose link is renewed
  // as it takes up the new master, serves none either; one at least answers it empty.
  int refused = 0;
  for (LabVault* d : {&o1, &lab.o2(), &lab.a1()}) {
    base::Result<vsync::KeyringFile> fetched = FetchOnceReached(o3(), *d);
    ASSERT_FALSE(fetched.ok()) << d->name;
    refused += base::Is(fetched.error(), vsync::ErrKeyringRefused);
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(o3().vault->sync().CurrentKeyring()->KeyGen(), RingFile(o3()).key_gen);
  EXPECT_NE(o3().vault->sync().CurrentKeyring()->HomeKeyAt(next),
            o1.vault->sync().CurrentKeyring()->HomeKeyAt(next));
  EXPECT_EQ(syncround::VaultRound::Of(*o1.vault)->sessions().Get(o1.vault->VaultId(),
                                                                 o3().identity->device_id),
            nullptr);
}

// A copy's keyring file trails its membership: until the ring that drops O3 reaches O2, O2's
// still lists O3, yet once the revocation has arrived O2 serves O3 no keyring.
TEST_F(DeviceRevocation, AKeyringThatStillListsO3ServesItNothingOnceTheMembershipRevokesIt) {
  LabVault& o2 = lab.o2();
  const vsync::DeviceID& revoked = o3().identity->device_id;
  base::Result<vsync::KeyringFile> fetched = FetchOnceReached(o3(), o2);
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();

  ASSERT_TRUE(o2.rights
                  ->EditStatements(std::nullopt,
                                   [&](crdt::Doc& d) {
                                     return notedoc::RevokeDeviceBy(
                                         d, base::Hex(revoked), o2.Id(), base::NowUnixMillis(), 0,
                                         o2.identity->user.sign_priv.span());
                                   })
                  .ok());
  ASSERT_TRUE(syncround::VaultRound::Of(*o2.vault)->Revoked(revoked));
  ASSERT_TRUE(Wraps(RingFile(o2), revoked));
  fetched = FetchKeyringOf(o3(), o2);
  ASSERT_FALSE(fetched.ok());
  EXPECT_TRUE(base::Is(fetched.error(), vsync::ErrKeyringRefused)) << fetched.error().Text();
}

TEST_F(DeviceRevocation, TheReaderRevokesHerSecondDeviceOnHerMemberCopyAndAnOwnersDeviceRotates) {
  LabVault& r1 = lab.r1();
  const uint16_t gen = HomeGen(r1);
  ASSERT_FALSE(r1.vault->sync().CurrentKeyring()->HasMaster());

  ASSERT_TRUE(RevokeDevice(*r1.vault, r2().identity->device_id).ok());

  // Her copy stops listing R2 and still holds no master; the revocation owes generation G + 1.
  const vsync::KeyringFile file = RingFile(r1);
  EXPECT_FALSE(Wraps(file, r2().identity->device_id));
  EXPECT_TRUE(file.home_only);
  EXPECT_FALSE(r1.vault->sync().CurrentKeyring()->HasMaster());
  EXPECT_EQ(RecordOf(r1, r2()).revoked_gen, gen + 1);

  ASSERT_TRUE(lab.Round(r1).ok());
  ASSERT_TRUE(lab.RoundsUntil(lab.o1(), [&] { return HomeGen(lab.o1()) == gen + 1; }));
  ASSERT_TRUE(lab.Round(lab.o1()).ok());
  for (LabVault* d : {&r1, &lab.a1()}) {
    EXPECT_TRUE(lab.RoundsUntil(*d, [&] { return HomeGen(*d) == gen + 1; })) << d->name;
  }
  WrittenNextReaches({&r1, &lab.a1()}, {&r2()}, gen + 1);
}

TEST_F(DeviceRevocation, ItsOwnDeviceAndDevicesTheKeyringDoesNotSealToAreRefusedChangingNothing) {
  LabVault& o1 = lab.o1();
  // A device only the membership lists.
  vsync::DeviceID listed_only{};
  listed_only.fill(0x5a);
  ASSERT_TRUE(o1.rights
                  ->EditStatements(std::nullopt,
                                   [&](crdt::Doc& d) {
                                     return notedoc::RevokeUnknownDeviceBy(
                                         d, base::Hex(listed_only), o1.Id(), o1.Id(), 1, 0,
                                         o1.identity->user.sign_priv.span());
                                   })
                  .ok());
  vsync::DeviceID nobody{};
  nobody.fill(0x77);
  const struct {
    const char* name;
    vsync::DeviceID device;
    std::string_view want;
  } cases[] = {
      {"RevokeSelf", o1.identity->device_id, kCannotRevokeSelf},
      {"RevokeListedOnlyInTheMembership", listed_only, kNoSuchDevice},
      {"RevokeUnknown", nobody, kNoSuchDevice},
  };
  const std::string ring = base::ReadFile(o1.vault->Root() + "/.tavry/keyring.json").value();
  const size_t listed = notedoc::Devices(Manifest(o1)).size();
  for (const auto& c : cases) {
    base::Result<void> got = RevokeDevice(*o1.vault, c.device);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().Text(), c.want) << c.name;
    EXPECT_EQ(base::ReadFile(o1.vault->Root() + "/.tavry/keyring.json").value(), ring) << c.name;
    EXPECT_EQ(notedoc::Devices(Manifest(o1)).size(), listed) << c.name;
  }

  // One row per wrap, in wrap order, this device alone marked.
  const std::vector<vsync::DeviceInfo> rows = Devices(*o1.vault);
  const vsync::KeyringFile file = RingFile(o1);
  ASSERT_EQ(rows.size(), file.devices.size());
  int selves = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, file.devices[i].device_id);
    selves += rows[i].is_self;
  }
  EXPECT_EQ(selves, 1);
}

vsync::PersonDevice Named(const vsync::VaultID& vault, const vsync::DeviceID& device,
                          const std::string& name, const std::string& platform) {
  vsync::PersonDevice d;
  d.id.fill(uint8_t(device[0] + 1));
  d.name = name;
  d.platform = platform;
  vsync::VaultDevice in;
  in.vault = vault;
  in.device = cloudproto::DeviceID{device};
  d.in_vaults.push_back(in);
  return d;
}

// The names and platforms a row ends with: the person set's over the membership's, only where
// not empty.
TEST(VaultDevices, ThePersonSetNamesOverTheMembershipWhereItNamesAtAll) {
  vsync::VaultID vault{}, other{};
  vault.fill(1);
  other.fill(2);
  std::vector<vsync::DeviceInfo> ring(4);
  for (size_t i = 0; i < ring.size(); ++i) ring[i].id.fill(uint8_t(0x10 * (i + 1)));
  notedoc::DeviceMap home;
  for (size_t i : {0, 1}) {
    home[base::Hex(ring[i].id)].name = "Laptop";
    home[base::Hex(ring[i].id)].platform = "linux";
  }
  vsync::PersonSet set;
  set.devices = {Named(vault, ring[0].id, "Work laptop", ""), Named(vault, ring[1].id, "", ""),
                 Named(other, ring[2].id, "Elsewhere", "mac"),
                 Named(vault, ring[3].id, "Phone", "android")};
  // A later record of the same vault device wins whole, revoked or not.
  set.devices.push_back(Named(vault, ring[3].id, "New phone", ""));
  set.devices.back().revoked_at = 5;
  const PersonDeviceLabels labels = PersonDeviceLabelsIn(set, vault);
  EXPECT_FALSE(labels.contains(ring[2].id)) << "another vault's device id";

  const std::vector<vsync::DeviceInfo> both = NameDevices(ring, &home, &labels);
  const std::vector<vsync::DeviceInfo> home_only = NameDevices(ring, &home, nullptr);
  const std::vector<vsync::DeviceInfo> none = NameDevices(ring, nullptr, nullptr);
  const struct {
    size_t row;
    std::string both, both_platform, home_only;
  } rows[] = {
      {0, "Work laptop", "linux", "Laptop"},
      {1, "Laptop", "linux", "Laptop"},
      {2, "", "", ""},
      {3, "New phone", "", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(both[r.row].name, r.both) << r.row;
    EXPECT_EQ(both[r.row].platform, r.both_platform) << r.row;
    EXPECT_EQ(home_only[r.row].name, r.home_only) << r.row;
    EXPECT_EQ(none[r.row].name, "") << r.row;
    EXPECT_EQ(both[r.row].id, ring[r.row].id) << r.row;
  }
}

// Through the person's own files: the set in the identity folder names this device; an unreadable
// set leaves the membership's names.
TEST(VaultDevices, ThisDeviceIsNamedByThePersonSetInItsIdentityFolder) {
  sharing::SharingDevice d;
  const vsync::DeviceID self = d.vault->DeviceId();
  vsync::PersonSet set = identity::EmptyPersonSet();
  set.devices.push_back(Named(d.vault->VaultId(), self, "Work laptop", "linux"));
  ASSERT_TRUE(identity::SavePersonSet(d.identity_dir.root(), set).ok());
  auto named = [&] {
    for (const vsync::DeviceInfo& row : Devices(*d.vault)) {
      if (row.is_self) return row.name;
    }
    return std::string("<no self>");
  };
  EXPECT_EQ(named(), "Work laptop");
  ASSERT_TRUE(
      atomicfile::WriteFile(d.identity_dir.root() + "/person.json", "not a person set", 0600).ok());
  EXPECT_EQ(PersonDeviceLabelsOf(*d.vault, d.vault->VaultId()), std::nullopt);
  EXPECT_NE(named(), "Work laptop");
}

// After a new master, each scope this person owns is moved onto the master's buckets unless its
// published admin key is that master's already; a scope somebody else owns stays.
TEST(VaultDevices, OwnedScopesWhoseBucketsTheMasterDoesNotNameAreRotated) {
  sharing::RotationLab lab;
  const vsync::ScopeID bound = lab.d.HoldScopeFoundedBy(std::nullopt);
  const vsync::ScopeID unbound = lab.d.HoldScopeFoundedBy(std::nullopt);
  const vsync::ScopeID theirs = lab.d.HoldScopeFoundedBy(sharing::NewPerson());
  const vsync::PubKey admin = vsync::AdminKeyFrom(*lab.d.Ring()->Master()).pub;
  const sharing::HomeMember me = lab.d.Me(bound);
  lab.Edit(bound, [&](crdt::Doc& doc) {
    return notedoc::SetBucketAdmin(doc, base::Hex(bound), admin, lab.Held(bound).gen, me.id,
                                   me.key.priv.span());
  });
  ASSERT_EQ(syncround::PublishedBucketAdminIn(lab.Doc(bound), bound).first,
            std::vector<uint8_t>(admin.begin(), admin.end()));
  const uint16_t gens[] = {lab.Held(bound).gen, lab.Held(unbound).gen, lab.Held(theirs).gen};

  RebindScopeBuckets(*lab.d.vault);

  EXPECT_EQ(lab.Held(bound).gen, gens[0]);
  EXPECT_EQ(lab.Held(unbound).gen, gens[1] + 1);
  EXPECT_EQ(lab.Held(theirs).gen, gens[2]);
}

// A revocation whose scope rotation fails for one scope finishes the vault and the other scopes,
// then fails naming that scope alone: the device still reads what is written next there.
TEST(RevokeDeviceScopes, AScopeWhoseKeyDidNotRotateIsNamedAfterTheVaultIsDone) {
  sharing::RotationLab lab;
  lab.d.also_attach = [](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
    keygen::HomeKeys::AttachTo(vault, seams);
  };
  // The person's other device, paired through the keyring.
  const vsync::DeviceFile other = vsync::NewDeviceFile().value();
  vsync::KeyringPtr ring = lab.d.Ring()->Copy();
  const vsync::KeyringFile paired = ring->AuthorizeDevice(other.device_id, other.pub).value();
  ASSERT_TRUE(atomicfile::WriteFile(lab.d.vault->Root() + "/.tavry/keyring.json",
                                    vsync::MarshalKeyring(paired), 0600)
                  .ok());
  lab.d.Reopen();
  ASSERT_TRUE(lab.d.Ring()->DevicePub(other.device_id).has_value());

  // It is a device of both scopes; in the second this person is only a writer, who may not
  // rotate its key.
  const vsync::ScopeID owned = lab.d.HoldScopeFoundedBy(std::nullopt);
  const sharing::HomeMember founder = sharing::NewPerson();
  const vsync::ScopeID written = lab.d.HoldScopeFoundedBy(founder);
  lab.d.CertifyInScope(written, founder, lab.d.Me(written), "writer");
  for (const vsync::ScopeID& scope : {owned, written}) {
    notedoc::Device device;
    device.id = base::Hex(lab.d.self->DeviceIDIn(scope, other.device_id));
    device.user = lab.d.Me(scope).id;
    device.added_at = 1000;
    const vident::DeviceKey key = lab.d.self->DeviceKeyIn(scope, other.device_id);
    device.sign_pub.assign(key.pub.begin(), key.pub.end());
    lab.Edit(scope, [&](crdt::Doc& doc) { return notedoc::PutDevice(doc, device); });
    // This device with its own box key there: once a device of this person is revoked, the
    // rotated key reaches the person's devices only so.
    const DeviceInScope self = sharing::DeviceBoxes(*lab.d.vault).Me(scope);
    base::X25519Pair box{};
    std::copy(self.box_pub.begin(), self.box_pub.end(), box.pub.begin());
    lab.AddDevice(scope, lab.d.Me(scope), self.id_hex, &box);
  }
  const uint16_t gens[] = {lab.Held(owned).gen, lab.Held(written).gen};

  base::Result<void> revoked = RevokeDevice(*lab.d.vault, other.device_id);

  ASSERT_FALSE(revoked.ok());
  const std::string text = revoked.error().Text();
  EXPECT_NE(text.find(fmt::format("the device is recorded as removed from scope {}, but the key "
                                  "could not be rotated, so it can still read what is written "
                                  "next: ",
                                  vsync::ShortHex(written))),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(vsync::ShortHex(owned)), std::string::npos) << text;
  // The vault is done: a new master without the device; the owned scope rotated past it.
  EXPECT_FALSE(lab.d.Ring()->DevicePub(other.device_id).has_value());
  EXPECT_TRUE(syncround::RevokedIn(
      reconcile::ScopeStore::Of(*lab.d.vault).Load(vsync::kHomeManifestID).value(),
      other.device_id));
  EXPECT_EQ(lab.Held(owned).gen, gens[0] + 1);
  EXPECT_EQ(lab.Held(written).gen, gens[1]);
}

}  // namespace
}  // namespace tavry::membership
