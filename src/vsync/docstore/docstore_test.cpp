/*
 * Checks a document store through its public calls: what a note reads back as, which chunks stay
 * on disk, and how many reads that took. A test makes one change per Edit on a crdt::Doc, commits
 * it, and compares the store's answer with the live document through Dump or its heads. To imitate
 * damage, loss or another device, it alters sealed bytes through the vault's blob store, below the
 * document store. Vault::Open then replaces the store while keeping the simulated disk, so later
 * answers and read counters start from what was written. The snapshot threshold is a global shared
 * between tests, so the one that lowers it sets it again at its end.
 */
#include "vsync/docstore/docstore.h"

#include <gtest/gtest.h>

#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);

// Heads in the store's own hash type, so they compare directly with HeadsOf and can name a chunk.
// A document edited in one line has a single head, its latest change, which is why tests take
// element 0 as that change's chunk name.
Heads DocHeads(const crdt::Doc& doc) { return ToHashes(doc.Heads()); }

TEST(DocStore, CommitLoadAndRevisions) {
  Vault v;
  auto empty = v.store->Load(kA);
  ASSERT_TRUE(empty.ok()) << empty.error().Text();
  EXPECT_EQ(Dump(*empty), "");

  crdt::Doc doc = crdt::Doc::New();
  for (int i = 0; i < 3; ++i) Edit(doc, "k" + std::to_string(i), i);
  auto keys = v.store->Commit(doc, kA);
  ASSERT_TRUE(keys.ok()) << keys.error().Text();
  ASSERT_EQ(keys->size(), 3u);
  // The revision counts stored changes, not calls: one commit of three changes moves it from 0 to
  // 3.
  EXPECT_EQ(v.store->Revision(kA), 3u);
  EXPECT_EQ(v.store->unsent().UnsentKeys().size(), 3u);
  // Committing the same document again finds nothing new, so it returns no keys and must leave the
  // revision alone.
  auto again = v.store->Commit(doc, kA);
  EXPECT_TRUE(again.ok() && again->empty());
  EXPECT_EQ(v.store->Revision(kA), 3u);

  Heads start = DocHeads(doc);
  Edit(doc, "k9", 9);
  // The start heads were taken before the k9 edit, so only that one change lies after them and is
  // written.
  auto since = v.store->CommitSince(doc, start, kA);
  ASSERT_TRUE(since.ok());
  EXPECT_EQ(since->size(), 1u);
  EXPECT_EQ(*v.store->HeadsOf(kA), DocHeads(doc));

  v.Open();  // a new run: everything from the packs
  EXPECT_EQ(*v.store->HeadsOf(kA), DocHeads(doc));
  // Four chunks are stored, three from the first commit and one from the second, and each is read
  // once to rebuild the graph. The counter belongs to the reopened store, so earlier work does not
  // show in it.
  EXPECT_EQ(v.store->GraphReads(), 4);
  auto loaded = v.store->Load(kA);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(Dump(*loaded), Dump(doc));
}

TEST(DocStore, SnapshotsCoverAndLoadFromThem) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  for (int i = 0; i < 5; ++i) Edit(doc, "k" + std::to_string(i), i);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  ASSERT_TRUE(v.store->snapshots().Snapshot(kA).ok());
  // Made after the snapshot, so a load has to combine both sources: five changes from the snapshot
  // and this one from its chunk.
  Edit(doc, "late", 1);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());

  v.Open();
  auto state = v.store->LoadState(crdt::NewActorId(), kA);
  ASSERT_TRUE(state.ok()) << state.error().Text();
  EXPECT_EQ(Dump(state->doc), Dump(doc));
  EXPECT_EQ(state->metas.size(), 6u);  // five covered, one applied
  EXPECT_EQ(v.store->SnapReads(), 1);
  EXPECT_EQ(*v.store->HeadsOf(kA), DocHeads(doc));
  auto g = v.store->GraphWithCovered(kA);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->covered.size(), 5u);

  // Only the snapshot left: the note still loads, its metadata the covered changes.
  auto listed = *v.blobs->List(kA);
  // Deletes every change chunk below the store, including the one for "late", which no snapshot
  // covers.
  for (const ChunkKey& k : listed) ASSERT_TRUE(v.blobs->Delete(k).ok());
  ASSERT_TRUE(v.store->snapshots()
                  .PutSnapshotRecord(kA, v.store->snapshots().ReadSnapshotPayload(kA)->record)
                  .ok());
  auto only = v.store->LoadState(crdt::NewActorId(), kA);
  ASSERT_TRUE(only.ok());
  EXPECT_EQ(only->metas.size(), 5u);
  // "late" is missing because its only copy was the deleted chunk; the five covered changes come
  // back from the snapshot alone.
  EXPECT_EQ(Dump(only->doc), "k0=0;k1=1;k2=2;k3=3;k4=4;");
}

