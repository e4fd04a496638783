// A stored snapshot whose signer has no key yet when the store opens again: held, not believed,
// and verified once the key is known.
#include <gtest/gtest.h>

#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);

// The keys a reopened store learns late.
class LateKeys final : public Verifier {
 public:
  std::optional<PubKey> SigningKey(const DeviceID& device) const override {
    return keys.SigningKey(device);
  }
  std::optional<PubKey> RecordedKey(const DeviceID& device) const override {
    if (auto key = keys.SigningKey(device)) return key;
    return revoked.SigningKey(device);
  }
  uint64_t Epoch() const override { return keys.Epoch(); }

  DeviceKeys keys;
  DeviceKeys revoked;  // recorded, no longer signing
};

// Answers a base of a membership document from an unpublished device as told, and counts.
class UnpublishedBases final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey&, const Attribution&) const override { return Verdict::kHold; }
  std::optional<Verdict> MayAdoptUnpublishedBase(const ChunkKey&, const Attribution&,
                                                 base::ByteSpan, base::ByteSpan) const override {
    ++asked;
    return verdict;
  }

  Verdict verdict = Verdict::kHold;
  mutable int asked = 0;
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
  // The note reads as written, through a load or a reserved document's shared copy.
  void ExpectWritten(const NoteID& note) {
    auto peeked = v.store->Peek(note);
    ASSERT_TRUE(peeked.ok()) << peeked.error().Text();
    EXPECT_EQ(Dump(**peeked), Dump(doc));
  }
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
    t.ExpectWritten(kA);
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
    t.ExpectWritten(kA);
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
  base::Result<void> over = t.v.store->snapshots().Snapshot(kA);
  ASSERT_FALSE(over.ok()) << "no snapshot of the stored changes is written over it";
  EXPECT_TRUE(base::Is(over.error(), ErrPartialHistory)) << over.error().Text();
  EXPECT_TRUE(t.v.blobs->HasSnapshot(kA)) << "kept for when its signer is known";

  t.Publish(t.v.key.pub);
  EXPECT_EQ(t.Released(), std::vector<NoteID>{kA});
  t.ExpectWritten(kA);
}

// A device revoked since it made the base that alone holds the history: the note still reads, its
// snapshot checked against the key recorded for it; another key there refuses it.
TEST(HeldSnapshot, ASnapshotOfADeviceRevokedSinceReadsCheckedAgainstItsRecordedKey) {
  for (const bool right_key : {true, false}) {
    SCOPED_TRACE(right_key ? "the signer's key" : "another key");
    Reopened t;
    t.late.revoked.Publish(t.signer, right_key ? t.v.key.pub : vident::NewDeviceKey()->pub);
    t.Write(kA, true);
    auto read = t.v.store->snapshots().ReadSnapshotCut(kA);
    ASSERT_EQ(read.ok(), right_key) << (read.ok() ? "" : read.error().Text());
    if (right_key) {
      t.ExpectWritten(kA);
      continue;
    }
    EXPECT_NE(read.error().Text().find("snapshot signature: "), std::string::npos);
    EXPECT_FALSE(base::Is(read.error(), ErrSnapshotSignerUnknown));
  }
}

// The membership's keys are learnt from its own documents: until an authority is attached, the
// home manifest reads from its snapshot, which is still held; then the snapshot stands only as the
// authority allows it, as it would a base from a device no verifier publishes.
TEST(HeldSnapshot, AMembershipDocumentReadsUntilTheAuthorityIsHereThenAsItJudges) {
  Reopened t;
  t.Write(kHomeManifestID, true);
  for (int i = 0; i < 2; ++i) t.ExpectWritten(kHomeManifestID);
  EXPECT_TRUE(t.Released().empty());

  UnpublishedBases authority;
  t.v.store->ingest().SetAuthorizer(&authority);
  EXPECT_TRUE(t.Released().empty()) << "the authority holds it";
  const auto peeked = t.v.store->Peek(kHomeManifestID);
  ASSERT_FALSE(peeked.ok()) << "a read taken before the authority came is not kept";
  EXPECT_TRUE(base::Is(peeked.error(), ErrSnapshotSignerUnknown));

  authority.verdict = Verdict::kAllow;
  EXPECT_EQ(t.Released(), std::vector<NoteID>{kHomeManifestID});
  const int asked = authority.asked;
  for (int i = 0; i < 2; ++i) t.ExpectWritten(kHomeManifestID);
  EXPECT_EQ(authority.asked, asked) << "an allowed snapshot is not asked about again";
}

}  // namespace
}  // namespace tavry::vsync
