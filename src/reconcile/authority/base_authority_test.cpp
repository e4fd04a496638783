#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "reconcile/authority/authority_test_util.h"
#include "reconcile/authority/lab_node_test_util.h"
#include "reconcile/authority/scope_authorizer.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::Arrival;
using testing::AuthorityLab;
using testing::LabDevice;
using testing::LabJudge;
using testing::LabPerson;
using vsync::Verdict;

notedoc::ByteString Pub(const base::Ed25519Pair& key) {
  return notedoc::ByteString(key.pub.begin(), key.pub.end());
}

// A membership document founded by `founder` with only their own record.
crdt::Doc FoundedBy(const AuthorityLab& lab, const LabPerson& founder) {
  crdt::Doc doc = crdt::Doc::New();
  const std::string scope = base::Hex(lab.home);
  EXPECT_TRUE(notedoc::SetFounder(doc, Pub(founder.keys)).ok());
  EXPECT_TRUE(notedoc::SetScopeID(doc, scope).ok());
  EXPECT_TRUE(
      notedoc::PutMember(doc, testing::Certified(scope, founder, founder, "owner", 1000)).ok());
  return doc;
}

// `doc` with `who`'s cutoff deleted, its history kept.
crdt::Doc Dropped(const crdt::Doc& doc, const LabPerson& who) {
  crdt::Doc copy = testing::Copy(doc);
  testing::DropCutoffOf(who.hex)(copy);
  copy.Commit("drop", 5000);
  return copy;
}

struct BaseRow {
  const char* name;
  Arrival base;
  Verdict want;
};

std::vector<BaseRow> BaseRows(const AuthorityLab& lab) {
  const std::vector<uint8_t> garbage = {1, 2, 3, 4};
  const vsync::NoteID home = vsync::kHomeManifestID;
  return {
      {"Rita's base of a note", lab.Base(lab.first(), lab.rita.device, lab.rita.user, lab.note),
       Verdict::kRefuse},
      {"Will's base of a note", lab.Base(lab.first(), lab.will.device, lab.will.user, lab.note),
       Verdict::kAllow},
      {"an unknown device's base of a note",
       lab.Base(lab.first(), lab.made_up, lab.will.user, lab.note), Verdict::kHold},
      {"an agent's base under a commenter ceiling",
       lab.Base(lab.first(), lab.will.device, lab.will.user, lab.comment_capped, nullptr, "agent"),
       Verdict::kRefuse},
      {"forger's base of the home manifest naming her founder",
       lab.Base(FoundedBy(lab, lab.forger), lab.forger.device, lab.forger.user, home),
       Verdict::kRefuse},
      {"a base of the home manifest that does not load",
       lab.Base(lab.manifest(), lab.owner.device, lab.owner.user, home, &garbage),
       Verdict::kRefuse},
      {"a base that takes records away from the held manifest",
       lab.Base(Dropped(lab.manifest(), lab.remy), lab.owner.device, lab.owner.user, home),
       Verdict::kRefuse},
      // What the held manifest holds beside the base's own history stays on top of it.
      {"a base beside the held manifest's history",
       lab.Base(FoundedBy(lab, lab.olga), lab.owner.device, lab.owner.user, home), Verdict::kAllow},
      {"owner's base of the manifest as it is held",
       lab.Base(lab.manifest(), lab.owner.device, lab.owner.user, home), Verdict::kAllow},
  };
}

// Every base on Olga's, owner's and a fresh device, as the store asks.
TEST(BaseTable, EveryBaseIsJudgedByItsSignerAndAMembershipOneByItsFounder) {
  const AuthorityLab lab;
  for (const BaseRow& row : BaseRows(lab)) {
    for (const LabPerson* self : {&lab.olga, &lab.owner, static_cast<const LabPerson*>(nullptr)}) {
      SCOPED_TRACE(std::string(row.name) + (self ? " on " + self->hex : " on a fresh device"));
      std::unique_ptr<LabJudge> judge = lab.JudgeFor(self);
      const Arrival& b = row.base;
      EXPECT_EQ(judge->authorizer().MayAdoptBase(b.key, b.who, b.signature, b.change), row.want);
    }
  }
}

