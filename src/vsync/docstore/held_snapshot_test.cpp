// A stored snapshot whose signer has no key yet when the store opens again: held, not believed,
// and verified once the key is known.
#include <gtest/gtest.h>

#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);

// The keys a reopened store learns late, and whether they are the membership's yet.
class LateKeys final : public Verifier {
 public:
  std::optional<PubKey> SigningKey(const DeviceID& device) const override {
    return keys.SigningKey(device);
  }
  uint64_t Epoch() const override { return keys.Epoch(); }
  bool SpeaksForMembership() const override { return speaks; }

  DeviceKeys keys;
  bool speaks = true;
};

// One vault whose store is opened again with keys learnt late.
struct Reopened {
  // Five edits of `note` under a snapshot signed by the vault's device; with `drop_changes` the
  // snapshot is all that holds them, as after a base was taken up or the history thinned.
  void Write(const NoteID& note, bool drop_changes) {
    SCOPED_TRACE("writing");
    for (int i = 0; i < 5; ++i) Edit(doc, "k" + std::to_string(i), i);
    auto keys = v.store->Commit(doc, note);
    ASSERT_TRUE(keys.ok()) << keys.error().Text();
    ASSERT_TRUE(v.store->snapshots().Snapshot(note).ok());
    if (drop_changes) {
      for (const ChunkKey& k : *keys) ASSERT_TRUE(v.blobs->Delete(k).ok());
    }
    v.Open(&late);  // a new run, before the signer's key is known
  }
  void Publish(const PubKey& key) { late.keys.Publish(signer, key); }
  std::vector<NoteID> Released() { return v.store->ingest().Requarantine(); }

  const DeviceID signer = Seq<16>(200);  // the vault's device, as the store util makes it
  Vault v;
  LateKeys late;
  crdt::Doc doc = crdt::Doc::New();
};

TEST(HeldSnapshot, StoredChangesStandInUntilTheSignerIsKnownThenItIsVerified) {
  for (const bool right_key : {true, false}) {
    SCOPED_TRACE(right_key ? "the signer's key" : "another key");
    Reopened t;
    t.Write(kA, false);
    auto held = t.v.store->snapshots().ReadSnapshotCut(kA);
    ASSERT_FALSE(held.ok());
    EXPECT_TRUE(base::Is(held.error(), ErrSnapshotSignerUnknown)) << held.error().Text();
    auto loaded = t.v.store->Load(kA);
    ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
    EXPECT_EQ(Dump(*loaded), Dump(t.doc));
    EXPECT_TRUE(t.Released().empty()) << "no key yet: still held";

    t.Publish(right_key ? t.v.key.pub : vident::NewDeviceKey()->pub);
    EXPECT_EQ(t.Released(), std::vector<NoteID>{kA});
    EXPECT_TRUE(t.Released().empty()) << "released once";
    auto read = t.v.store->snapshots().ReadSnapshotCut(kA);
    EXPECT_EQ(read.ok(), right_key) << (read.ok() ? "" : read.error().Text());
    if (!right_key) {
      EXPECT_NE(read.error().Text().find("snapshot signature: "), std::string::npos);
      EXPECT_FALSE(base::Is(read.error(), ErrSnapshotSignerUnknown));
    }
    loaded = t.v.store->Load(kA);
    ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
    EXPECT_EQ(Dump(*loaded), Dump(t.doc));
  }
}

// What only the snapshot holds is neither taken unchecked nor read as an empty note.
TEST(HeldSnapshot, ASnapshotThatAloneHoldsTheHistoryFailsTheLoadUntilItsSignerIsKnown) {
  Reopened t;
  t.Write(kA, true);
  for (int i = 0; i < 2; ++i) {
    auto loaded = t.v.store->Load(kA);
    ASSERT_FALSE(loaded.ok()) << Dump(*loaded);
    EXPECT_TRUE(base::Is(loaded.error(), ErrSnapshotSignerUnknown));
    EXPECT_NE(loaded.error().Text().find("it covers 5 change(s) not stored here"),
              std::string::npos)
        << loaded.error().Text();
  }
  EXPECT_FALSE(t.v.store->snapshots().SnapshotIsCut(kA));
  EXPECT_TRUE(t.v.blobs->HasSnapshot(kA)) << "kept for when its signer is known";

  t.Publish(t.v.key.pub);
  EXPECT_EQ(t.Released(), std::vector<NoteID>{kA});
  auto loaded = t.v.store->Load(kA);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(Dump(*loaded), Dump(t.doc));
}

// The membership's keys are learnt from its own documents: while the verifier does not speak
// for the membership yet, the home manifest reads from its snapshot, which is still held and
// judged again once the membership speaks.
TEST(HeldSnapshot, TheHomeManifestReadsBeforeTheMembershipSpeaksAndIsVerifiedAfter) {
  Reopened t;
  t.late.speaks = false;
  t.Write(kHomeManifestID, true);
  for (int i = 0; i < 2; ++i) {
    auto peeked = t.v.store->Peek(kHomeManifestID);
    ASSERT_TRUE(peeked.ok()) << peeked.error().Text();
    EXPECT_EQ(Dump(**peeked), Dump(t.doc));
  }
  EXPECT_TRUE(t.Released().empty());

  t.late.speaks = true;  // and gives no key for the signer
  EXPECT_TRUE(t.Released().empty());
  auto peeked = t.v.store->Peek(kHomeManifestID);
  ASSERT_FALSE(peeked.ok()) << "a read taken before the membership spoke is not kept";
  EXPECT_TRUE(base::Is(peeked.error(), ErrSnapshotSignerUnknown));

  t.Publish(t.v.key.pub);
  EXPECT_EQ(t.Released(), std::vector<NoteID>{kHomeManifestID});
  peeked = t.v.store->Peek(kHomeManifestID);
  ASSERT_TRUE(peeked.ok()) << peeked.error().Text();
  EXPECT_EQ(Dump(**peeked), Dump(t.doc));
}

}  // namespace
}  // namespace tavry::vsync
