/*
 * Runs BucketSync rounds between device stores and a bucket held in memory, then checks both what
 * the store ended up with and which requests the round made to get there. Two devices that share a
 * bucket exchange changes through it: one round pushes A's chunks, a later round of B fetches
 * them, and the bucket's counters and lists (`puts`, `put_many`, `gets`, `fetched`) show the path
 * taken. The peer's type chooses that path, since a bulk peer is served in batches from a manifest
 * and a plain one chunk by chunk. Hooks, authorizers and captured log lines are handed over by
 * pointer or reference, so they are declared ahead of the stores or reset before they go.
 */
#include "vsync/bucketsync/bucket_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "vlog/vlog.h"
#include "vsync/bucketsync/memory_peer_test_util.h"
#include "vsync/bucketsync/round_test_util.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using testing::BulkMemoryPeer;
using testing::Dump;
using testing::Edit;
using testing::Filler;
using testing::MemoryBucket;
using testing::MemoryPeer;
using testing::NoteNumber;
using testing::Seq;
using testing::Vault;

// Commits one change to each of the notes first..first+count-1.
void Write(Vault& device, int first, int count, size_t filler = 0) {
  // Each note gets a new document and a single commit, hence one stored chunk. The tests lean on
  // that when they compare chunk counts with note counts.
  for (int i = first; i < first + count; ++i) {
    crdt::Doc doc = crdt::Doc::New();
    doc.Put(crdt::kRootObjId, "filler", crdt::NewStr(Filler(filler, i)));
    Edit(doc, "n", i);
    // A failed ASSERT in a helper returns from the helper alone; the calling test runs on with
    // fewer notes than it asked for.
    ASSERT_TRUE(device.store->Commit(doc, NoteNumber(i)).ok());
  }
}

// One device and an empty bucket in memory.
struct Solo {
  // The order of the members matters twice: `sync` is built from `a.store` and `peer` from
  // `bucket`, and the tests unpack the struct by position as [a, sync, bucket, peer].
  Vault a;
  BucketSync sync{*a.store};
  MemoryBucket bucket;
  BulkMemoryPeer peer{bucket};
};

// Two devices of one vault: one key ring, each device's key published to the other.
struct Pair {
  // `a` is declared before `b`, so its ring exists when `b` is built from it. In the key tables
  // Seq<16>(200) stands for A's device and Seq<16>(201) for B's; without these entries neither
  // could verify the other's signatures.
  Pair() : b(a.ring, 1) {
    a.keys.Publish(Seq<16>(201), b.key.pub);
    b.keys.Publish(Seq<16>(200), a.key.pub);
  }
  Vault a;
  Vault b;
  BucketSync a_sync{*a.store}, b_sync{*b.store};
};