// forger's base of the home manifest at the node: a device paired from the node refuses it and
// keeps reading Olga's chain.
TEST(BaseTable, AFoundersBaseFromTheNodeIsRefused) {
  const AuthorityLab lab;
  testing::LabNode node(*lab.ring);
  ASSERT_TRUE(node.peer()) << node.error();
  CloudBlobPeer& peer = *node.peer();
  const Arrival forged = lab.Base(FoundedBy(lab, lab.forger), lab.forger.device, lab.forger.user,
                                  vsync::kHomeManifestID);
  ASSERT_TRUE(peer.Put(forged.key, forged.chunk).ok());
  std::unique_ptr<LabJudge> fresh = lab.JudgeFor(nullptr);
  vsync::BucketSync sync(fresh->store());
  (void)sync.SyncBlobs(peer);
  auto doc = fresh->store().Load(vsync::kHomeManifestID);
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  EXPECT_TRUE(FounderClaimsOnly(*doc, Pub(lab.olga.keys)));
  EXPECT_FALSE(fresh->store().history().HoldsBase(vsync::kHomeManifestID));
}

TEST(BaseTable, FounderClaimsOnly) {
  const AuthorityLab lab;
  EXPECT_TRUE(FounderClaimsOnly(lab.manifest(), Pub(lab.olga.keys)));
  EXPECT_FALSE(FounderClaimsOnly(lab.manifest(), Pub(lab.forger.keys)));
  EXPECT_FALSE(FounderClaimsOnly(crdt::Doc::New(), Pub(lab.olga.keys)));
}

// Two devices that rotated side by side each base the document on what they hold; a device
// whose document stands on a snapshot holds the other's record only inside it, with no history to
// lay over the base. A plain base never replaces a readable snapshot, so there it takes nothing
// away; without one it is refused, and a cut, which does replace it, is refused on one too.
TEST(BaseTable, APlainBaseTakesNothingAwayWhereTheDocumentStandsOnASnapshot) {
  const AuthorityLab lab;
  const crdt::Doc dropped_doc = Dropped(lab.manifest(), lab.remy);
  const Arrival plain =
      lab.Base(dropped_doc, lab.owner.device, lab.owner.user, vsync::kHomeManifestID);
  crdt::Doc copy = testing::Copy(dropped_doc);
  const crdt::Bytes cut =
      vsync::EncodeSnapshotClock(copy.ChangeMetadata(), *copy.Save(), true, vsync::SnapshotClock{});
  std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.owner);
  const ScopeAuthorizer& authz = judge->authorizer();
  const auto asked = [&](const crdt::Bytes& record) {
    const vsync::ChunkKey key{vsync::kHomeManifestID, base::Sha256Parts({record})};
    return authz.MayAdoptBase(key, plain.who, plain.signature, record);
  };
  EXPECT_EQ(asked(plain.change), Verdict::kRefuse);
  ASSERT_TRUE(judge->store().snapshots().Snapshot(vsync::kHomeManifestID).ok());
  EXPECT_NE(asked(plain.change), Verdict::kRefuse);
  EXPECT_EQ(asked(cut), Verdict::kRefuse);
}
struct StoredRow {
  const char* name;
  vsync::NoteID note;
  const crdt::Doc* doc;
  const LabDevice* signer;
  const LabPerson* as;
  bool believed;
};

