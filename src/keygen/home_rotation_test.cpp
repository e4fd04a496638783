// Rotating the home key in the rights lab (owner on O1 and O2, an admin, a reader and a writer,
// every device holding the vault master), without a node: who may rotate, who is sealed to, what
// is written and in which order, and the settling that follows.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/mutex.h"
#include "base/sanitizer.h"
#include "devnode/node.h"
#include "envelopes/link_envelopes.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "keygen/removal_lab_test_util.h"
#include "keygen/take_up.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/values.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/fsys/hooked_fs_test_util.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::keygen {
namespace {

using membership::LabVault;
using membership::VaultLab;

membership::LabAttach WithHomeKeys() {
  return [](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
    HomeKeys::AttachTo(vault, seams);
    envelopes::LinkEnvelopes::AttachTo(vault, seams, {});
  };
}

class KeyGenerations : public ::testing::Test {
 protected:
  HomeKeys& Keys(LabVault& d) { return *HomeKeys::Of(*d.vault); }
  vsync::KeyringPtr Ring(LabVault& d) { return d.vault->sync().CurrentKeyring(); }
  crdt::Doc Manifest(LabVault& d) {
    return reconcile::Inside(*d.vault).docs().Load(vsync::kHomeManifestID).value();
  }
  base::Result<void> Rotate(LabVault& d) {
    reconcile::SyncLock::Exclusive keys = d.vault->sync_lock().Exclude();
    return Keys(d).RotateHomeGeneration();
  }
  // The home generation "scopes.json" holds for the vault on `d`.
  uint16_t FileGen(LabVault& d) {
    const std::string hidden = d.vault->Root() + "/.tavry";
    membership::HeldKeys held =
        membership::LoadScopeKeys(hidden, reconcile::ReadDeviceFile(hidden).value());
    auto it = held.find(d.vault->VaultId());
    return it == held.end() ? 0 : it->second.gen;
  }
  std::string OwedFile(LabVault& d) {
    base::Result<std::string> text =
        base::ReadFile(d.vault->Root() + "/.tavry/state/rotations-owed.json");
    return text.ok() ? *text : "";
  }

  // R1 holds no vault master, only the home key in force: later generations reach it only
  // sealed.
  void ReaderWithoutMaster() { testing::MakeHomeOnly(lab.r1); }

  // The store's disk of a device a test opens on it; outlives the lab.
  vsync::testing::HookedFs disk;
  VaultLab lab{WithHomeKeys()};
};

TEST_F(KeyGenerations, AnOwnerRotatesAndEveryoneWhoCannotDeriveItGetsAWrapOfTheirOwn) {
  ASSERT_TRUE(lab.made);
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("a.md", "first\n").ok());
  const vsync::Keyring::GenKey before = Ring(lab.o1)->HomeKey();
  const auto next = uint16_t(before.gen + 1);
  // A member record no certificate reaches, as a device that wrote the document anyhow left it.
  const base::Ed25519Pair stranger = base::Ed25519Random();
  const std::string stranger_id(32, 'e');
  ASSERT_TRUE(lab.o1.vault->records()
                  .EditManifest([&](crdt::Doc& d) -> base::Result<bool> {
                    notedoc::Member m;
                    m.id = stranger_id;
                    m.sign_pub.assign(stranger.pub.begin(), stranger.pub.end());
                    m.box_pub = notedoc::ByteString(32, 0x42);
                    m.role = "writer";
                    m.added_by = lab.o1.Id();
                    m.cert = notedoc::ByteString(64, 0x5a);
                    m.added_at = 1000;
                    TAVRY_RETURN_IF_ERROR(notedoc::PutMember(d, m));
                    notedoc::CommitMembership(d);
                    return true;
                  })
                  .ok());

  reconcile::LogCapture log;
  ASSERT_TRUE(Rotate(lab.o1).ok());
  const base::Key32 key =
      vsync::ScopeDerive("tavry", next, *Ring(lab.o1)->Master(), lab.o1.vault->VaultId());
  EXPECT_EQ(Ring(lab.o1)->HomeKey().gen, next);
  EXPECT_EQ(Ring(lab.o1)->HomeKeyAt(next), key);
  EXPECT_EQ(FileGen(lab.o1), next) << "the key is in scopes.json";