TEST(DocStore, SnapshotThresholds) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  // Lowered so that four small edits reach it: three uncovered changes stay below the limit and
  // the fourth triggers the snapshot.
  kSnapshotChangeThreshold = 4;
  for (int i = 0; i < 3; ++i) Edit(doc, "k", i);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  // Too few changes is a normal outcome: the call succeeds and yields false, not an error.
  EXPECT_FALSE(*v.store->snapshots().MaybeSnapshot(kA));
  Edit(doc, "k", 3);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  EXPECT_TRUE(*v.store->snapshots().MaybeSnapshot(kA));
  EXPECT_FALSE(*v.store->snapshots().MaybeSnapshot(kA));  // everything covered now
  // Restored because the threshold is a global that tests later in the same process would
  // otherwise inherit.
  kSnapshotChangeThreshold = 250;
}

TEST(DocStore, CutSnapshotLeavesOlderChangesOut) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "old", 1);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  // A cut whose base is a separate history: the stored "old" change is behind it.
  crdt::Doc base = crdt::Doc::New();
  Edit(base, "base", 2);
  auto saved = *base.Save();
  // The true argument marks the record as a cut, which SnapshotIsCut confirms below. The covered
  // changes are those of the base document, so "old" is not among them.
  std::vector<uint8_t> record =
      EncodeSnapshotClock(base.ChangeMetadata(), saved, true, std::nullopt);
  ASSERT_TRUE(v.store->snapshots().PutSnapshotRecord(kA, record).ok());
  // Editing a copy loaded from the saved base makes "new" depend on the base's change, so it can
  // be applied on top of the cut.
  crdt::Doc after = *crdt::Doc::Load(saved);
  Edit(after, "new", 3);
  ASSERT_TRUE(v.store->Commit(after, kA).ok());

  auto loaded = v.store->Load(kA);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  EXPECT_EQ(Dump(*loaded), "base=2;new=3;");
  EXPECT_TRUE(v.store->snapshots().SnapshotIsCut(kA));
  // A chunk that does not open here (another vault's) keeps the graph from being built; the
  // history behind the cut still stays out.
  Vault stranger(OwnerRing(Key(9)).ring);
  crdt::Doc odd = crdt::Doc::New();
  Edit(odd, "odd", 1);
  ASSERT_TRUE(stranger.store->Commit(odd, kA).ok());
  ChunkKey odd_key{kA, DocHeads(odd)[0]};
  // The chunk is copied still sealed. Its name is right, since it comes from the change's own
  // hash, but the stranger's ring was made from another key, so this vault cannot open it.
  ASSERT_TRUE(v.blobs->Put(odd_key, *stranger.blobs->Get(odd_key)).ok());
  v.Open();
  EXPECT_FALSE(v.store->GraphBuildable(kA).ok());
  EXPECT_EQ(Dump(*v.store->Load(kA)), "base=2;new=3;");
  ASSERT_TRUE(v.blobs->Delete(odd_key).ok());
  auto haves = *v.store->Haves(kA);
  // What the store says it has includes the cut snapshot, named by the SHA-256 of its encoded
  // record and not of the sealed chunk on disk.
  EXPECT_NE(std::find(haves.begin(), haves.end(), base::Sha256Parts({record})), haves.end());
  auto since = v.store->history().ChangesSince({}, kA);
  // Empty heads ask for the whole history, so the single result shows that neither "old" nor the
  // base's covered change is handed out as a change.
  ASSERT_TRUE(since.ok());
  EXPECT_EQ(since->size(), 1u);  // "new" only: never the change behind the cut

  // A damaged cut snapshot is the only base of the note: it is kept, not deleted.
  auto chunk = *v.blobs->GetSnapshot(kA);
  // One flipped bit in the sealed bytes is enough to stop the snapshot from opening.
  chunk[chunk.size() / 2] ^= 1;
  ASSERT_TRUE(v.blobs->PutSnapshot(kA, chunk).ok());
  v.Open();
  (void)v.store->Load(kA);
  // Deleting it would lose "base", which has no chunk of its own here. The next test shows the
  // opposite case, where the chunks can replace the snapshot.
  EXPECT_TRUE(v.blobs->HasSnapshot(kA));
}

TEST(DocStore, DamagedSnapshotOfWholeHistoryIsDropped) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  ASSERT_TRUE(v.store->snapshots().Snapshot(kA).ok());
  auto chunk = *v.blobs->GetSnapshot(kA);
  chunk.back() ^= 1;
  ASSERT_TRUE(v.blobs->PutSnapshot(kA, chunk).ok());
  v.Open();
  auto loaded = v.store->Load(kA);
  ASSERT_TRUE(loaded.ok());
  // The change "a" still has its own chunk, so the note is rebuilt without the snapshot.
  EXPECT_EQ(Dump(*loaded), "a=1;");
  // A snapshot of the whole history can be dropped when damaged, since it held nothing the stored
  // chunks lack.
  EXPECT_FALSE(v.blobs->HasSnapshot(kA));
}