// Two limits close a batch, the byte budget and a count of 256 chunks, and whichever is reached
// first decides.
TEST(BulkRound, PushBatchesKeepToTheBudgetAndTo256Chunks) {
  struct Case {
    const char* name;
    int64_t budget;
    int notes;
    int big;  // the note whose chunk is 2 MiB, or -1
    std::vector<size_t> batches;
  };
  // The 300 small chunks stay far below 1 MiB together, so the count splits them: 256, then the
  // remaining 44. In the last case notes 0 to 4 fill a batch of 5, note 5 exceeds the whole budget
  // and travels in a batch of its own rather than being held back, and notes 6 to 9 make the batch
  // of 4.
  const Case cases[] = {
      {"300 small chunks, 1 MiB", 1 << 20, 300, -1, {256, 44}},
      {"a budget of 0 is 1 MiB", 0, 300, -1, {256, 44}},
      {"a 2 MiB chunk goes alone", 0, 10, 5, {5, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solo s;
    auto& [a, sync, bucket, peer] = s;
    // Notes are written one at a time so that a single one can get the 2 MiB filler.
    for (int i = 0; i < c.notes; ++i) Write(a, i, 1, i == c.big ? 2 << 20 : 200);
    peer.budget = c.budget;
    RoundResult round = sync.SyncBlobs(peer);
    ASSERT_TRUE(round.ok()) << round.error->Text();
    EXPECT_EQ(bucket.put_many, c.batches);
    EXPECT_EQ(bucket.chunks.size(), static_cast<size_t>(c.notes));
    // No single puts: the round did not reach the full count by falling back to chunk-by-chunk
    // pushing.
    EXPECT_EQ(bucket.puts, 0);
  }
}

TEST(BulkRound, PeersWithoutBulkOrWithAFailedManifestGoNoteByNote) {
  for (bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "manifest fails" : "no bulk interface");
    Vault a;
    BucketSync sync(*a.store);
    Write(a, 0, 12);
    MemoryBucket bucket;
    BulkMemoryPeer bulk_peer(bucket);
    // Matters in the second pass alone; in the first the bulk peer is never handed to the round.
    bulk_peer.fail_manifest = true;
    MemoryPeer plain(bucket);
    // The cast gives both branches of the conditional a common type, BlobPeer&. The round then
    // finds out by itself whether the object behind it also offers the bulk interface.
    RoundResult round = sync.SyncBlobs(bulk ? static_cast<BlobPeer&>(bulk_peer) : plain);
    ASSERT_TRUE(round.ok()) << round.error->Text();
    EXPECT_EQ(bucket.puts, 12);
    EXPECT_TRUE(bucket.put_many.empty());
    // The bulk peer is asked for its manifest once. That failure is not the round's error: the
    // fallback still pushes the 12 chunks and the round ends well.
    EXPECT_EQ(bucket.manifests, bulk ? 1 : 0);
  }
}

TEST(PushNotes, AFailedPutManyGoesChunkByChunkForTheRestOfTheCall) {
  Solo s;
  auto& [a, sync, bucket, peer] = s;
  Write(a, 0, 300);
  peer.fail_put_many = true;
  ASSERT_TRUE(sync.PushAllBlobs(peer).ok());
  // The refused batch of 256 is the only one tried. The other 44 chunks are not offered as a
  // second batch, and all 300 go out through Put, including those of the refused batch.
  EXPECT_EQ(bucket.put_many, std::vector<size_t>{256});
  EXPECT_EQ(bucket.puts, 300);
  EXPECT_EQ(bucket.chunks.size(), 300u);

  // Start heads that reach every stored chunk push nothing; empty ones push the whole note.
  MemoryBucket fresh;
  MemoryPeer plain(fresh);
  // The note has one change, so its current heads are that change. With them as the start, the
  // stored chunk lies at the start and is held back.
  const Heads heads = *a.store->HeadsOf(NoteNumber(7));
  ASSERT_TRUE(sync.PushNotes(plain, {NoteNumber(7)}, [&](const NoteID&) { return heads; }).ok());
  EXPECT_EQ(fresh.puts, 0);
  ASSERT_TRUE(sync.PushNotes(plain, {NoteNumber(7)}, [](const NoteID&) { return Heads{}; }).ok());
  EXPECT_EQ(fresh.puts, 1);
}

// A reply shorter than the request is progress, and the rest is asked for again; a reply with
// nothing in it ends the fetching, or the round would ask forever.
TEST(BulkRound, ShortRepliesAreAskedAgainAndEmptyOnesLeaveTheBucketUnconverged) {
  struct Case {
    const char* name;
    size_t answer_at_most;
    size_t landed;
    size_t requests;
    bool converged;
  };
  // Seven at a time, 40 chunks take five full replies (35 chunks) and a sixth with the last 5.
  // With empty replies there is one request, nothing lands, and the round still ends without an
  // error.
  const Case cases[] = {
      {"whole replies", SIZE_MAX, 40, 1, true},
      {"seven at a time", 7, 40, 6, true},
      {"nothing", 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    Write(p.a, 0, 40);
    MemoryBucket bucket;
    BulkMemoryPeer a_peer(bucket), b_peer(bucket);
    ASSERT_TRUE(p.a_sync.SyncBlobs(a_peer).ok());
    b_peer.answer_at_most = c.answer_at_most;
    RoundResult pulled = p.b_sync.SyncBlobs(b_peer);
    ASSERT_TRUE(pulled.ok()) << pulled.error->Text();
    EXPECT_EQ(pulled.landed.size(), c.landed);
    EXPECT_EQ(bucket.get_many.size(), c.requests);
    // An incomplete pull must not leave a convergence mark, since a marked bucket would be passed
    // by while B still lacks its chunks.
    EXPECT_EQ(p.b.store->marks().BucketConverged(b_peer), c.converged);
  }
}

TEST(BulkRound, StructureDocumentsThenSnapshotsAreFetchedFirst) {
  Vault b;
  BucketSync sync(*b.store);
  MemoryBucket bucket;
  const ChunkKey change{NoteNumber(1), Seq<32>(1)};
  const ChunkKey snapshot{NoteNumber(2), Hash32{}};
  const ChunkKey later{NoteNumber(3), Seq<32>(3)};
  const ChunkKey structure{kFolderRegistryID, Seq<32>(9)};
  // The bytes are no real chunks and go straight into the bucket. The test looks at the order of
  // the requests and not at what the store makes of the replies, so the round's result is dropped.
  for (const ChunkKey& key : {change, snapshot, later, structure}) bucket.chunks[key] = {1, 2, 3};
  BulkMemoryPeer peer(bucket);
  (void)sync.PullBlobs(peer);
  // The structure document comes first although its key was put in last, the snapshot of note 2
  // overtakes the change of note 1, and the two plain changes follow in note order.
  EXPECT_EQ(bucket.fetched, (std::vector<ChunkKey>{structure, snapshot, change, later}));
}

TEST(BulkRound, AnEmptyBucketTakesTheStoreAndCountsAsAFutilePush) {
  Solo s;
  auto& [a, sync, bucket, peer] = s;
  Write(a, 0, 5);
  ASSERT_TRUE(sync.SyncBlobs(peer).ok());
  EXPECT_EQ(bucket.chunks.size(), 5u);
  // The push is counted at once, before anyone can know whether the node keeps the chunks; a later
  // round that finds them there takes the count back.
  EXPECT_EQ(a.store->marks().FutilePushes(), (std::pair<std::string, int64_t>{"memory", 1}));
  // The node forgot everything: the next round pushes into an empty bucket again.
  bucket.chunks.clear();
  ASSERT_TRUE(sync.SyncBlobs(peer).ok());
  EXPECT_EQ(a.store->marks().FutilePushes().second, 2);
  ASSERT_TRUE(sync.SyncBlobs(peer).ok());  // it kept them this time
  // The third round sees the five chunks still listed, so both the peer's name and the count are
  // cleared, not just lowered by one.
  EXPECT_EQ(a.store->marks().FutilePushes(), (std::pair<std::string, int64_t>{"", 0}));
}

TEST(BulkRound, AConvergedBucketCostsOneDigestRequestUntilEitherSideMoves) {
  Pair p;
  Write(p.a, 0, 20);
  MemoryBucket bucket;
  BulkMemoryPeer a_peer(bucket), b_peer(bucket);
  ASSERT_TRUE(p.a_sync.SyncBlobs(a_peer).ok());
  ASSERT_TRUE(p.b_sync.SyncBlobs(b_peer).ok());
  // Taken after both rounds, so that the checks below measure the two BucketConverged calls alone:
  // one digest request for each, and no manifest.
  const int manifests = bucket.manifests, digests = bucket.digests;
  EXPECT_TRUE(p.a.store->marks().BucketConverged(a_peer));
  EXPECT_TRUE(p.b.store->marks().BucketConverged(b_peer));
  EXPECT_EQ(bucket.manifests, manifests);
  EXPECT_EQ(bucket.digests, digests + 2);
  EXPECT_EQ(*p.a.store->marks().LocalDigest(), *p.b.store->marks().LocalDigest());

  // A push by A moves the bucket under B's mark; B's round takes the change.
  Write(p.a, 20, 1);
  // A's own commit is enough to void its mark, with the bucket unchanged.
  EXPECT_FALSE(p.a.store->marks().BucketConverged(a_peer));
  ASSERT_TRUE(p.a_sync.SyncBlobs(a_peer).ok());
  EXPECT_TRUE(p.a.store->marks().BucketConverged(a_peer));
  // Here the opposite side moved: B's store is as it was, but the bucket's digest no longer
  // matches B's mark.
  EXPECT_FALSE(p.b.store->marks().BucketConverged(b_peer));
  RoundResult round = p.b_sync.SyncBlobs(b_peer);
  EXPECT_EQ(round.landed, std::vector<NoteID>{NoteNumber(20)});
  EXPECT_EQ(Dump(*p.b.store->Load(NoteNumber(20))), Dump(*p.a.store->Load(NoteNumber(20))));

  // A commit while a round runs: the store moved by more than the round's pulls, so no mark.
  Vault c;
  BucketSync c_sync(*c.store);
  Write(c, 0, 3);
  MemoryBucket other;
  BulkMemoryPeer c_peer(other);
  c_peer.after_write = [&] {
    c_peer.after_write = nullptr;
    Write(c, 3, 1);
  };
  ASSERT_TRUE(c_sync.SyncBlobs(c_peer).ok());
  EXPECT_FALSE(c.store->marks().BucketConverged(c_peer));
}

// Refuses every change that arrives.
class RefuseAll final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey&, const Attribution&) const override { return Verdict::kRefuse; }
};

