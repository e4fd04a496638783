// Rotating the vault master in the rights lab without a node: the switch, the store sealed again
// under the new master with the notes' records kept in step, the retiring master dropped at once,
// and a rotation that a stop cut short resumed at open.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_offer.h"
#include "keygen/retired_master.h"
#include "keygen/thinned_test_util.h"
#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/bucketsync/memory_peer_test_util.h"
#include "vsync/docstore/child_test_util.h"
#include "vsync/fsys/hooked_fs_test_util.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::keygen {
namespace {

using membership::LabVault;
using membership::VaultLab;

const HomeKeys::MasterRotation kRotate = [](const vsync::Keyring& r) { return r.Rotate(); };

class KeyGenerationsMaster : public ::testing::Test {
 protected:
  HomeKeys& Keys(LabVault& d) { return *HomeKeys::Of(*d.vault); }
  vsync::KeyringPtr Ring(LabVault& d) { return d.vault->sync().CurrentKeyring(); }
  crdt::Doc Manifest(LabVault& d) {
    return reconcile::Inside(*d.vault).docs().Load(vsync::kHomeManifestID).value();
  }
  std::string KeyringPath(LabVault& d) {
    return d.vault->Root() + "/.tavry/" + std::string(reconcile::kKeyringFile);
  }
  std::string KeyringText(LabVault& d) { return base::ReadFile(KeyringPath(d)).value(); }
  vsync::KeyringFile KeyringOnDisk(LabVault& d) {
    return vsync::ParseKeyring(KeyringText(d)).value();
  }
  base::Result<void> RotateMaster(LabVault& d, const HomeKeys::MasterRotation& rotate) {
    reconcile::SyncLock::Exclusive keys = d.vault->sync_lock().Exclude();
    return Keys(d).RotateMaster(rotate);
  }
  // Leaves O1 as a stop would after the rotated keyring was written: `resealed` says whether
  // the store reseal finished too.
  void StopAfterKeyringWrite(bool resealed) {
    vsync::RingChange next = Ring(lab.o1)->Rotate().value();
    if (resealed) next = next.ring->MarkStoreResealed();
    ASSERT_TRUE(
        atomicfile::WriteFile(KeyringPath(lab.o1), vsync::MarshalKeyring(next.file), 0600).ok());
  }
  vsync::NoteID NoteOf(LabVault& d, const std::string& rel) {
    return *reconcile::Inside(*d.vault).index().IDForPath(rel);
  }
  // The file `name` of `d`'s ".tavry" as it stands; "" when there is none.
  std::string HiddenFile(LabVault& d, const std::string& name) {
    base::Result<std::string> text = base::ReadFile(d.vault->Root() + "/.tavry/" + name);
    return text.ok() ? *text : "";
  }

  // The store's disk of a device a test opens on it; outlives the lab.
  vsync::testing::HookedFs disk;
  VaultLab lab{[](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
    HomeKeys::AttachTo(vault, seams);
  }};
};

TEST_F(KeyGenerationsMaster, WithoutANodeTheStoreIsResealedAndTheRetiringMasterDroppedAtOnce) {
  ASSERT_TRUE(lab.made);
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("a.md", "first\n").ok());
  const vsync::NoteID note = NoteOf(lab.o1, "a.md");
  const vsync::KeyringPtr old = Ring(lab.o1);
  ASSERT_TRUE(reconcile::Eventually([&] {
    auto rec = reconcile::Inside(*lab.o1.vault).states().Get(note);
    return rec && rec->stamp.Valid();
  }));

  reconcile::LogCapture log;
  ASSERT_TRUE(RotateMaster(lab.o1, kRotate).ok()) << log.Text();
  const vsync::KeyringPtr now = Ring(lab.o1);
  EXPECT_NE(now->Master(), old->Master());
  EXPECT_FALSE(now->Rotating());
  EXPECT_FALSE(now->StoreResealed());
  const uint16_t gen = now->HomeKey().gen;
  EXPECT_GT(gen, old->HomeKey().gen);
  EXPECT_NE(log.Text().find("every copy of this vault is under the current master; the retiring "
                            "one is dropped"),
            std::string::npos)
      << log.Text();
  const vsync::KeyringFile file = KeyringOnDisk(lab.o1);
  EXPECT_TRUE(file.retiring.empty());
  EXPECT_FALSE(file.store_resealed);
  EXPECT_EQ(vsync::MarshalKeyring(file), vsync::MarshalKeyring(now->File()));