TEST(DocStore, DamagedChunksAreSetAsideAndTheRestLoads) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  // Forked after "a", so "b" and "c" are siblings that both depend on "a" only. Losing either one
  // does not prevent the other or "a" from being applied.
  crdt::Doc side = doc.Fork();
  Edit(doc, "b", 2);
  Edit(side, "c", 3);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  ASSERT_TRUE(v.store->Commit(side, kA).ok());
  Hash32 b = DocHeads(doc)[0], c = DocHeads(side)[0];
  // "b" is replaced by a record that does not open; "c" by the sealed bytes of another change.
  auto broken = *v.blobs->Get({kA, b});
  broken[broken.size() / 2] ^= 0x10;
  ASSERT_TRUE(v.blobs->Put({kA, b}, broken).ok());
  ChangeSealing s{v.ring.get(), &v.signer, nullptr, {}, {}};
  AuthorIndex authors;
  s.authors = &authors;
  // Seals change "a" under the name of "c". The record opens correctly for that name, and only
  // comparing the change inside with the name shows that it is the wrong one.
  auto misnamed = *SealChange(s, doc.Changes()[0], {kA, c});
  ASSERT_TRUE(v.blobs->Put({kA, c}, misnamed).ok());

  v.Open();
  auto state = v.store->LoadState(crdt::NewActorId(), kA);
  ASSERT_TRUE(state.ok()) << state.error().Text();
  EXPECT_EQ(Dump(state->doc), "a=1;");
  // The two kinds of damage are told apart: "b" failed to open, while "c" opened but held another
  // change.
  EXPECT_EQ(state->damage.unreadable, (std::vector<ChunkKey>{{kA, b}}));
  EXPECT_EQ(state->damage.not_theirs, (std::vector<ChunkKey>{{kA, c}}));
  auto records = v.store->SetAsideRecords();
  ASSERT_EQ(records.size(), 2u);
  // The folder under the note's salvage directory gives the reason, so records set aside for
  // different reasons do not mix.
  EXPECT_EQ(records[0].into, kSalvage + "/" + NoteHex(kA) + "/not-the-chunk");
  EXPECT_FALSE(records[0].kept_in_place);
  EXPECT_FALSE(*v.blobs->Has({kA, b}));  // out of the store, but copied aside first
  EXPECT_FALSE(Names(*v.disk, kSalvage + "/" + NoteHex(kA) + "/unreadable").empty());

  // Once the real changes arrive again, the note is whole.
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  // Both commits write again because the bad chunks left the store. Had their names still counted
  // as stored, the changes would have been passed over as already present.
  ASSERT_TRUE(v.store->Commit(side, kA).ok());
  EXPECT_EQ(Dump(*v.store->Load(kA)), "a=1;b=2;c=3;");
}

// A read-only check finds the same records but leaves them where they are, and says so.
TEST(DocStore, AStoreThatKeepsRecordsInPlaceRecordsWhereTheyWouldGo) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  crdt::Doc side = doc.Fork();
  Edit(side, "c", 3);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  Hash32 c = DocHeads(side)[0];
  // The same misnaming as in the test above. "side" is never committed here, so the bad record is
  // the only thing stored under the name of "c".
  ChangeSealing s{v.ring.get(), &v.signer, nullptr, {}, {}};
  AuthorIndex authors;
  s.authors = &authors;
  ASSERT_TRUE(v.blobs->Put({kA, c}, *SealChange(s, doc.Changes()[0], {kA, c})).ok());

  v.Open();
  // Has to come before the load, because loading is what finds bad records and sets them aside.
  v.store->KeepSetAsideInPlace();
  ASSERT_TRUE(v.store->LoadState(crdt::NewActorId(), kA).ok());
  auto records = v.store->SetAsideRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].kept_in_place);
  EXPECT_EQ(records[0].into, kSalvage + "/" + NoteHex(kA) + "/not-the-chunk");
  EXPECT_TRUE(*v.blobs->Has({kA, c}));
}

TEST(DocStore, ChunksOfAnotherVaultAreForeignAndKept) {
  Vault v;
  Vault other(OwnerRing(Key(9)).ring);  // another vault's keys
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  Edit(doc, "b", 2);
  ASSERT_TRUE(other.store->Commit(doc, kA).ok());
  // Names the change "b". The other vault's store was empty, so its commit sealed both "a" and "b"
  // with its own keys; only "b" is carried over.
  ChunkKey foreign{kA, DocHeads(doc)[0]};
  ASSERT_TRUE(v.blobs->Put(foreign, *other.blobs->Get(foreign)).ok());
  auto state = v.store->LoadState(crdt::NewActorId(), kA);
  ASSERT_TRUE(state.ok()) << state.error().Text();
  EXPECT_EQ(Dump(state->doc), "a=1;");
  // Only the total is fixed: the chunk must be reported exactly once, and either list will do.
  EXPECT_EQ(state->damage.unreadable.size() + state->damage.foreign.size(), 1u);
}