// B refuses every change; A wrote one change of note 0.
struct Refusing {
  Refusing() {
    p.b.store->ingest().SetAuthorizer(&refuse);
    Write(p.a, 0, 1);
  }
  // Declared before `p`, so destroyed after it: B's store keeps a pointer to this authorizer for
  // as long as it lives.
  RefuseAll refuse;
  Pair p;
  MemoryBucket bucket;
};

// A membership document changed on `v`: a refusal recorded before may lift.
void MoveMembership(Vault& v) {
  // The commit is local to `v`. The other device and the bucket learn of it only through a later
  // round.
  crdt::Doc manifest = crdt::Doc::New();
  Edit(manifest, "member", 1);
  ASSERT_TRUE(v.store->Commit(manifest, kHomeManifestID).ok());
}

TEST(BulkRound, ARefusedChangeIsFetchedAgainOnlyOnceTheMembershipMoves) {
  Refusing r;
  Pair& p = r.p;
  MemoryBucket& bucket = r.bucket;
  BulkMemoryPeer a_peer(bucket), b_peer(bucket);
  ASSERT_TRUE(p.a_sync.SyncBlobs(a_peer).ok());
  const ChunkKey refused = p.a.store->ChunkKeysOf(NoteNumber(0))->front();
  // Counts how often this one key was requested, so fetches of other keys, such as those of a
  // membership document, cannot disturb the result.
  auto fetches = [&] { return std::count(bucket.fetched.begin(), bucket.fetched.end(), refused); };

  (void)p.b_sync.SyncBlobs(b_peer);
  ASSERT_EQ(fetches(), 1);
  ASSERT_EQ(p.b.store->ingest().RefusedChunks().size(), 1u);
  for (int round = 0; round < 3; ++round) (void)p.b_sync.SyncBlobs(b_peer);
  EXPECT_EQ(fetches(), 1) << "a change refused as before was fetched again";
  // B counts as converged although it does not hold the chunk: a key refused under the present
  // membership is left at the bucket and does not stand in the way of the mark.
  EXPECT_TRUE(p.b.store->marks().BucketConverged(b_peer));

  // This changes B's store as well as its membership, so the mark falls and the earlier refusal no
  // longer counts.
  MoveMembership(p.b);
  EXPECT_FALSE(p.b.store->marks().BucketConverged(b_peer));
  (void)p.b_sync.SyncBlobs(b_peer);
  (void)p.b_sync.SyncBlobs(b_peer);
  // Two rounds ran since the move, yet there is one more fetch: the first asks again and is
  // refused under the new membership, and the second respects that new refusal.
  EXPECT_EQ(fetches(), 2);
  EXPECT_FALSE(p.b.store->questions().Holds(refused.note, {refused.hash}));
}