  // The generation is recorded, sealed to those who cannot derive it.
  const crdt::Doc doc = Manifest(lab.o1);
  EXPECT_EQ(notedoc::KeyGen(doc), gen);
  const auto wraps = notedoc::ScopeKeyWraps(doc);
  ASSERT_EQ(wraps.count(gen), 1u);
  EXPECT_EQ(wraps.at(gen)[0].to.size(), 3u);

  // The note's record was kept in step across the reseal, under the new master's epoch.
  std::optional<reconcile::NoteRecord> rec = reconcile::Inside(*lab.o1.vault).states().Get(note);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->stamp.epoch, now->StateEpoch());

  // Only the new master opens the store now.
  lab.o1.Reopen();
  EXPECT_EQ(Ring(lab.o1)->Master(), now->Master());
  EXPECT_TRUE(reconcile::Inside(*lab.o1.vault).docs().Load(note).ok());
}

TEST_F(KeyGenerationsMaster, AFailedRotationFunctionOrKeyringWriteChangesNothing) {
  ASSERT_TRUE(lab.made);
  const std::string keyring = KeyringText(lab.o1);
  const int64_t gen = notedoc::KeyGen(Manifest(lab.o1));
  const base::Error refused = base::Error::New("the rotation was refused");
  base::Result<void> failed = RotateMaster(
      lab.o1, [&](const vsync::Keyring&) -> base::Result<vsync::RingChange> { return refused; });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), refused.Text());
  EXPECT_EQ(KeyringText(lab.o1), keyring);
  EXPECT_EQ(notedoc::KeyGen(Manifest(lab.o1)), gen);
  EXPECT_FALSE(Ring(lab.o1)->Rotating());

  // A keyring that cannot be replaced stops the rotation before the membership edit.
  const std::string path = KeyringPath(lab.o1);
  std::filesystem::rename(path, path + ".kept");
  std::filesystem::create_directories(path + "/in-the-way");
  EXPECT_FALSE(RotateMaster(lab.o1, kRotate).ok());
  EXPECT_EQ(notedoc::KeyGen(Manifest(lab.o1)), gen);
  EXPECT_FALSE(Ring(lab.o1)->Rotating());
  std::filesystem::remove_all(path);
  std::filesystem::rename(path + ".kept", path);
  EXPECT_EQ(KeyringText(lab.o1), keyring);
}

TEST_F(KeyGenerationsMaster, ARotationWhoseMembershipEditFailsLeavesEveryFileAsItWas) {
  ASSERT_TRUE(lab.made);
  lab.o1.disk = &disk;
  lab.o1.Reopen();
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("a.md", "first\n").ok());
  const vsync::NoteID note = NoteOf(lab.o1, "a.md");
  const vsync::KeyringPtr old = Ring(lab.o1);
  const std::string keyring = KeyringText(lab.o1);
  const std::string scopes = HiddenFile(lab.o1, membership::kScopeKeysName);
  const int64_t gen = notedoc::KeyGen(Manifest(lab.o1));
  disk.SetHook([](std::string_view) { return base::Error::New("the disk refused the write"); });

  base::Result<void> master = RotateMaster(lab.o1, kRotate);
  base::Result<void> home = [&] {
    reconcile::SyncLock::Exclusive keys = lab.o1.vault->sync_lock().Exclude();
    return Keys(lab.o1).RotateHomeGeneration();
  }();
  disk.SetHook(nullptr);
  for (const base::Result<void>* failed : {&master, &home}) {
    ASSERT_FALSE(failed->ok());
    EXPECT_NE(failed->error().Text().find("could not be sealed to the vault's members"),
              std::string::npos)
        << failed->error().Text();
  }
  // The old keyring was written back over the rotated one, and nothing else moved.
  EXPECT_EQ(KeyringText(lab.o1), keyring);
  EXPECT_EQ(HiddenFile(lab.o1, membership::kScopeKeysName), scopes);
  EXPECT_EQ(HiddenFile(lab.o1, "state/rotations-owed.json"), "");
  EXPECT_EQ(notedoc::KeyGen(Manifest(lab.o1)), gen);
  EXPECT_EQ(Ring(lab.o1)->Master(), old->Master());
  EXPECT_EQ(Ring(lab.o1)->HomeKey().gen, old->HomeKey().gen);
  EXPECT_FALSE(Ring(lab.o1)->Rotating());

  // Once the disk takes writes again both rotations go through from where they were.
  lab.o1.disk = nullptr;
  lab.o1.Reopen();
  EXPECT_EQ(Ring(lab.o1)->Master(), old->Master());
  EXPECT_TRUE(reconcile::Inside(*lab.o1.vault).docs().Load(note).ok());
  ASSERT_TRUE(RotateMaster(lab.o1, kRotate).ok());
  EXPECT_EQ(notedoc::KeyGen(Manifest(lab.o1)), old->HomeKey().gen + 1);
}

