// Thinning a note against a bucket, fetching back what it let go, and fetching a note's holes.
#include <gtest/gtest.h>

#include "vsync/bucketsync/memory_peer_test_util.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using testing::BulkMemoryPeer;
using testing::Dump;
using testing::Edit;
using testing::MemoryBucket;
using testing::Seq;
using testing::Vault;

const NoteID kN = Seq<16>(9);

// Three changes of one note, each in a commit of its own; their keys in order.
std::vector<ChunkKey> WriteThree(Vault& v) {
  // One document is carried through the loop, so each change builds on the one before: keys[0] is
  // the parent of keys[1], and keys[1] of keys[2]. The hole tests rely on this chain, and the last
  // value written gives the n=3 dumps.
  crdt::Doc doc = crdt::Doc::New();
  std::vector<ChunkKey> keys;
  for (int i = 1; i <= 3; ++i) {
    Edit(doc, "n", i, 1000 * i);
    std::vector<ChunkKey> made = *v.store->Commit(doc, kN);
    keys.insert(keys.end(), made.begin(), made.end());
  }
  return keys;
}

TEST(Thinning, LetsGoOnlyWhatTheBucketHoldsAndFetchesItBack) {
  Vault v;
  const std::vector<ChunkKey> keys = WriteThree(v);
  ASSERT_EQ(keys.size(), 3u);
  MemoryBucket bucket;
  for (int i = 0; i < 2; ++i) bucket.chunks[keys[i]] = *v.store->ChunkBytes(keys[i]);

  // A document whose history is its authority, or a bucket without the note, leaves it whole.
  auto reserved =
      v.store->thinning().ThinAgainst({{kFolderRegistryID, keys[0].hash}}, kFolderRegistryID);
  ASSERT_FALSE(reserved.ok());
  EXPECT_TRUE(base::Is(reserved.error(), ErrNotMine));
  // An empty listing ends the call before a snapshot is written, yet thinning is already switched
  // on by then; the next two checks pin both. The reserved note was turned away before the switch.
  EXPECT_EQ(*v.store->thinning().ThinAgainst({}, kN), 0);
  EXPECT_TRUE(v.store->thinning().Thinning());
  EXPECT_FALSE(v.blobs->HasSnapshot(kN));

  std::vector<ChunkKey> at_bucket;
  for (const auto& [key, bytes] : bucket.chunks) at_bucket.push_back(key);
  // The fresh snapshot covers all three changes but the listing names two, and only keys in both
  // sets are deleted: 3 covered, 2 listed, 2 gone.
  EXPECT_EQ(*v.store->thinning().ThinAgainst(at_bucket, kN), 2);
  EXPECT_EQ(*v.store->ChunkKeysOf(kN), std::vector<ChunkKey>{keys[2]});  // not at the bucket
  EXPECT_TRUE(v.store->versions().Thinned(kN));
  EXPECT_EQ(*v.store->thinning().ThinAgainst(at_bucket, kN), 0);  // once is enough
  EXPECT_EQ(Dump(*v.store->Load(kN)), "n=3;");

  // A short answer has its missing keys asked again.
  BulkMemoryPeer peer(bucket);
  peer.answer_at_most = 1;
  ASSERT_TRUE(v.store->thinning().PullCovered(peer, kN).ok());
  // The first request carries both keys and gets one back, so a second goes out for the remaining
  // one.
  EXPECT_EQ(bucket.get_many, (std::vector<size_t>{2, 1}));
  EXPECT_FALSE(v.store->versions().Thinned(kN));
  EXPECT_EQ(v.store->ChunkKeysOf(kN)->size(), 3u);
  EXPECT_TRUE(v.store->thinning().PullCovered(peer, kN).ok());  // nothing wanted, nothing thinned

  // The bucket lost them since: the earlier versions are gone.
  EXPECT_EQ(*v.store->thinning().ThinAgainst(at_bucket, kN), 2);
  // The overload without a peer never asks the bucket, so the two changes were deleted on the old
  // listing alone; a peer over an empty bucket then has nothing to return.
  MemoryBucket emptied;
  BulkMemoryPeer gone(emptied);
  auto fetched = v.store->thinning().PullCovered(gone, kN);
  ASSERT_FALSE(fetched.ok());
  EXPECT_TRUE(base::Is(fetched.error(), ErrEarlierGone));
}