TEST(NoteByNote, ARefusedChangeIsFetchedAgainOnlyOnceTheMembershipMoves) {
  using Round = RoundResult (BucketSync::*)(BlobPeer&);
  // The three entry points share a signature, so one loop covers them. With a plain peer each goes
  // note by note, where the refused key must be passed over just as in the bulk round.
  const std::pair<const char*, Round> rounds[] = {
      {"sync", &BucketSync::SyncBlobs},
      {"pull", &BucketSync::PullBlobs},
      {"scope pull", &BucketSync::PullScopeBlobs},
  };
  for (const auto& [name, round] : rounds) {
    SCOPED_TRACE(name);
    // A new pair of devices for each entry point, as a refusal recorded by one would spare the
    // next its first fetch.
    Refusing r;
    Pair& p = r.p;
    MemoryBucket& bucket = r.bucket;
    MemoryPeer a_peer(bucket), b_peer(bucket);
    ASSERT_TRUE(p.a_sync.SyncBlobs(a_peer).ok());
    // Clears what A's push may have counted, so that the numbers below are B's fetches alone.
    bucket.gets = 0;
    for (int i = 0; i < 4; ++i) (void)(p.b_sync.*round)(b_peer);
    EXPECT_EQ(bucket.gets, 1) << "a change refused as before was fetched again";
    ASSERT_EQ(p.b.store->ingest().RefusedChunks().size(), 1u);

    MoveMembership(p.b);
    for (int i = 0; i < 2; ++i) (void)(p.b_sync.*round)(b_peer);
    EXPECT_EQ(bucket.gets, 2) << "a refusal that may lift was not asked again";
  }
}