  const crdt::Doc doc = Manifest(lab.o1);
  EXPECT_EQ(notedoc::KeyGen(doc), next);
  const auto wraps = notedoc::ScopeKeyWraps(doc);
  ASSERT_EQ(wraps.count(next), 1u);
  ASSERT_EQ(wraps.at(next).size(), 1u);
  const notedoc::ScopeKeyWrap& wrap = wraps.at(next)[0];
  EXPECT_EQ(wrap.by, lab.o1.Id());
  EXPECT_EQ(wrap.rotation.size(), 32u);
  // The owner's two devices derive the key; the admin, the reader and the writer open it.
  std::set<std::string> to;
  for (const auto& [name, sealed] : wrap.to) {
    to.insert(name);
    EXPECT_EQ(sealed.size(), 80u) << name;
  }
  std::set<std::string> expected;
  for (LabVault* d : {&lab.a1, &lab.r1, &lab.m1}) {
    const std::string name = "d:" + base::Hex(d->identity->device_id);
    expected.insert(name);
    std::optional<base::SecretBytes> opened =
        base::SealedBoxOpen(wrap.to.at(name), d->identity->box_pub,
                            reconcile::Inside(*d->vault).keyring().BoxPrivateKey().span());
    ASSERT_TRUE(opened.has_value()) << d->name;
    EXPECT_EQ(base::Hex(*opened), base::Hex(key.span())) << d->name;
  }
  EXPECT_EQ(to, expected) << "nothing sealed to the uncertified record";
  // Each opens only their own, and the wrap's signature stands where it arrives.
  lab.Spread(lab.o1);
  for (LabVault* d : {&lab.a1, &lab.r1}) {
    const std::string me = "d:" + base::Hex(d->identity->device_id);
    auto offers = notedoc::AdoptableScopeKeysFor(Manifest(*d), base::Hex(d->vault->VaultId()),
                                                 {me, d->Id()}, {});
    ASSERT_EQ(offers.count(next), 1u) << d->name;
    EXPECT_EQ(offers.at(next).to, me);
  }

  // Without a node the old bucket stays owed, and every note is based at the new generation.
  EXPECT_TRUE(reconcile::Eventually([&] { return notedoc::HomeBasesDone(Manifest(lab.o1), next); }))
      << log.Text();
  EXPECT_EQ(OwedFile(lab.o1), "[" + std::to_string(before.gen) + "]");
  const std::string note = vsync::NoteHex(*lab.o1.vault->notes().NoteIDForPath("a.md"));
  EXPECT_TRUE(notedoc::HomeBases(Manifest(lab.o1))[next].at(note).Known());
  EXPECT_TRUE(Keys(lab.o1).UnbasedNotes().empty());
  EXPECT_TRUE(reconcile::Eventually([&] {
    return log.Text().find("leaving the vault's rotation at generation " +
                           std::to_string(before.gen) + "'s bucket: no node (still owed)") !=
           std::string::npos;
  })) << log.Text();
}

TEST_F(KeyGenerations, EveryDeviceTakesUpTheRotationAsTheMembershipArrives) {
  ASSERT_TRUE(lab.made);
  const uint16_t start = Ring(lab.o1)->HomeKey().gen;
  ReaderWithoutMaster();
  ASSERT_TRUE(Rotate(lab.o1).ok());
  reconcile::LogCapture log;
  for (LabVault* d : {&lab.o2, &lab.a1, &lab.m1}) {
    EXPECT_EQ(lab.courier.Carry(lab.o1, *d), 0) << d->name;
  }
  // The rotation's own commit is sealed under the generation it leaves, so the reader opens it
  // and its wrap; what came later under the new key arrives at the next pass.
  lab.courier.Carry(lab.o1, lab.r1);
  EXPECT_EQ(lab.courier.Carry(lab.o1, lab.r1), 0);
  // O2 and the admin derive it from the master; the reader opens its wrap.
  for (LabVault* d : lab.Honest()) {
    EXPECT_EQ(Ring(*d)->HomeKey().gen, start + 1) << d->name << log.Text();
    EXPECT_EQ(Ring(*d)->HomeKeyAt(start + 1), Ring(lab.o1)->HomeKeyAt(start + 1)) << d->name;
  }
  EXPECT_EQ(FileGen(lab.r1), start + 1);
  EXPECT_NE(log.Text().find("[identity] the vault's key moved to generation " +
                            std::to_string(start + 1) + "; taken up"),
            std::string::npos);
  // A later note reaches them under the new key.
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("later.md", "after the rotation\n").ok());
  lab.Spread(lab.o1);
  for (LabVault* d : lab.Honest()) {
    EXPECT_TRUE(d->vault->notes().NoteIDForPath("later.md").has_value()) << d->name;
  }
  // Adopting again finds nothing to take up.
  EXPECT_FALSE(Keys(lab.r1).AdoptHomeRotation());
}