TEST(DocStore, GraphFileSparesReadsAndDropsChangedSnapshotFacts) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  for (int i = 0; i < 4; ++i) Edit(doc, "k", i);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  ASSERT_TRUE(v.store->snapshots().Snapshot(kA).ok());
  // Reads the covered set into the graph before it is saved, so the file can record facts about
  // the snapshot too.
  ASSERT_TRUE(v.store->GraphWithCovered(kA).ok());
  ASSERT_TRUE(v.store->SaveGraph().ok());

  v.Open();
  ASSERT_TRUE(v.store->LoadGraph());
  EXPECT_EQ(*v.store->HeadsOf(kA), DocHeads(doc));
  // Zero reads of chunks and of the snapshot show that the heads came from the graph file alone.
  EXPECT_EQ(v.store->GraphReads(), 0);
  EXPECT_EQ(v.store->SnapReads(), 0);

  // The snapshot rewritten behind the file's back: its covered set is read again.
  Edit(doc, "k", 9);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  // The file on disk was saved when the snapshot covered four changes and SaveGraph is not called
  // again, so its facts about the snapshot are now out of date.
  ASSERT_TRUE(v.store->snapshots().Snapshot(kA).ok());
  v.Open();
  ASSERT_TRUE(v.store->LoadGraph());
  auto g = v.store->GraphWithCovered(kA);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->covered.size(), 5u);
  // One read is the cost of noticing the changed snapshot; trusting the file would have given four
  // covered changes instead of five.
  EXPECT_EQ(v.store->SnapReads(), 1);

  // A graph file of just twelve bytes must be turned down with false, leaving the store to build
  // its graph from the chunks.
  ASSERT_TRUE(v.disk->ReplaceFile(kRoot + "/graph.bin", "tavry-graph\x02", 0644).ok());
  v.Open();
  EXPECT_FALSE(v.store->LoadGraph());
}

TEST(DocStore, TwoStoresConvergeThroughHavesAndMissing) {
  KeyringPtr ring = OwnerRing().ring;
  // A shared ring lets each side open the other's chunks, while the device numbers give them
  // separate signing identities.
  Vault a(ring, 0), b(ring, 1);
  crdt::Doc da = crdt::Doc::New();
  Edit(da, "shared", 1);
  ASSERT_TRUE(a.store->Commit(da, kA).ok());
  crdt::Doc db = da.Fork();
  ASSERT_TRUE(b.store->Commit(db, kA).ok());
  for (int i = 0; i < 20; ++i) {
    Edit(da, "a" + std::to_string(i), i);
    // Seven edits on b's side, for i = 0, 3, up to 18, against twenty on a's, so the two histories
    // diverge after the shared change and each has something to send.
    if (i % 3 == 0) Edit(db, "b" + std::to_string(i), i);
  }
  ASSERT_TRUE(a.store->Commit(da, kA).ok());
  ASSERT_TRUE(b.store->Commit(db, kA).ok());
  ASSERT_TRUE(a.store->snapshots().Snapshot(kA).ok());  // a answers partly from covered changes

  auto send = [&](Vault& from, Vault& to) {
    // The receiver says what it has and the sender works out which chunks it lacks. The sealed
    // bytes then go straight into the receiver's blob store without a reopen, so the loads below
    // must notice chunks the store did not write itself.
    auto want = from.store->history().MissingFor(*to.store->Haves(kA), kA);
    ASSERT_TRUE(want.ok()) << want.error().Text();
    for (const ChunkKey& k : *want) ASSERT_TRUE(to.blobs->Put(k, *from.blobs->Get(k)).ok());
  };
  send(a, b);
  send(b, a);
  auto la = a.store->Load(kA), lb = b.store->Load(kA);
  ASSERT_TRUE(la.ok() && lb.ok());
  EXPECT_EQ(Dump(*la), Dump(*lb));
  EXPECT_EQ(*a.store->HeadsOf(kA), *b.store->HeadsOf(kA));
  // One pass each way must be enough: afterwards a finds nothing that b lacks.
  EXPECT_TRUE(a.store->history().MissingFor(*b.store->Haves(kA), kA)->empty());
  EXPECT_FALSE(a.store->rounds().AheadOfHistory(*b.store->HeadsOf(kA), kA));
  // Heads are ahead only when they name a change this store does not hold, such as this made-up
  // hash.
  EXPECT_TRUE(a.store->rounds().AheadOfHistory({HashN(1)}, kA));
}