TEST(BulkRound, CompletedNotesReachTheHookBetweenFetchesAndAreNotReportedAgain) {
  std::vector<std::pair<std::vector<NoteID>, bool>> calls;  // outlives the stores
  Pair p;
  p.b.store->rounds().SetBatchApplied(
      [&](const std::vector<NoteID>& notes, bool first) { calls.emplace_back(notes, first); });
  Write(p.a, 0, 10);
  MemoryBucket bucket;
  BulkMemoryPeer a_peer(bucket), b_peer(bucket);
  ASSERT_TRUE(p.a_sync.SyncBlobs(a_peer).ok());
  // Ten chunks at four per reply arrive as 4, 4 and 2, which gives the three calls expected below.
  // Each note has one chunk, so it is complete as soon as that chunk is taken in.
  b_peer.answer_at_most = 4;
  RoundResult round = p.b_sync.PullBlobs(b_peer);
  ASSERT_TRUE(round.ok());
  // The hook has already announced these notes. Listing them here too would make the caller reread
  // documents it has handled.
  EXPECT_TRUE(round.landed.empty());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].first.size(), 4u);
  EXPECT_TRUE(calls[0].second);
  EXPECT_FALSE(calls[1].second);
  EXPECT_FALSE(calls[2].second);
  EXPECT_TRUE(p.b.store->landed().Landed().empty());
}

TEST(BulkRound, SkippedNotesAreDroppedFromTheHomeBucketOnly) {
  Solo s;
  auto& [a, sync, bucket, peer] = s;
  Write(a, 0, 3);
  ASSERT_TRUE(sync.SyncBlobs(peer).ok());
  // Set after the first round, so the bucket already holds note 1 when the store begins to skip
  // it.
  a.store->whole_notes().SetSkip([](const NoteID& note) { return note == NoteNumber(1); });
  ASSERT_TRUE(sync.PullScopeBlobs(peer).ok());
  ASSERT_TRUE(sync.SyncScopeBlobs(peer, {NoteNumber(0)}, nullptr).ok());
  // A scope round leaves the skipped note alone, whether it pulls or pushes; the home round that
  // follows is the one that removes it, leaving 2 of the 3 chunks.
  EXPECT_TRUE(bucket.dropped.empty());
  ASSERT_TRUE(sync.SyncBlobs(peer).ok());
  EXPECT_EQ(bucket.dropped, std::vector<NoteID>{NoteNumber(1)});
  EXPECT_EQ(bucket.chunks.size(), 2u);
}

TEST(BulkRound, StaleCopiesGiveWayToTheBucketsResealedOnes) {
  // Device 0 wrote the change under the home key of the first generation; B holds that copy,
  // but only the key of the generation the vault rotated to.
  MadeRing old = testing::OwnerRing();
  RingChange rotated = *old.ring->Rotated(3, {}, testing::Key(30));
  RingChange finished = rotated.ring->MarkStoreResealed().ring->FinishRotation();
  const NoteID note = NoteNumber(1);
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "n", 1);
  // The same device under two rings: `before` seals with the old generation, `after` with the
  // rotated one.
  Vault before(old.ring, 0), after(rotated.ring, 0);
  const std::vector<ChunkKey> keys = *before.store->Commit(doc, note);
  ASSERT_EQ(keys.size(), 1u);
  // Sealing the same change under another key yields the same chunk key, so the two copies differ
  // in bytes but compete for one place in a store.
  ASSERT_EQ(*after.store->Commit(doc, note), keys);
  const ChunkBytes old_copy = *before.store->ChunkBytes(keys[0]);
  const ChunkBytes resealed = *after.store->ChunkBytes(keys[0]);

  for (bool bucket_resealed : {true, false}) {
    SCOPED_TRACE(bucket_resealed ? "the bucket holds a re-sealed copy" : "it holds the old one");
    Vault b(finished.ring, 1);
    b.keys.Publish(Seq<16>(200), after.key.pub);
    BucketSync sync(*b.store);
    // Written directly to the blob store, because Ingest opens what it takes in and B has no key
    // for this copy.
    ASSERT_TRUE(b.blobs->Put(keys[0], old_copy).ok());
    // This load is more than a check: it comes up empty because the copy cannot be opened, and in
    // doing so it puts the note among the stale ones.
    EXPECT_EQ(Dump(*b.store->Load(note)), "");
    ASSERT_TRUE(b.store->stale().IsStale(note));
    MemoryBucket bucket;
    bucket.chunks[keys[0]] = bucket_resealed ? resealed : old_copy;
    BulkMemoryPeer peer(bucket);
    RoundResult round = sync.PullBlobs(peer);
    ASSERT_TRUE(round.ok()) << round.error->Text();
    EXPECT_EQ(round.landed, bucket_resealed ? std::vector<NoteID>{note} : std::vector<NoteID>{});
    EXPECT_FALSE(
        b.store->stale().AnyStale());  // looked for either way, until a load finds it again
    EXPECT_EQ(Dump(*b.store->Load(note)), bucket_resealed ? "n=1;" : "");
    // The old copy stays in place when the bucket has nothing better; it is replaced, never just
    // deleted.
    EXPECT_EQ(*b.store->ChunkBytes(keys[0]), bucket_resealed ? resealed : old_copy);
  }
}