// A wrap of `sealed` at `gen` for `to`, signed by `by` (its signature flipped when asked).
notedoc::ScopeKeyWrap WrapBy(const LabVault& by, const std::string& home_hex, int64_t gen,
                             const std::string& to, const std::vector<uint8_t>& sealed,
                             bool flip = false) {
  notedoc::ScopeKeyWrap w{.gen = gen,
                          .rotation = std::string(31, '0') + char('a' + (gen & 7)),
                          .by = by.Id(),
                          .at = 1000 + gen,
                          .sig = {},
                          .to = {{to, sealed}}};
  const std::array<uint8_t, 64> sig = base::Ed25519Sign(by.identity->user.sign_priv.span(),
                                                        notedoc::ScopeKeyWrapBinding(home_hex, w));
  w.sig.assign(sig.begin(), sig.end());
  if (flip) w.sig[0] ^= 1;
  return w;
}

TEST_F(KeyGenerations, ForgedOrMalformedWrapsAreNeverOpened) {
  ASSERT_TRUE(lab.made);
  const uint16_t start = Ring(lab.o1)->HomeKey().gen;
  ReaderWithoutMaster();
  const std::string home = base::Hex(lab.o1.vault->VaultId());
  const std::string me = "d:" + base::Hex(lab.r1.identity->device_id);
  auto sealed_to_me = [&](size_t bytes) {
    std::vector<uint8_t> key(bytes, 0x5a);
    return base::SealedBoxSeal(key, lab.r1.identity->box_pub);
  };
  const std::vector<uint8_t> good = sealed_to_me(32);
  struct Case {
    const char* what;
    notedoc::ScopeKeyWrap wrap;
  };
  const std::vector<Case> cases = {
      {"by a writer", WrapBy(lab.m1, home, start + 1, me, good)},
      {"a flipped signature", WrapBy(lab.a1, home, start + 2, me, good, /*flip=*/true)},
      {"a box of 31 bytes", WrapBy(lab.a1, home, start + 3, me, sealed_to_me(31))},
      {"past the last generation", WrapBy(lab.a1, home, 65536, me, good)},
      {"below zero", WrapBy(lab.a1, home, -1, me, good)},
  };
  ForgeOn(lab.m1, [&](crdt::Doc& d) {
    for (const Case& c : cases) {
      const notedoc::ScopeKeyWrap& w = c.wrap;
      ASSERT_TRUE(notedoc::PutScopeKeyWrap(d, w.gen, w.rotation, w.by, w.at, w.sig, w.to).value())
          << c.what;
    }
  });
  reconcile::LogCapture log;
  lab.courier.Carry(lab.m1, lab.r1);
  EXPECT_EQ(Ring(lab.r1)->HomeKey().gen, start);
  for (uint16_t gen : {start + 1, start + 2, start + 3}) {
    EXPECT_EQ(Ring(lab.r1)->HomeKeyAt(gen), std::nullopt) << gen;
  }
  EXPECT_NE(log.Text().find("the vault key offered to this device at generation " +
                            std::to_string(start + 3) + " will not open"),
            std::string::npos)
      << log.Text();
  // None of them keeps an honest rotation from being taken up.
  ASSERT_TRUE(Rotate(lab.a1).ok());
  lab.courier.Carry(lab.a1, lab.r1);
  EXPECT_EQ(Ring(lab.r1)->HomeKey().gen, start + 1);
  EXPECT_EQ(Ring(lab.r1)->HomeKeyAt(start + 1), Ring(lab.a1)->HomeKeyAt(start + 1));
}