// A snapshot already in the note's slot when the store opens again, with the root key "stored"
// only it holds: read as the base was judged on arrival, or held and not believed.
TEST(BaseTable, AReopenedStoreReadsAStoredSnapshotAsItWasJudgedOnArrival) {
  const AuthorityLab lab;
  const vsync::NoteID home = vsync::kHomeManifestID;
  const LabDevice fresh = testing::NewDevice();  // Olga's, named only inside the snapshot
  const auto stored = [](const crdt::Doc& from, const std::function<void(crdt::Doc&)>& also) {
    crdt::Doc doc = testing::Copy(from);
    also(doc);
    doc.Put(crdt::kRootObjId, "stored", crdt::NewInt(1));
    doc.Commit("stored", 6000);
    return doc;
  };
  const crdt::Doc note = stored(lab.first(), [](crdt::Doc&) {});
  const crdt::Doc manifest = stored(lab.manifest(), [](crdt::Doc&) {});
  const crdt::Doc with_fresh = stored(lab.manifest(), [&](crdt::Doc& d) {
    EXPECT_TRUE(
        notedoc::PutDevice(d, testing::DeviceRecord(base::Hex(lab.home), fresh, lab.olga)).ok());
  });
  const StoredRow rows[] = {
      {"Will's snapshot of a note", lab.note, &note, &lab.will.device, &lab.will, true},
      {"an unknown device's snapshot of a note", lab.note, &note, &lab.made_up, &lab.will, false},
      {"an unknown device's snapshot of the home manifest", home, &manifest, &lab.made_up,
       &lab.olga, false},
      {"the home manifest's snapshot by a device only it certifies", home, &with_fresh, &fresh,
       &lab.olga, true},
  };
  for (const StoredRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.olga);
    const Arrival b = lab.Base(*row.doc, *row.signer, row.as->user, row.note);
    const auto slot =
        lab.ring->Seal(vsync::kKindSnapshot, vsync::EncodeEnvelope(b.signature, b.change, b.who),
                       vsync::ChunkKey{row.note, vsync::Hash32{}});
    ASSERT_TRUE(slot.ok());
    ASSERT_TRUE(judge->blobs().PutSnapshot(row.note, *slot).ok());
    judge->Reopen();
    for (int read = 0; read < 2; ++read) {
      EXPECT_EQ(judge->Text(row.note).find("stored;") != std::string::npos, row.believed);
    }
    EXPECT_TRUE(judge->blobs().HasSnapshot(row.note)) << "kept, whatever it reads as";
  }
}

// The shared scope has no founder pinned here: a stored snapshot of its membership stands on a
// device its stored changes certify, not on one only the snapshot names.
TEST(BaseTable, AStoredScopeSnapshotStandsOnADeviceItsStoredChangesCertify) {
  const AuthorityLab lab;
  const vsync::NoteID scope_doc = vsync::ManifestID(lab.shared);
  const std::string scope_hex = base::Hex(lab.shared);
  std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.olga);
  auto logged = judge->store().Load(scope_doc);
  ASSERT_TRUE(logged.ok()) << logged.error().Text();
  crdt::Doc only_in_snapshot = testing::Copy(*logged);
  ASSERT_TRUE(
      notedoc::PutDevice(*logged, testing::DeviceRecord(scope_hex, lab.olga.device, lab.olga))
          .ok());
  logged->Commit("device", 7000);
  ASSERT_TRUE(judge->store().Commit(*logged, scope_doc).ok());
  ASSERT_TRUE(notedoc::PutDevice(only_in_snapshot,
                                 testing::DeviceRecord(scope_hex, lab.will.device, lab.olga))
                  .ok());
  only_in_snapshot.Commit("device", 7000);
  struct Row {
    const char* name;
    const crdt::Doc* doc;
    const LabDevice* signer;
    Verdict want;
  };
  const Row rows[] = {
      {"a device the stored changes certify", &*logged, &lab.olga.device, Verdict::kAllow},
      {"a device only the snapshot names", &only_in_snapshot, &lab.will.device, Verdict::kHold},
      {"an unknown device", &*logged, &lab.made_up, Verdict::kHold},
  };
  const ScopeAuthorizer& authz = judge->authorizer();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Arrival b = lab.Base(*row.doc, *row.signer, lab.olga.user, scope_doc);
    const vsync::ChunkKey slot{scope_doc, vsync::Hash32{}};
    EXPECT_EQ(authz.MayAdoptUnpublishedBase(slot, b.who, b.signature, b.change), Verdict::kHold);
    EXPECT_EQ(authz.MayKeepStoredBase(slot, b.who, b.signature, b.change), row.want);
  }
}

}  // namespace
}  // namespace tavry::reconcile