// Holds one change, as change authority does while the change's author is not yet named.
class HoldingOne final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey& key, const Attribution&) const override {
    return key == held ? Verdict::kHold : Verdict::kAllow;
  }
  ChunkKey held;
};

TEST(BulkRound, DebuggingExplainsWhatHeldChangesWaitOn) {
  HoldingOne authority;            // outlives the stores
  std::vector<std::string> lines;  // outlives the sink, which is reset below
  Pair p;
  const NoteID note = NoteNumber(4);
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "n", 1);
  // The same document is edited on after this commit, so the second change builds on the first.
  const ChunkKey first = (*p.a.store->Commit(doc, note))[0];
  Edit(doc, "n", 2);
  const ChunkKey second = (*p.a.store->Commit(doc, note))[0];
  authority.held = second;
  p.b.store->ingest().SetAuthorizer(&authority);
  // Being held is not an error: Ingest succeeds and the change waits in quarantine. B gets the
  // second change without the first, which is what the log lines must name.
  ASSERT_TRUE(p.b.store->ingest().Ingest(*p.a.store->ChunkBytes(second), second).ok());
  ASSERT_EQ(p.b.store->ingest().quarantine().size(), 1u);

  const std::string held = ShortHex(second.hash), on = ShortHex(first.hash);
  struct Case {
    bool lists_first;
    std::string line;
  };
  // The order counts, as both cases run on the same B. The second one offers `first` to the pull,
  // and once B stored it the held change would no longer be waiting on it.
  const Case cases[] = {
      {false, "vsync: held " + held + " of note 40000000 waits on " + on +
                  ", which the bucket does not list"},
      {true, "vsync: held " + held + " of note 40000000 waits on " + on +
                 ", which the bucket lists, and the pull wants it"},
  };
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  vlog::SetLevel(vlog::kDebug);
  for (const Case& c : cases) {
    MemoryBucket bucket;
    bucket.chunks[second] = *p.a.store->ChunkBytes(second);
    if (c.lists_first) bucket.chunks[first] = *p.a.store->ChunkBytes(first);
    BulkMemoryPeer peer(bucket);
    lines.clear();
    ASSERT_TRUE(p.b_sync.PullBlobs(peer).ok());
    // Compares the end of the line, newline included, so whatever the logger puts in front does
    // not matter; exactly one match also rules out repeats.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.ends_with(c.line + "\n"); }),
              1)
        << c.line;
  }
  vlog::SetLevel(vlog::kInfo);
  base::SetLogSink(nullptr);
}