TEST(DocStore, NotesSetAsideReadmittedAndDeleted) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  const std::string aside = "/v/.tavry/aside";
  ASSERT_TRUE(v.store->whole_notes().SetAsideNote(kA, aside).ok());
  // A note set aside reads as an empty document with no heads, not as an error.
  EXPECT_EQ(Dump(*v.store->Load(kA)), "");
  EXPECT_TRUE(v.store->HeadsOf(kA)->empty());
  uint64_t rev = v.store->Revision(kA);
  EXPECT_FALSE(v.store->whole_notes().ReadmitNote(kA, "/v/.tavry/nowhere").ok());
  EXPECT_EQ(v.store->Revision(kA), rev + 1);  // touched even when the blob store failed
  ASSERT_TRUE(v.store->whole_notes().ReadmitNote(kA, aside).ok());
  EXPECT_EQ(Dump(*v.store->Load(kA)), "a=1;");
  EXPECT_EQ(*v.store->HeadsOf(kA), DocHeads(doc));

  NoteID p1 = PersonDocID(Seq<16>(1)), p2 = PersonDocID(Seq<16>(2));
  EXPECT_EQ(*v.store->whole_notes().DeleteRetired(), 0);
  ASSERT_TRUE(v.store->Commit(doc, p1).ok());
  ASSERT_TRUE(v.store->Commit(doc, p2).ok());
  // Person documents count as retired and ordinary notes do not, so the two just committed go and
  // kA stays.
  EXPECT_EQ(*v.store->whole_notes().DeleteRetired(), 2);
  EXPECT_EQ(*v.store->Notes(), std::vector<NoteID>{kA});
  ASSERT_TRUE(v.store->whole_notes().DeleteNote(kA).ok());
  EXPECT_TRUE(v.store->Notes()->empty());
  EXPECT_TRUE(v.store->HeadsOf(kA)->empty());
}

// Two changes of kA, both covered by a snapshot, the first one's chunk then dropped (let go):
// held only through the snapshot. Reopens the store; the first change's heads.
Heads FirstChangeOnlyCovered(Vault& v, crdt::Doc& doc) {
  Edit(doc, "a", 1);
  Heads first = DocHeads(doc);
  Edit(doc, "b", 2);
  // EXPECT is used because gtest's ASSERT macros return without a value, which a function
  // returning Heads cannot do.
  EXPECT_TRUE(v.store->Commit(doc, kA).ok());
  EXPECT_TRUE(v.store->snapshots().Snapshot(kA).ok());
  EXPECT_TRUE(v.blobs->Delete({kA, first[0]}).ok());
  v.Open();
  return first;
}

TEST(DocStore, SkippedAndHoldsAll) {
  Vault v;
  NoteID envl{};
  auto prefix = ScopeDocPrefix("ENVL");
  std::copy(prefix.begin(), prefix.end(), envl.begin());
  EXPECT_FALSE(v.store->whole_notes().Skipped(kA));
  // The callback declines to skip anything, yet both reserved ids below are still skipped, so that
  // rule does not depend on it.
  v.store->whole_notes().SetSkip([](const NoteID&) { return false; });
  EXPECT_TRUE(v.store->whole_notes().Skipped(envl));
  EXPECT_TRUE(v.store->whole_notes().Skipped(PersonDocID(Seq<16>(3))));

  crdt::Doc doc = crdt::Doc::New();
  Heads first = FirstChangeOnlyCovered(v, doc);
  // The first change has no chunk left but still counts as held, because the snapshot covers it.
  // Empty heads are held trivially, and an unknown hash is not.
  EXPECT_TRUE(v.store->history().HoldsAll(first, kA));
  EXPECT_TRUE(v.store->history().HoldsAll({}, kA));
  EXPECT_FALSE(v.store->history().HoldsAll({HashN(5)}, kA));
}

TEST(DocStore, LettingGoOfHistory) {
  Vault v;
  const std::string dir = kRoot + "/letgo";
  // Letting go of nothing leaves no trace: no folder and no bucket reset owed, even though the
  // flag asks for one.
  ASSERT_TRUE(v.store->let_go().LetGo({}, true, kA).ok());
  EXPECT_FALSE(v.disk->Stat(dir).ok());
  EXPECT_FALSE(v.store->let_go().BucketResetOwed());
  EXPECT_FALSE(v.store->let_go().LetGone(kA).has_value());

  // A torn tail: 70 bytes hold two whole hashes; the next append cuts the partial record first.
  std::string torn(reinterpret_cast<const char*>(HashN(1).data()), 32);
  torn += std::string(reinterpret_cast<const char*>(HashN(2).data()), 32) + "tail!!";
  ASSERT_TRUE(v.disk->ReplaceFile(dir + "/" + NoteHex(kA), torn, 0644).ok());
  ASSERT_TRUE(v.disk->SyncDir(kRoot).ok());
  // The store was already asked about this note above, so its remembered answer has to go before
  // the file written underneath is read.
  v.store->let_go().ForgetLetGone(kA);
  EXPECT_EQ(*v.store->let_go().LetGone(kA), (std::set<Hash32>{HashN(1), HashN(2)}));
  // Records are 32 bytes each, so the file must first shrink from 70 to 64. Appending after the
  // six stray bytes would shift the new hash off its boundary and make it unreadable.
  ASSERT_TRUE(v.store->let_go().LetGo({HashN(3)}, true, kA).ok());
  EXPECT_EQ(*v.store->let_go().LetGone(kA), (std::set<Hash32>{HashN(1), HashN(2), HashN(3)}));
  EXPECT_TRUE(v.store->let_go().BucketResetOwed());
  // Taking the reset also clears it, so the next question finds none owed.
  EXPECT_TRUE(v.store->let_go().TakeBucketReset(kA));
  EXPECT_FALSE(v.store->let_go().BucketResetOwed());

  // A change let go is never stored again, though the document still holds it.
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "gone", 1);
  ASSERT_TRUE(v.store->let_go().LetGo(DocHeads(doc), false, kA).ok());
  EXPECT_TRUE(v.store->let_go().IsLetGo({kA, DocHeads(doc)[0]}));
  // The commit succeeds with no keys: a change let go is passed over and not treated as a failure.
  EXPECT_TRUE(v.store->Commit(doc, kA)->empty());
  v.disk->Crash(false);  // the record was made durable before LetGo returned
  v.Open();
  EXPECT_TRUE(v.store->let_go().IsLetGo({kA, DocHeads(doc)[0]}));
}