// A reserved document of `scope` in `d`'s store, as a held scope's arrival leaves one.
void StoreScopeDoc(LabVault& d, const vsync::NoteID& id) {
  crdt::Doc doc = crdt::Doc::New();
  doc.Put(crdt::kRootObjId, "scope", crdt::NewStr("x"));
  doc.Commit("scope", 1000);
  ASSERT_TRUE(reconcile::Inside(*d.vault).docs().Commit(doc, id).ok());
}

TEST_F(KeyGenerations, BasingGivesWayToAKeyChangeAndResumesAfterIt) {
  ASSERT_TRUE(lab.made);
  LabVault& o1 = lab.o1;
  const int notes = base::kUnderAddressSanitizer ? 70 : 130;
  for (int i = 0; i < notes; ++i) {
    ASSERT_TRUE(o1.vault->edits().CreateNote("n" + std::to_string(i) + ".md", "x\n").ok());
  }
  vsync::ScopeID other{};
  other.fill(7);
  // Another scope's document is sealed under that scope's key, as its members write it.
  vsync::testing::WriteAsMember(reconcile::Inside(*o1.vault).keyring(), other,
                                vsync::testing::Key(7),
                                [&] { StoreScopeDoc(o1, vsync::ManifestID(other)); });
  StoreScopeDoc(o1, vsync::ManifestID(o1.vault->VaultId()));
  // The manifest names generation 1 with nothing based at it yet.
  ASSERT_TRUE(
      o1.rights->EditStatements(std::nullopt, [](crdt::Doc& d) { return notedoc::SetKeyGen(d, 1); })
          .value());

  // A round holds the lock; a key change asks for it, and the pass stops at its first look.
  std::optional<reconcile::SyncLock::Shared> round(o1.vault->sync_lock().Share());
  bool done_when_granted = true;
  std::thread change([&] {
    reconcile::SyncLock::Exclusive keys = o1.vault->sync_lock().Exclude();
    done_when_granted = notedoc::HomeBasesDone(Manifest(o1), 1);
  });
  ASSERT_TRUE(reconcile::Eventually([&] { return o1.vault->sync_lock().KeyChangeWaiting(); }));
  EXPECT_FALSE(Keys(o1).RecordHomeBases(1));
  round.reset();
  change.join();
  EXPECT_FALSE(done_when_granted);

  Keys(o1).ResumeHomeBases();
  const crdt::Doc doc = Manifest(o1);
  EXPECT_TRUE(notedoc::HomeBasesDone(doc, 1));
  const notedoc::NoteBaseMap bases = notedoc::HomeBases(doc)[1];
  EXPECT_TRUE(bases.contains(vsync::NoteHex(*o1.vault->notes().NoteIDForPath("n0.md"))));
  EXPECT_TRUE(bases.contains(vsync::NoteHex(vsync::ManifestID(o1.vault->VaultId()))));
  EXPECT_FALSE(bases.contains(vsync::NoteHex(vsync::ManifestID(other))))
      << "another scope's document keeps its own generations";
  EXPECT_GE(bases.size(), size_t(notes));
}