TEST(Thinning, DeletesNothingTheBucketDoesNotGiveBackAsStoredHere) {
  Vault v;
  const std::vector<ChunkKey> keys = WriteThree(v);
  MemoryBucket honest;
  for (const ChunkKey& k : keys) honest.chunks[k] = *v.store->ChunkBytes(k);
  MemoryBucket phantom = honest;  // lists a key it does not hold
  phantom.chunks[keys[1]].clear();
  MemoryBucket swapped = honest;  // gives another change's bytes under a key
  swapped.chunks[keys[0]] = honest.chunks[keys[1]];
  for (MemoryBucket* lying : {&phantom, &swapped}) {
    BulkMemoryPeer peer(*lying);
    // One chunk that fails the comparison keeps the whole note, so 0 is expected although the
    // other two would match.
    EXPECT_EQ(*v.store->thinning().ThinAgainst(keys, peer, kN), 0);
    EXPECT_EQ(v.store->ChunkKeysOf(kN)->size(), 3u);
    EXPECT_FALSE(v.store->versions().Thinned(kN));
  }
  BulkMemoryPeer peer(honest);
  peer.answer_at_most = 2;  // a short answer is asked again, not taken for a refusal
  // The first answer brings two matching chunks and the second request the last one. All three
  // changes go, so the load below has only the snapshot to read from.
  EXPECT_EQ(*v.store->thinning().ThinAgainst(keys, peer, kN), 3);
  EXPECT_TRUE(v.store->versions().Thinned(kN));
  EXPECT_EQ(Dump(*v.store->Load(kN)), "n=3;");
}

TEST(Thinning, ASnapshotThatReadsOtherwiseThanTheLogGoesAndNothingElse) {
  Vault v;
  const std::vector<ChunkKey> keys = WriteThree(v);
  MemoryBucket bucket;
  for (const ChunkKey& k : keys) bucket.chunks[k] = *v.store->ChunkBytes(k);
  BulkMemoryPeer peer(bucket);
  // The same clock over a document one character apart.
  v.store->thinning().thin_snapshot_for_testing = [&](const NoteID& note) {
    crdt::Doc doc = *v.store->Load(note);
    const std::vector<crdt::ChangeMeta> clock = doc.ChangeMetadata();
    crdt::Doc other = doc.Fork();
    other.Put(crdt::kRootObjId, "x", crdt::NewStr("y"));
    std::vector<uint8_t> record = EncodeSnapshotClock(clock, *other.Save(), false, std::nullopt);
    // Runs between the write of the snapshot and its read back, so the check against the log meets
    // this record instead of the real one.
    ASSERT_TRUE(v.store->snapshots().PutSnapshotRecord(note, record).ok());
  };
  auto thinned = v.store->thinning().ThinAgainst(keys, peer, kN);
  ASSERT_FALSE(thinned.ok());
  EXPECT_TRUE(base::Is(thinned.error(), ErrNotMine));
  // Both mismatch messages, for heads and for content, contain this word, so the test does not
  // depend on which difference is found first.
  EXPECT_NE(thinned.error().Text().find("different"), std::string::npos) << thinned.error().Text();
  EXPECT_FALSE(v.blobs->HasSnapshot(kN));
  EXPECT_EQ(v.store->ChunkKeysOf(kN)->size(), 3u);
  EXPECT_EQ(Dump(*v.store->Load(kN)), "n=3;");
}