// The root map as the document read it at `heads`.
std::string DumpAt(const crdt::Doc& doc, const Heads& heads) {
  // The document's historic reads take its own hash type, so the heads are converted back. The
  // output has the same form as Dump, which lets the two strings be compared directly.
  std::vector<crdt::ChangeHash> at;
  for (const Hash32& h : heads) at.push_back(ToChangeHash(h));
  std::string out;
  std::vector<std::string> keys = *doc.KeysAt(crdt::kRootObjId, at);
  for (const std::string& k : keys) {
    auto v = doc.GetAt(crdt::kRootObjId, crdt::MapProp(k), at);
    out += k + "=" + (v.ok() ? v->value.String() : "?") + ";";
  }
  return out;
}

TEST(DocStore, HistoricVersionsEqualReadsAtTheirHeads) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  std::vector<Heads> points;
  for (int i = 0; i < 8; ++i) {
    // Only three keys are used for eight edits, so later edits overwrite earlier values. A version
    // rebuilt at the wrong heads then shows a wrong value and not just a missing key.
    Edit(doc, "k" + std::to_string(i % 3), i, 1000 + i);
    points.push_back(DocHeads(doc));
  }
  crdt::Doc side = doc.Fork();  // a branch merged back: heads of two changes at one point
  Edit(side, "side", 1);
  Edit(doc, "main", 2);
  // Merging adds no change of its own, so the document now has two heads, "side" and "main", and
  // the last point tests a version named by both.
  ASSERT_TRUE(doc.Merge(side).ok());
  points.push_back(DocHeads(doc));
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());

  // No heads of a note that was never stored give an empty document, not an error.
  EXPECT_EQ(Dump(*v.store->versions().LoadAtHeads({}, NoteN(9))), "");
  for (const Heads& at : points) {
    auto old = v.store->versions().LoadAtHeads(at, kA);
    ASSERT_TRUE(old.ok()) << old.error().Text();
    EXPECT_EQ(Dump(*old), DumpAt(doc, at));
  }
  auto versions = v.store->versions().Versions(kA);
  ASSERT_TRUE(versions.ok());
  // Eight numbered edits plus "side" and "main"; the merge itself adds no version.
  ASSERT_EQ(versions->size(), 10u);
  EXPECT_TRUE((*versions)[0].is_signed);
  EXPECT_EQ((*versions)[0].summary, "edit k0");
  EXPECT_EQ((*versions)[0].time, 1000);
  EXPECT_EQ(v.store->versions().ReconstructibleVersions(kA)->size(), 10u);

  // The first four changes let go behind a snapshot: older heads are out of reach, later ones
  // are rebuilt from the snapshot and the chunks after it.
  Heads snap_heads = points[3];
  // The document as of the fourth edit, so its metadata lists exactly the four changes whose
  // chunks are deleted below.
  crdt::Doc base = *v.store->versions().LoadAtHeads(snap_heads, kA);
  auto saved = *base.Save();
  ASSERT_TRUE(v.store->snapshots()
                  .PutSnapshotRecord(
                      kA, EncodeSnapshotClock(base.ChangeMetadata(), saved, false, std::nullopt))
                  .ok());
  for (const auto& m : base.ChangeMetadata())
    ASSERT_TRUE(v.blobs->Delete({kA, ToHash32(m.hash)}).ok());
  v.Open();
  auto early = v.store->versions().LoadAtHeads(points[1], kA);
  // This point is the second edit, inside the snapshot. The snapshot restores only its own end
  // state, so with the chunks gone nothing can stop the history earlier.
  ASSERT_FALSE(early.ok());
  EXPECT_TRUE(base::Is(early.error(), ErrNotReconstructible));
  EXPECT_NE(early.error().Text().find("cannot be reconstructed before its base"),
            std::string::npos);
  // Starts at 3, the snapshot's own heads, which need no chunks beyond it; later points add the
  // stored changes after it.
  for (size_t i = 3; i < points.size(); ++i) {
    auto later = v.store->versions().LoadAtHeads(points[i], kA);
    ASSERT_TRUE(later.ok()) << later.error().Text();
    EXPECT_EQ(Dump(*later), DumpAt(doc, points[i]));
  }
  auto after = *v.store->versions().Versions(kA);
  EXPECT_FALSE(after[0].is_signed);  // only covered by the snapshot: never opened in this run
  // Still ten: four covered by the snapshot and six with chunks.
  EXPECT_EQ(v.store->versions().ReconstructibleVersions(kA)->size(), 10u);

  // A stored change whose dependency is neither stored nor covered, and all built on it, drop.
  ASSERT_TRUE(v.blobs->Delete({kA, points[4][0]}).ok());
  v.Open();
  // Deleting the fifth change also takes out the three edits after it and "side" and "main", all
  // built on it. Ten less six leaves the four the snapshot covers.
  EXPECT_EQ(v.store->versions().ReconstructibleVersions(kA)->size(), 4u);
}