TEST_F(KeyGenerations, APassCutShortMidWalkRecordsWhatItBasedAndTheNextPassTheRest) {
  ASSERT_TRUE(lab.made);
  LabVault& o1 = lab.o1;
  o1.disk = &disk;
  o1.Reopen();
  const int notes = base::kUnderAddressSanitizer ? 70 : 130;
  for (int i = 0; i < notes; ++i) {
    ASSERT_TRUE(o1.vault->edits().CreateNote("n" + std::to_string(i) + ".md", "x\n").ok());
  }
  ASSERT_TRUE(
      o1.rights->EditStatements(std::nullopt, [](crdt::Doc& d) { return notedoc::SetKeyGen(d, 1); })
          .value());

  // Every base is one write to the store; a few notes into the walk a key change asks for the
  // lock the pass's round holds.
  std::atomic<int> writes{0};
  std::atomic<bool> asked{false};
  std::thread change;
  std::optional<reconcile::SyncLock::Shared> round(o1.vault->sync_lock().Share());
  disk.SetHook([&](std::string_view step) {
    if (step == "open" && ++writes >= 10 && !asked.exchange(true)) {
      change = std::thread(
          [&] { reconcile::SyncLock::Exclusive keys = o1.vault->sync_lock().Exclude(); });
      while (!o1.vault->sync_lock().KeyChangeWaiting()) std::this_thread::yield();
    }
    return base::Ok();
  });
  EXPECT_FALSE(Keys(o1).RecordHomeBases(1));
  round.reset();
  ASSERT_TRUE(change.joinable()) << "the walk never wrote";
  change.join();
  const crdt::Doc partial = Manifest(o1);
  const size_t recorded = notedoc::HomeBasesAt(partial, 1).size();
  EXPECT_GT(recorded, 0u) << "the bases made before the change are recorded";
  EXPECT_LT(recorded, size_t(notes));
  EXPECT_FALSE(notedoc::HomeBasesDone(partial, 1));

  // The next pass bases only what the first did not reach. Its snapshots change the store's
  // stamps, and the records in step before it stay in step.
  const reconcile::StoreEpoch epoch = o1.vault->sync().CurrentKeyring()->StateEpoch();
  const reconcile::InStep before = reconcile::RingDoor::InStepWithStore(*o1.vault, epoch);
  writes = 0;
  EXPECT_TRUE(Keys(o1).RecordHomeBases(1));
  const reconcile::InStep after = reconcile::RingDoor::InStepWithStore(*o1.vault, epoch);
  EXPECT_FALSE(before.empty());
  for (const auto& rec : before) {
    EXPECT_TRUE(after.contains(rec.first)) << vsync::NoteHex(rec.first);
  }
  EXPECT_LT(writes.load(), notes - 32);
  disk.SetHook(nullptr);
  const crdt::Doc doc = Manifest(o1);
  EXPECT_TRUE(notedoc::HomeBasesDone(doc, 1));
  EXPECT_GE(notedoc::HomeBasesAt(doc, 1).size(), size_t(notes));
  o1.disk = nullptr;
  o1.Reopen();
}

TEST_F(KeyGenerations, TwoRotationsInARowOweEachTheGenerationTheyLeft) {
  ASSERT_TRUE(lab.made);
  const uint16_t start = Ring(lab.a1)->HomeKey().gen;
  ASSERT_TRUE(Rotate(lab.a1).ok()) << "an admin may rotate";
  ASSERT_TRUE(Rotate(lab.a1).ok());
  EXPECT_EQ(Ring(lab.a1)->HomeKey().gen, start + 2);
  const auto wraps = notedoc::ScopeKeyWraps(Manifest(lab.a1));
  ASSERT_EQ(wraps.count(start + 1), 1u);
  ASSERT_EQ(wraps.count(start + 2), 1u);
  EXPECT_NE(wraps.at(start + 1)[0].rotation, wraps.at(start + 2)[0].rotation);
  // Owners derive the key from the master, whoever rotates; so does the admin's own device.
  std::set<std::string> to;
  for (const auto& [name, sealed] : wraps.at(start + 1)[0].to) to.insert(name);
  EXPECT_EQ(to, (std::set<std::string>{"d:" + base::Hex(lab.r1.identity->device_id),
                                       "d:" + base::Hex(lab.m1.identity->device_id)}));
  EXPECT_EQ(OwedFile(lab.a1), "[" + std::to_string(start) + "," + std::to_string(start + 1) + "]");
}