// Sends the test one byte and waits to be killed.
[[noreturn]] void TellAndWait(int out) {
  (void)!write(out, "s", 1);
  for (;;) pause();
}

TEST_F(KeyGenerationsMaster, AMasterRotationKilledPartWayIsFinishedAtOpenWithEveryNoteKept) {
  ASSERT_TRUE(lab.made);
  std::vector<vsync::NoteID> notes;
  for (const char* rel : {"a.md", "b.md", "c.md"}) {
    ASSERT_TRUE(lab.o1.vault->edits().CreateNote(rel, std::string(rel) + "\n").ok());
    notes.push_back(NoteOf(lab.o1, rel));
  }
  const std::string keyring = KeyringPath(lab.o1);
  // Only O1 is reopened: no other device's threads are running when the child is forked.
  for (auto& device : lab.devices) {
    if (device.get() != &lab.o1) device->Close();
  }
  struct Row {
    const char* stop;
    bool resealed;
    const char* line;
  };
  const Row rows[] = {
      {"after the keyring write", false, "[identity] finishing a re-seal that was interrupted"},
      {"after the store reseal", true,
       "[identity] a rotation still owes the node its re-sealed copy"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stop);
    const uint16_t before = Ring(lab.o1)->HomeKey().gen;
    lab.o1.Close();
    vsync::testing::KilledChild child([&](int out) {
      lab.o1.disk = &disk;
      lab.o1.Reopen();
      if (row.resealed) {
        // With a node to reach, the retiring master is kept for the node's copy.
        lab.o1.vault->sync().cloud().SetCloudURL("127.0.0.1:1");
      } else {
        // The membership edit's first write, once the rotated keyring is on disk.
        disk.SetHook([&](std::string_view) {
          base::Result<std::string> text = base::ReadFile(keyring);
          if (text.ok() && !vsync::ParseKeyring(*text).value().retiring.empty()) {
            TellAndWait(out);
          }
          return base::Ok();
        });
      }
      if (RotateMaster(lab.o1, kRotate).ok()) TellAndWait(out);
    });
    pollfd told{.fd = child.in(), .events = POLLIN, .revents = 0};
    ASSERT_EQ(poll(&told, 1, 60'000), 1) << "the child never reached the stop";
    char byte = 0;
    ASSERT_EQ(read(child.in(), &byte, 1), 1) << "the child ended before the stop";
    ASSERT_TRUE(child.Kill());
    const vsync::KeyringFile stopped = vsync::ParseKeyring(base::ReadFile(keyring).value()).value();
    EXPECT_FALSE(stopped.retiring.empty());
    EXPECT_EQ(stopped.store_resealed, row.resealed);

    reconcile::LogCapture log;
    lab.o1.Reopen();
    if (row.resealed) {
      EXPECT_TRUE(reconcile::Eventually([&] { return Keys(lab.o1).CloudResealOwed(); }));
    } else {
      EXPECT_TRUE(reconcile::Eventually([&] { return !Ring(lab.o1)->Rotating(); }));
    }
    EXPECT_NE(log.Text().find(row.line), std::string::npos) << log.Text();
    EXPECT_EQ(Ring(lab.o1)->HomeKey().gen, before + 1);
    EXPECT_EQ(notedoc::KeyGen(Manifest(lab.o1)), Ring(lab.o1)->HomeKey().gen);
    for (const vsync::NoteID& note : notes) {
      EXPECT_TRUE(reconcile::Inside(*lab.o1.vault).docs().Load(note).ok());
    }
  }
}

TEST_F(KeyGenerationsMaster, AStopAfterTheKeyringWriteIsRecordedAndResealedAtOpen) {
  ASSERT_TRUE(lab.made);
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("a.md", "first\n").ok());
  const vsync::NoteID note = NoteOf(lab.o1, "a.md");
  StopAfterKeyringWrite(false);
  reconcile::LogCapture log;
  lab.o1.Reopen();
  ASSERT_TRUE(reconcile::Eventually([&] { return !Ring(lab.o1)->Rotating(); })) << log.Text();
  EXPECT_NE(log.Text().find("[identity] finishing a re-seal that was interrupted"),
            std::string::npos)
      << log.Text();
  // The document names the generation whose master the file holds.
  EXPECT_EQ(notedoc::KeyGen(Manifest(lab.o1)), Ring(lab.o1)->HomeKey().gen);
  EXPECT_TRUE(KeyringOnDisk(lab.o1).retiring.empty());
  lab.o1.Reopen();
  EXPECT_TRUE(reconcile::Inside(*lab.o1.vault).docs().Load(note).ok());
}

TEST_F(KeyGenerationsMaster,
       AStopAfterTheStoreResealLeavesTheNodeCopyOwedAndTheDropWaitsForPushes) {
  ASSERT_TRUE(lab.made);
  StopAfterKeyringWrite(true);
  reconcile::LogCapture log;
  lab.o1.Reopen();
  ASSERT_TRUE(reconcile::Eventually([&] { return Keys(lab.o1).CloudResealOwed(); })) << log.Text();
  EXPECT_NE(log.Text().find("[identity] a rotation still owes the node its re-sealed copy"),
            std::string::npos)
      << log.Text();

  // Resealed arrivals still owed to the bucket keep the retiring master, and nothing is written.
  vsync::DocStore& docs = reconcile::Inside(*lab.o1.vault).docs();
  const std::string keyring = KeyringText(lab.o1);
  docs.ring().OweResealedPush({vsync::kHomeManifestID});
  EXPECT_FALSE(Keys(lab.o1).DropRetiringMaster());
  EXPECT_EQ(KeyringText(lab.o1), keyring);
  EXPECT_TRUE(Ring(lab.o1)->Rotating());

  (void)docs.ring().TakeResealedArrivals();
  EXPECT_TRUE(Keys(lab.o1).DropRetiringMaster());
  EXPECT_FALSE(Keys(lab.o1).CloudResealOwed());
  EXPECT_FALSE(Ring(lab.o1)->Rotating());
  EXPECT_TRUE(KeyringOnDisk(lab.o1).retiring.empty());
}

TEST_F(KeyGenerationsMaster,
       ResealingTheNodeCopyGoesOnWithoutHistoryNoBucketHoldsAndStopsAt8Pushes) {
  ASSERT_TRUE(lab.made);
  // A note thinned here whose earlier change no bucket holds.
  const vsync::NoteID note = testing::ThinnedNote(*lab.o1.vault, "a.md");
  vsync::DocStore* docs = nullptr;

  struct Row {
    const char* what;
    bool arrivals_on_every_push;
    bool dropped;
  };
  const Row rows[] = {
      {"history at no bucket", false, true},
      {"a document sealed again on every push", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StopAfterKeyringWrite(true);
    lab.o1.Reopen();
    ASSERT_TRUE(reconcile::Eventually([&] { return Keys(lab.o1).CloudResealOwed(); }));
    docs = &reconcile::Inside(*lab.o1.vault).docs();
    vsync::testing::MemoryBucket bucket;
    vsync::testing::MemoryPeer peer(bucket);
    if (row.arrivals_on_every_push) {
      peer.after_write = [&] { docs->ring().OweResealedPush({vsync::kHomeManifestID}); };
    }
    reconcile::LogCapture log;
    Keys(lab.o1).ResealBucket(peer);
    EXPECT_NE(log.Text().find("1 thinned note(s) have history at no bucket this vault can reach; "
                              "the rotation goes on without it"),
              std::string::npos)
        << log.Text();
    EXPECT_FALSE(bucket.chunks.empty());
    EXPECT_EQ(Ring(lab.o1)->Rotating(), !row.dropped);
    EXPECT_EQ(Keys(lab.o1).CloudResealOwed(), !row.dropped);
    EXPECT_EQ(KeyringOnDisk(lab.o1).retiring.empty(), row.dropped);
    if (!row.dropped) {
      // Cut short, the reseal is taken up again at the next bucket leg.
      peer.after_write = nullptr;
      Keys(lab.o1).ResealBucket(peer);
      EXPECT_FALSE(Ring(lab.o1)->Rotating());
    }
    EXPECT_TRUE(docs->Load(note).ok());
  }
}

// O1 revokes M1's device, which held the master too, and rotates to a fresh master. A1 still holds
// the old one when the revocation and the new generation reach it: a key it derived would be the
// one M1 derives as well and not O1's, so A1 takes nothing up, rotates nothing and catches up
// from no device holding that master, until O1's keyring comes.
TEST_F(KeyGenerationsMaster, AMasterARevokedDeviceHoldsDerivesNothingUntilTheRotatedKeyringComes) {
  ASSERT_TRUE(lab.made);
  const vsync::DeviceID revoked = lab.m1.identity->device_id;
  const std::string owner = lab.o1.Id();
  auto revoke = [&](crdt::Doc& d, int64_t gen) {
    return notedoc::RevokeUnknownDeviceBy(d, base::Hex(revoked), owner, owner,
                                          base::NowUnixMillis(), gen,
                                          lab.o1.identity->user.sign_priv.span());
  };
  ASSERT_TRUE(
      lab.o1.rights->EditStatements(std::nullopt, [&](crdt::Doc& d) { return revoke(d, 0); }).ok());
  for (LabVault* d : {&lab.o2, &lab.a1}) EXPECT_EQ(lab.courier.Carry(lab.o1, *d), 0) << d->name;
  ASSERT_TRUE(
      RotateMaster(lab.o1, [&](const vsync::Keyring& r) { return r.Revoke(revoked); }).ok());
  const uint16_t start = Ring(lab.a1)->HomeKey().gen;
  const uint16_t next = Ring(lab.o1)->HomeKey().gen;
  ASSERT_GT(next, start);
  // The rotation's record, as O1 leaves it in the bucket of the generation A1 is at.
  ASSERT_TRUE(
      lab.a1.rights
          ->EditStatements(std::nullopt, [&](crdt::Doc& d) { return notedoc::SetKeyGen(d, next); })
          .ok());

  reconcile::LogCapture log;
  EXPECT_FALSE(Keys(lab.a1).AdoptHomeRotation());
  EXPECT_EQ(Ring(lab.a1)->HomeKey().gen, start);
  EXPECT_NE(log.Text().find("[identity] the vault's key moved to generation " +
                            std::to_string(next) + " under a master this device does not hold"),
            std::string::npos)
      << log.Text();
  {
    reconcile::SyncLock::Exclusive keys = lab.a1.vault->sync_lock().Exclude();
    const base::Result<void> rotated = Keys(lab.a1).RotateHomeGeneration();
    EXPECT_TRUE(!rotated.ok() && base::Is(rotated.error(), ErrMasterRetired));
  }
  EXPECT_EQ(notedoc::KeyGen(Manifest(lab.a1)), next);
  vsync::KeyringFile same = Ring(lab.o2)->File().Shareable();
  same.home_gen = next;
  EXPECT_EQ(Keys(lab.a1).TakeOfferedKeyring(same, lab.o2.identity->device_id, false),
            std::make_pair(false, std::string(kOfferRetiredMaster)));
  EXPECT_EQ(Ring(lab.a1)->HomeKey().gen, start);

  // O1's keyring is taken, and with it the generation O1 rotated to.
  vsync::KeyringFile rotated = Ring(lab.o1)->File().Shareable();
  rotated.home_gen = next;
  EXPECT_EQ(Keys(lab.a1).TakeOfferedKeyring(rotated, lab.o1.identity->device_id, false),
            std::make_pair(true, std::string()));
  EXPECT_EQ(Ring(lab.a1)->Master(), Ring(lab.o1)->Master());
  EXPECT_EQ(Ring(lab.a1)->HomeKeyAt(next), Ring(lab.o1)->HomeKeyAt(next));
  EXPECT_EQ(MasterRetiredByRevocation(*Ring(lab.a1), Manifest(lab.a1)), std::nullopt);

  // Only a revocation that rotated the master retires it: one naming the generation owed, or one
  // of a member removed since, leaves the reader's master (it holds one in this lab) as it is.
  struct Row {
    const char* what;
    int64_t gen;
    bool removed;
    bool retired;
  };
  const Row rows[] = {
      {"revoked by a master rotation", 0, false, true},
      {"revoked with the next generation owed", start + 1, false, false},
      {"revoked, then its member removed", 0, true, false},
  };
  crdt::Doc base = Manifest(lab.r1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    crdt::Doc doc = base.Fork();
    ASSERT_TRUE(revoke(doc, row.gen).ok());
    if (row.removed) {
      ASSERT_TRUE(notedoc::RemoveMemberBy(doc, lab.m1.Id(), owner, base::NowUnixMillis() + 1,
                                          lab.o1.identity->user.sign_priv.span())
                      .ok());
    }
    EXPECT_EQ(MasterRetiredByRevocation(*Ring(lab.r1), doc).has_value(), row.retired);
  }
}

// Two owners rotate the master at once and their memberships meet (as they do in the bucket of
// the generation both left): the merged document names one bucket admin at the new generation,
// the other owner's device sees its master retired and takes the named master's keyring, and
// the named one refuses the other's: both end on one master.
TEST_F(KeyGenerationsMaster, TwoOwnersRotatingAtOnceEndOnTheMasterTheMembershipNames) {
  ASSERT_TRUE(lab.made);
  const std::string home = base::Hex(lab.o1.vault->VaultId());
  if (!notedoc::LatestBucketAdmin(Manifest(lab.o1), home)) {
    const vsync::AdminKeyPair admin = vsync::AdminKeyFrom(*Ring(lab.o1)->Master());
    const uint16_t gen = Ring(lab.o1)->KeyGen();
    ASSERT_TRUE(lab.o1.rights
                    ->EditStatements(std::nullopt,
                                     [&](crdt::Doc& d) {
                                       return notedoc::SetBucketAdmin(
                                           d, home, admin.pub, gen, lab.o1.Id(),
                                           lab.o1.identity->user.sign_priv.span());
                                     })
                    .ok());
    EXPECT_EQ(lab.courier.Carry(lab.o1, lab.o2), 0);
  }
  ASSERT_EQ(Ring(lab.o1)->Master(), Ring(lab.o2)->Master());
  ASSERT_TRUE(RotateMaster(lab.o1, kRotate).ok());
  ASSERT_TRUE(RotateMaster(lab.o2, kRotate).ok());
  const uint16_t gen = Ring(lab.o1)->KeyGen();
  ASSERT_EQ(Ring(lab.o2)->KeyGen(), gen);
  ASSERT_NE(Ring(lab.o1)->Master(), Ring(lab.o2)->Master()) << "the two rotations split";

  const crdt::Doc from_o1 = Manifest(lab.o1), from_o2 = Manifest(lab.o2);
  for (auto [d, other] : {std::pair{&lab.o1, &from_o2}, std::pair{&lab.o2, &from_o1}}) {
    ASSERT_TRUE(d->rights
                    ->EditStatements(std::nullopt,
                                     [other = other](crdt::Doc& doc) -> base::Result<bool> {
                                       TAVRY_RETURN_IF_ERROR(doc.Merge(*other));
                                       return true;
                                     })
                    .ok());
  }
  const crdt::Doc merged_o1 = Manifest(lab.o1), merged_o2 = Manifest(lab.o2);
  const std::optional<notedoc::BucketAdminRecord> named =
      notedoc::BucketAdminAt(merged_o1, home, gen);
  ASSERT_TRUE(named.has_value());
  ASSERT_EQ(named, notedoc::BucketAdminAt(merged_o2, home, gen));
  const bool o1_named = MasterNamesTheBuckets(*Ring(lab.o1), &merged_o1, gen);
  ASSERT_NE(o1_named, MasterNamesTheBuckets(*Ring(lab.o2), &merged_o2, gen));
  LabVault& kept = o1_named ? lab.o1 : lab.o2;
  LabVault& lost = o1_named ? lab.o2 : lab.o1;

  for (LabVault* d : {&kept, &lost}) {
    SCOPED_TRACE(d->name);
    reconcile::LogCapture log;
    EXPECT_FALSE(Keys(*d).AdoptHomeRotation());
    EXPECT_EQ(log.Text().find("this device's master is retired") != std::string::npos, d == &lost)
        << log.Text();
  }
  vsync::KeyringFile lost_file = Ring(lost)->File().Shareable();
  vsync::KeyringFile kept_file = Ring(kept)->File().Shareable();
  lost_file.home_gen = kept_file.home_gen = gen;
  EXPECT_EQ(Keys(lost).TakeOfferedKeyring(kept_file, kept.identity->device_id, false),
            std::make_pair(true, std::string()));
  EXPECT_FALSE(Keys(kept).TakeOfferedKeyring(lost_file, lost.identity->device_id, false).first);
  EXPECT_EQ(Ring(lab.o1)->Master(), Ring(lab.o2)->Master());
  EXPECT_EQ(Ring(lab.o1)->HomeKeyAt(gen), Ring(lab.o2)->HomeKeyAt(gen));
  EXPECT_EQ(Ring(lost)->KeyGen(), gen);
}

}  // namespace
}  // namespace tavry::keygen