// The answer kept for a long note's history panel is never served past a commit or a snapshot.
TEST(DocStore, ReconstructibleVersionsFollowCommitsAndSnapshots) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  for (int i = 0; i < 3; ++i) Edit(doc, "k", i, 1000 + i);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  EXPECT_EQ(v.store->versions().ReconstructibleVersions(kA)->size(), 3u);
  // Asked twice with nothing changed in between, so a kept answer is exercised before the next
  // commit has to replace it.
  EXPECT_EQ(v.store->versions().ReconstructibleVersions(kA)->size(), 3u);
  Edit(doc, "k", 3, 1003);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  auto four = v.store->versions().ReconstructibleVersions(kA);
  ASSERT_TRUE(four.ok());
  ASSERT_EQ(four->size(), 4u);
  EXPECT_EQ(four->back().time, 1003);
  ASSERT_TRUE(v.store->snapshots().Snapshot(kA).ok());
  auto snapped = v.store->versions().ReconstructibleVersions(kA);
  ASSERT_TRUE(snapped.ok());
  ASSERT_EQ(snapped->size(), 4u);
  // A snapshot changes how the changes are held but not which there are, so the hashes and their
  // order must stay the same.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ((*snapped)[i].hash, (*four)[i].hash);
}

TEST(DocStore, ReservedCacheLandedAndAccounts) {
  Vault v;
  NoteID settings = PersonDocID(Seq<16>(7));  // any reserved id is served from the cache
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  ASSERT_TRUE(v.store->Commit(doc, settings).ok());
  auto first = *v.store->Peek(settings);
  // Equal pointers show that the cached document is handed out itself and not loaded or copied
  // again.
  EXPECT_EQ(first.get(), v.store->Peek(settings)->get());
  Edit(doc, "b", 2);
  ASSERT_TRUE(v.store->Commit(doc, settings).ok());
  auto second = *v.store->Peek(settings);
  // The commit puts a new document in the cache and leaves the old one alone, so a caller still
  // holding the first pointer keeps a steady view.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(Dump(*second), "a=1;b=2;");
  EXPECT_EQ(v.store->Loads(), 1);  // the commit kept the entry current: no reload

  v.store->landed().NoteLanded(NoteN(2));
  v.store->landed().NoteLanded(kA);
  // kA was both noted earlier and passed in, yet it is reported once, together with the other note
  // waiting.
  EXPECT_EQ(v.store->landed().ReportLanded({kA}), (std::vector<NoteID>{kA, NoteN(2)}));
  // The report above used up the noted ids, so only the one passed in now comes back.
  EXPECT_EQ(v.store->landed().ReportLanded({NoteN(5)}), std::vector<NoteID>{NoteN(5)});

  EXPECT_FALSE(v.store->GraphHeads(kA).has_value());
  crdt::Doc note = crdt::Doc::New();
  Edit(note, "title", 1);
  Heads before = DocHeads(note);
  Edit(note, "body", 2);
  ASSERT_TRUE(v.store->CommitSince(note, {}, kA).ok());
  EXPECT_EQ(*v.store->GraphHeads(kA), DocHeads(note));
  EXPECT_TRUE(v.store->rounds().AbsentParents(note.Changes()[1], kA).empty());
  // Drops the chunk of "title", the parent of "body", leaving a stored change that builds on
  // something absent.
  ASSERT_TRUE(v.store->unopenable().DropChunks({{kA, before[0]}}).ok());
  EXPECT_EQ(v.store->rounds().AbsentParents(note.Changes()[1], kA), before);
  // The "body" chunk is still stored but cannot be applied without its parent, so the document has
  // no fields. For a note with nothing stored, the clause about absent changes is left out.
  EXPECT_EQ(v.store->unopenable().WhyEmpty(kA),
            "1 stored change(s) and no starting point; 1 change(s) it builds on are not here; the "
            "document holds 0 field(s)");
  EXPECT_EQ(v.store->unopenable().WhyEmpty(NoteN(8)),
            "0 stored change(s) and no starting point; the document holds 0 field(s)");
}