TEST(Holes, ManyAreAskedForInBoundedRequestsAndAllLand) {
  Vault a;
  crdt::Doc doc = crdt::Doc::New();
  std::vector<ChunkKey> keys;
  for (int i = 1; i <= 600; ++i) {
    Edit(doc, "n", i, i);
    std::vector<ChunkKey> made = *a.store->Commit(doc, kN);
    keys.insert(keys.end(), made.begin(), made.end());
  }
  ASSERT_EQ(keys.size(), 600u);
  MemoryBucket bucket;
  for (const ChunkKey& k : keys) bucket.chunks[k] = *a.store->ChunkBytes(k);
  Vault b(a.ring, 1);
  b.keys.Publish(Seq<16>(200), a.key.pub);
  // Every second change arrives: each one's parent is a hole.
  for (size_t i = 1; i < keys.size(); i += 2) {
    ASSERT_TRUE(b.store->ingest().Ingest(bucket.chunks[keys[i]], keys[i]).ok());
  }
  // Indexes 1, 3 and so on up to 599 were ingested, so the 300 even ones are missing. Any parent
  // they have is odd and already held, which is why a single pull can close everything.
  ASSERT_EQ(b.store->thinning().HistoryHoles(kN).size(), 300u);
  BulkMemoryPeer peer(bucket);
  peer.answer_at_most = 100;
  EXPECT_EQ(*b.store->thinning().PullHoles(peer, kN), 300);
  // 300 are wanted, with at most 256 per request and 100 per answer: ask 256, get 100; ask the
  // remaining 200, get 100; ask the last 100.
  EXPECT_EQ(bucket.get_many, (std::vector<size_t>{256, 200, 100}));
  EXPECT_TRUE(b.store->thinning().HistoryHoles(kN).empty());
  EXPECT_EQ(Dump(*b.store->Load(kN)), "n=600;");
}

TEST(Holes, StoredChangesThatDoNotParseAreListed) {
  Vault v;
  const std::vector<ChunkKey> keys = WriteThree(v);
  EXPECT_TRUE(v.store->thinning().UnparseableChanges(kN)->empty());
  const ChunkKey junk{kN, Seq<32>(77)};
  Attribution who = *v.signer.AttributionFor(kN);
  who.prov = {};
  const std::vector<uint8_t> garbage = {1, 2, 3, 4};
  // The envelope is signed and sealed for its key, so the chunk opens; only the four payload bytes
  // fail to parse as a change. Putting it straight into the blob store goes around ingest.
  Signature sig = v.signer.Sign(EnvelopeMessage(junk, who), kN);
  ASSERT_TRUE(
      v.blobs->Put(junk, *v.ring->Seal(kKindChange, EncodeEnvelope(sig, garbage, who), junk)).ok());
  EXPECT_EQ(*v.store->thinning().UnparseableChanges(kN), std::vector<ChunkKey>{junk});
}

TEST(Holes, AreTheChangesHeldOnesBuildOnAndLandAsTheyAreFetched) {
  Vault a;
  const std::vector<ChunkKey> keys = WriteThree(a);
  MemoryBucket bucket;
  for (const ChunkKey& k : keys) bucket.chunks[k] = *a.store->ChunkBytes(k);
  Vault b(a.ring, 1);
  b.keys.Publish(Seq<16>(200), a.key.pub);
  EXPECT_TRUE(b.store->thinning().HistoryHoles(kN).empty());
  ASSERT_TRUE(b.store->ingest().Ingest(bucket.chunks[keys[2]], keys[2]).ok());
  // Only the direct parent is known to be missing. The first change stays unseen until the second
  // lands and names it, so a chain of holes needs one pull per level.
  EXPECT_EQ(b.store->thinning().HistoryHoles(kN), std::vector<Hash32>{keys[1].hash});

  BulkMemoryPeer peer(bucket);
  EXPECT_EQ(*b.store->thinning().PullHoles(peer, kN), 1);
  EXPECT_EQ(b.store->thinning().HistoryHoles(kN), std::vector<Hash32>{keys[0].hash});
  EXPECT_EQ(*b.store->thinning().PullHoles(peer, kN), 1);
  EXPECT_TRUE(b.store->thinning().HistoryHoles(kN).empty());
  EXPECT_EQ(*b.store->thinning().PullHoles(peer, kN), 0);
  // The third pull had no holes to ask for and sent no request.
  EXPECT_EQ(bucket.get_many, (std::vector<size_t>{1, 1}));
  EXPECT_EQ(Dump(*b.store->Load(kN)), "n=3;");

  // A getter that gives nothing lands nothing and is no error.
  Vault c(a.ring, 2);
  c.keys.Publish(Seq<16>(200), a.key.pub);
  ASSERT_TRUE(c.store->ingest().Ingest(bucket.chunks[keys[2]], keys[2]).ok());
  MemoryBucket none;
  BulkMemoryPeer empty(none);
  EXPECT_EQ(*c.store->thinning().PullHoles(empty, kN), 0);
}

}  // namespace
}  // namespace tavry::vsync