TEST(PullNotes, TheScopeFallbackFetchesOnlyWhatTheAttachmentFilterLetsThrough) {
  std::vector<NoteID> asked;  // outlives the filter's owner
  Pair p;
  Write(p.a, 0, 3);
  MemoryBucket bucket;
  BulkMemoryPeer a_peer(bucket);
  ASSERT_TRUE(p.a_sync.SyncBlobs(a_peer).ok());
  p.b_sync.SetAssetFilter([&](const NoteID& note, const std::vector<ChunkKey>&, const FetchOne&) {
    // An empty optional means no restriction, while a filter that returns false lets no key of the
    // note through.
    asked.push_back(note);
    return note == NoteNumber(1) ? std::optional<KeyFilter>([](const ChunkKey&) { return false; })
                                 : std::nullopt;
  });
  MemoryPeer plain(bucket);  // no bulk interface: the scope pull goes note by note
  RoundResult round = p.b_sync.PullScopeBlobs(plain);
  ASSERT_TRUE(round.ok()) << round.error->Text();
  // The filter is consulted for all three notes, but note 1's chunk stays at the bucket, which
  // leaves two gets and two landed notes.
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(bucket.gets, 2);
  EXPECT_EQ(round.landed, (std::vector<NoteID>{NoteNumber(0), NoteNumber(2)}));
}

TEST(PullOneReport, CountsWhatWasTakenRefusedAndMissing) {
  Pair p;
  Write(p.a, 0, 1);
  MemoryBucket bucket;
  BulkMemoryPeer a_peer(bucket);
  ASSERT_TRUE(p.a_sync.SyncBlobs(a_peer).ok());
  const NoteID note = NoteNumber(0);
  bucket.chunks[{note, Seq<32>(5)}] = {9, 9, 9};  // not a chunk at all
  bucket.chunks[{note, Seq<32>(6)}] = {9, 9, 9};
  MemoryPeer b_peer(bucket);
  // The key stays in the peer's listing but cannot be fetched, which makes it a hole and not an
  // error that ends the pull.
  b_peer.lost.insert({note, Seq<32>(6)});
  PullOneResult first = p.b_sync.PullOneReport(b_peer, note);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.counts.took, 1);
  EXPECT_EQ(first.counts.refused, 1);
  EXPECT_EQ(first.counts.holes, 1);
  EXPECT_EQ(Dump(*p.b.store->Load(note)), Dump(*p.a.store->Load(note)));

  // What the store holds is not fetched again; a key the peer lists and cannot give is a hole.
  bucket.chunks.erase({note, Seq<32>(5)});
  bucket.chunks.erase({note, Seq<32>(6)});
  const int gets = bucket.gets;
  PullOneResult again = p.b_sync.PullOneReport(b_peer, note);
  ASSERT_TRUE(again.ok());
  // The one key still listed is already stored, so it is neither fetched nor counted.
  EXPECT_EQ(bucket.gets, gets);
  EXPECT_EQ(again.counts.took + again.counts.refused + again.counts.holes, 0);
}

// The simulated disk, whose look-ups of paths ending in `suffix` fail as a failing disk's do.
class FailingStat final : public Fs {
 public:
  FailingStat(Fs& disk, std::string suffix) : disk_(disk), suffix_(std::move(suffix)) {}
  base::Result<std::unique_ptr<File>> Open(const std::string& p, OpenMode m, mode_t perm) override {
    return disk_.Open(p, m, perm);
  }
  base::Result<FileInfo> Stat(const std::string& p) override {
    // Fails before the real disk is asked, so the error stands for a look-up that broke, which is
    // different from a file that does not exist.
    if (p.ends_with(suffix_)) return kDiskFailed;
    return disk_.Stat(p);
  }
  base::Result<std::string> ReadFile(const std::string& p) override { return disk_.ReadFile(p); }
  base::Result<void> ReplaceFile(const std::string& p, std::string_view d, mode_t m) override {
    return disk_.ReplaceFile(p, d, m);
  }
  base::Result<void> Truncate(const std::string& p, int64_t n) override {
    return disk_.Truncate(p, n);
  }
  base::Result<void> Rename(const std::string& a, const std::string& b) override {
    return disk_.Rename(a, b);
  }
  base::Result<void> Remove(const std::string& p) override { return disk_.Remove(p); }
  base::Result<void> RemoveAll(const std::string& p) override { return disk_.RemoveAll(p); }
  base::Result<void> MakeDirs(const std::string& p, mode_t m) override {
    return disk_.MakeDirs(p, m);
  }
  base::Result<std::vector<DirEntry>> ReadDir(const std::string& p) override {
    return disk_.ReadDir(p);
  }
  base::Result<void> SyncDir(const std::string& p) override { return disk_.SyncDir(p); }

  // One shared value, which lets the test recognize with base::Is that the error it gets back is
  // this one.
  inline static const base::Error kDiskFailed = base::Error::New("input/output error");