TEST_F(KeyGenerations, ARotationPutsAnOpenInvitationsEnvelopeAgainUnderTheNewKey) {
  ASSERT_TRUE(lab.made);
  auto node = devnode::Node::Start(devnode::Options{});
  ASSERT_TRUE(node.ok());
  const std::string address = "tcp://" + (*node)->Addresses().front().second;
  LabVault& o1 = lab.o1;
  o1.vault->sync().cloud().SetCloudURL(address);
  const vsync::ScopeID home = o1.vault->VaultId();
  vsync::LinkBody body;
  body.vault = true;
  body.scope = body.vault_id = home;
  body.key = Ring(o1)->HomeKey().key;
  body.gen = Ring(o1)->HomeKey().gen;
  vsync::LinkID link;
  base::RandomBytes(link.bytes);
  body.grant = *vsync::SignLinkGrant(o1.identity->user.sign_priv.span(), home,
                                     {.admitter = o1.identity->user.id.bytes,
                                      .role = "writer",
                                      .redeem_by = 0,
                                      .link = link,
                                      .person = "",
                                      .sig = {}});
  body.founder = notedoc::Founder(Manifest(o1));
  envelopes::LinkEnvelopes& part = *envelopes::LinkEnvelopes::Of(*o1.vault);
  base::Result<std::string> text = part.MintEnvelope("pw", body);
  ASSERT_TRUE(text.ok()) << text.error().Text();
  ASSERT_TRUE(o1.vault->records()
                  .EditManifest([&](crdt::Doc& d) {
                    return notedoc::PutInvite(d, link.String(), "writer", o1.Id(), 1, 0, "");
                  })
                  .ok());
  ASSERT_TRUE(Rotate(o1).ok());
  const vsync::Keyring::GenKey now = Ring(o1)->HomeKey();
  ASSERT_NE(now.gen, body.gen);
  EXPECT_TRUE(reconcile::Eventually([&] {
    base::Result<vsync::LinkBody> got = part.OpenLinkFully(*text, "pw");
    return got.ok() && got->gen == now.gen && got->key == now.key;
  }));
}

TEST_F(KeyGenerations, ARefusedRotationWritesNothing) {
  ASSERT_TRUE(lab.made);
  struct Case {
    LabVault* device;
    std::string error;
  };
  const std::string admins_only = ErrOnlyOwnerOrAdmin.Text();
  for (const Case& c : {Case{&lab.r1, admins_only}, Case{&lab.m1, admins_only}}) {
    SCOPED_TRACE(c.device->name);
    const uint16_t gen = Ring(*c.device)->HomeKey().gen;
    const int64_t doc_gen = notedoc::KeyGen(Manifest(*c.device));
    base::Result<void> rotated = Rotate(*c.device);
    ASSERT_FALSE(rotated.ok());
    EXPECT_EQ(rotated.error().Text(), c.error);
    EXPECT_EQ(Ring(*c.device)->HomeKey().gen, gen);
    EXPECT_EQ(notedoc::KeyGen(Manifest(*c.device)), doc_gen);
    EXPECT_EQ(OwedFile(*c.device), "");
  }
  // The last generation never wraps back onto generation 0's key.
  LabVault& o1 = lab.o1;
  ASSERT_TRUE(TakeUpHomeGenerations(*o1.vault, {{65535, base::Key32{}}}).ok());
  const int64_t doc_gen = notedoc::KeyGen(Manifest(o1));
  base::Result<void> rotated = Rotate(o1);
  ASSERT_FALSE(rotated.ok());
  EXPECT_EQ(rotated.error().Text(),
            "vsync: the key generation is at its last value and cannot rotate");
  EXPECT_EQ(notedoc::KeyGen(Manifest(o1)), doc_gen);
  EXPECT_EQ(OwedFile(o1), "");
}

TEST(KeyGenerationsAdmin, NoIdentityOrNoMembershipIsRefusedFirst) {
  const crdt::Doc empty = crdt::Doc::New();
  const vsync::ScopeID home{};
  EXPECT_EQ(MayRotateHome(empty, home, nullptr).error().Text(), ErrNoSigningKey.Text());
  membership::VaultIdentity identity;
  EXPECT_EQ(MayRotateHome(empty, home, &identity).error().Text(),
            reconcile::ErrNoMembershipYet.Text());
}

}  // namespace
}  // namespace tavry::keygen