TEST(DocStore, MissingForCoveredChangesLetGo) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  Heads first = FirstChangeOnlyCovered(v, doc);
  auto offered = [&] {
    std::set<Hash32> out;
    // Empty haves stand for a receiver with nothing, so the answer is everything this store would
    // offer.
    std::vector<ChunkKey> keys = *v.store->history().MissingFor({}, kA);
    for (const ChunkKey& k : keys) out.insert(k.hash);
    return out;
  };
  EXPECT_TRUE(offered().count(first[0]));  // no cut and no base that reaches it
  EXPECT_FALSE(v.store->rounds().BaseHeldFor(kA));
  v.store->rounds().SetHomeBases([&](const NoteID&) {
    // Describes a base whose heads are the document's latest, so it reaches both changes,
    // including the one that lost its chunk.
    return std::vector<HomeBase>{{{kA, DocHeads(doc)[0]}, DocHeads(doc)}};
  });
  EXPECT_TRUE(v.store->rounds().BaseHeldFor(kA));
  // The first change is no longer offered once a base supplies it; the second is, since its chunk
  // is still here.
  EXPECT_EQ(offered(), std::set<Hash32>{DocHeads(doc)[0]});
}

// Deleting the listed chunks one by one rewrites the pack each time; the note's folder must stay
// for every rewrite after the first, on the simulated disk and on a real one.
TEST(DocStore, EveryListedChunkDeletesInTurnAfterManyCommitsAndASnapshot) {
  char tmpl[] = "/tmp/vsync-delete-XXXXXX";
  // mkdtemp fills in the name in place, which is why the template is a writable array and not a
  // string constant.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  for (bool real : {false, true}) {
    SCOPED_TRACE(real ? "real disk" : "simulated disk");
    Vault v;
    std::string root = std::string(tmpl) + "/sync";
    ASSERT_TRUE(OsFs().MakeDirs(root, 0755).ok());
    FSBlobStore os_blobs(root, OsFs());
    // The store on the real disk borrows the vault's ring, signer and device keys, so only the
    // file system differs between the two passes.
    DocStore os_store(os_blobs, OsFs(), *v.ring, &v.signer, &v.keys);
    FSBlobStore& blobs = real ? os_blobs : *v.blobs;
    DocStore& store = real ? os_store : *v.store;
    crdt::Doc doc = crdt::Doc::New();
    for (int i = 0; i < 40; ++i) {
      Edit(doc, "k" + std::to_string(i), i);
      // Commits inside the loop, so the note grows through forty separate writes and not one.
      ASSERT_TRUE(store.Commit(doc, kA).ok());
    }
    ASSERT_TRUE(store.snapshots().Snapshot(kA).ok());
    auto listed = blobs.List(kA);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 40u);
    // Walks the list taken before the first deletion, so each name must stay valid while the pack
    // beneath it is rewritten.
    for (const ChunkKey& k : *listed) {
      auto gone = blobs.Delete(k);
      ASSERT_TRUE(gone.ok()) << gone.error().Text();
    }
    EXPECT_TRUE(blobs.List(kA)->empty());
    auto only = store.LoadState(crdt::NewActorId(), kA);
    ASSERT_TRUE(only.ok()) << only.error().Text();
    // With no chunks left, all forty fields have to come from the snapshot.
    EXPECT_EQ(Dump(only->doc), Dump(doc));
  }
  ASSERT_TRUE(OsFs().RemoveAll(tmpl).ok());
}

}  // namespace
}  // namespace tavry::vsync

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

TEST(DocStore, ANoteIsThinnedWhenItsSnapshotCoversChangesNoLongerHere) {
  Vault v;
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  Edit(doc, "b", 2);
  auto keys = *v.store->Commit(doc, kA);
  EXPECT_FALSE(v.store->versions().Thinned(kA));  // no snapshot
  ASSERT_TRUE(v.store->snapshots().Snapshot(kA).ok());
  EXPECT_FALSE(v.store->versions().Thinned(kA));  // covered, and every change still here
  // Removes the first change's chunk only. The snapshot still covers that change, and this gap
  // between covered and stored is what makes the note thinned.
  ASSERT_TRUE(v.blobs->Delete(keys[0]).ok());
  EXPECT_TRUE(v.store->versions().Thinned(kA));
  // Recording the same hash as let go explains the gap, so the note stops counting as thinned
  // although no chunk came back.
  ASSERT_TRUE(v.store->let_go().LetGo({keys[0].hash}, false, kA).ok());
  EXPECT_FALSE(v.store->versions().Thinned(kA)) << "let go for good is not kept at the node";
}

}  // namespace
}  // namespace tavry::vsync