 private:
  Fs& disk_;
  const std::string suffix_;
};

TEST(PullOneReport, AFailedLookUpEndsThePullWithTheCountsGatheredBeforeIt) {
  Pair p;
  Write(p.a, 0, 1);
  MemoryBucket bucket;
  BulkMemoryPeer a_peer(bucket);
  ASSERT_TRUE(p.a_sync.SyncBlobs(a_peer).ok());
  const NoteID note = NoteNumber(0);
  Hash32 last;
  last.fill(0xff);  // listed after every other key
  // The pull handles keys in order, so these three end as refused, hole and failed look-up. A's
  // real chunk sorts before `last` and is taken before the failure.
  for (const Hash32& hash : {Seq<32>(5), Seq<32>(6), last}) bucket.chunks[{note, hash}] = {9, 9};
  MemoryPeer b_peer(bucket);
  b_peer.lost.insert({note, Seq<32>(6)});

  // The store built below works on the same disk, so the first one is closed beforehand.
  // `p.b_sync` still refers to the closed store and must not be used from here on.
  p.b.store.reset();
  FailingStat disk(*p.b.disk, base::Hex(last) + ".chunk");
  FSBlobStore blobs(testing::kRoot, disk);
  DocStore store(blobs, disk, *p.b.ring, &p.b.signer, &p.b.keys);
  BucketSync sync(store);
  PullOneResult pulled = sync.PullOneReport(b_peer, note);
  ASSERT_FALSE(pulled.ok());
  EXPECT_TRUE(base::Is(*pulled.error, FailingStat::kDiskFailed));
  EXPECT_EQ(pulled.counts.took, 1);
  EXPECT_EQ(pulled.counts.refused, 1);
  EXPECT_EQ(pulled.counts.holes, 1);
  // What was taken before the error is stored for good and loads normally.
  EXPECT_EQ(Dump(*store.Load(note)), Dump(*p.a.store->Load(note)));
}

// A holder that offers the same chunk every time it is asked.
class OfferingPeer final : public Peer {
 public:
  OfferingPeer(ChunkKey key, ChunkBytes chunk) : key_(key), chunk_(std::move(chunk)) {}
  // Ignores what the caller says it has, so a chunk that was skipped is offered again in the next
  // round.
  base::Result<Chunks> Missing(const NoteID&, const Heads&) override {
    return Chunks{{key_}, {chunk_}};
  }
  base::Result<std::vector<NoteID>> Notes() override { return std::vector<NoteID>{key_.note}; }

 private:
  ChunkKey key_;
  ChunkBytes chunk_;
};

TEST(Sync, ANoteSkippedAgainWithinAMinuteIsLoggedOnce) {
  std::vector<std::string> lines;  // outlives the sink, which is reset below
  Pair p;
  Write(p.a, 3, 1);
  const ChunkKey key = (*p.a.store->ChunkKeysOf(NoteNumber(3)))[0];
  // B takes another key for A's device: A's signature does not check out.
  p.b.keys.Publish(Seq<16>(200), p.b.key.pub);
  OfferingPeer peer(key, *p.a.store->ChunkBytes(key));
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  // All ten rounds go through one BucketSync, because the times of earlier skips live in that
  // object; a new one per round would log each time.
  for (int i = 0; i < 10; ++i) {
    RoundResult round = p.b_sync.Sync(peer);
    ASSERT_TRUE(round.ok()) << round.error->Text();
    EXPECT_EQ(round.landed, std::vector<NoteID>{NoteNumber(3)});
  }
  base::SetLogSink(nullptr);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find(
                                       "vsync: a chunk of note 40000000 was offered and "
                                       "skipped: ") != std::string::npos;
                          }),
            1);
  // The chunk with the failed signature check left nothing behind in the store, not even an empty
  // note.
  EXPECT_TRUE(p.b.store->Notes()->empty());
}

TEST(DropPurged, APeerThatCannotDropIsNotAsked) {
  Vault a;
  BucketSync sync(*a.store);
  MemoryBucket bucket;
  MemoryPeer plain(bucket);
  EXPECT_EQ(*sync.DropPurged(plain, nullptr), 0);
  // The missing drop interface is noticed first, so the peer is not even asked to list its notes.
  EXPECT_EQ(bucket.notes, 0);
}

}  // namespace
}  // namespace tavry::vsync
