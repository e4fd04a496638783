// Chunks under home generations a rotation retired: which chunks count, resealing them in the
// store and in the quarantine, the resealed arrivals owed to the bucket, and the final switch.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/log.h"
#include "vsync/chunks/chunk_inspect.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);

// Reads bytes 5 and 6 with the high byte first, so 0x00 0x03 gives 3. A chunk too short for them
// makes `at` throw.
uint16_t ScopeGenOf(const std::vector<uint8_t>& chunk) {
  return static_cast<uint16_t>((chunk.at(5) << 8) | chunk.at(6));
}

// A header of `magic`, kind 1, scope generation `gen`, padded to `size` bytes.
std::vector<uint8_t> Headed(const char* magic, uint16_t gen, size_t size = 40) {
  // The header is built at 40 bytes and resized last, so a size of 8 still carries the magic, the
  // kind, the generation and one byte more.
  std::vector<uint8_t> out(40, 0);
  std::copy(magic, magic + 4, out.begin());
  out[4] = 1;
  out[5] = uint8_t(gen >> 8);
  out[6] = uint8_t(gen);
  out.resize(size);
  return out;
}

TEST(RetiredGenerations, OnlyHomeScopeChunksUnderAGenerationNoKeyHereHoldsCount) {
  // The first three rings are the same owner rotated to generation 3; they differ only in the
  // further keys they are given below.
  const MadeRing owner = OwnerRing();
  const KeyringPtr rotated = owner.ring->Rotated(3, {}, Key(30))->ring;
  const KeyringPtr holding = owner.ring->Rotated(3, {}, Key(30))->ring;
  ScopeKeys home = holding->HomeKeys();
  // With the key of generation 0 set beside the current one, this ring opens such chunks directly,
  // and they no longer count as retired.
  home.keys[0] = *owner.ring->HomeKeyAt(0);
  holding->SetHomeKeys(home);
  const KeyringPtr sharing = owner.ring->Rotated(3, {}, Key(30))->ring;
  auto set = std::make_shared<ScopeSet>();
  set->scopes[kScope] = ScopeKeys{0, {{0, Key(7)}}, {}, 0, {}, {}, kVault, {}};
  // Once kA belongs to the scope, generation 0 in a header means the scope's own generation, whose
  // key the set holds, and not the home's.
  set->owner[kA] = kScope;
  sharing->SetScopes(set);
  const KeyringPtr member = MemberReplica(kVault)->ring;

  struct Case {
    const char* what;
    const Keyring& ring;
    std::vector<uint8_t> chunk;
    bool retired;
  };
  // The same header, VLT3 with generation 0, is retired for `rotated` but not for `sharing`,
  // `holding` or `member`: the answer depends on the ring and the note as well as on the bytes.
  const Case cases[] = {
      {"home generation below the current one", *rotated, Headed("VLT3", 0), true},
      {"zstd magic alike", *rotated, Headed("VLT4", 0), true},
      {"the current generation", *rotated, Headed("VLT3", 3), false},
      {"a note of a shared scope", *sharing, Headed("VLT3", 0), false},
      {"a home key held directly", *holding, Headed("VLT3", 0), false},
      {"a ring without the master", *member, Headed("VLT3", 0), false},
      {"8 bytes", *rotated, Headed("VLT3", 0, 8), false},
      {"another magic", *rotated, Headed("VLT2", 0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(UnderRetiredGen(c.ring, c.chunk, kA), c.retired) << c.what;
}

// A store that took up a rotation to generation 3 while its notes were written under 0.
struct Rotated {
  // The chunks and the snapshot go straight into the blob store of `after`. Ingest would seal an
  // arrival under a retired generation anew, and the tests would start with nothing left to
  // reseal.
  Rotated() {
    Edit(doc, "n", 1);
    Edit(doc, "m", 2);
    const std::vector<ChunkKey> keys = *before.store->Commit(doc, kA);
    for (const ChunkKey& k : keys) {
      EXPECT_TRUE(after.blobs->Put(k, *before.store->ChunkBytes(k)).ok());
    }
    EXPECT_TRUE(before.store->snapshots().Snapshot(kA).ok());
    EXPECT_TRUE(after.blobs->PutSnapshot(kA, *before.blobs->GetSnapshot(kA)).ok());
    // `after` checks signatures when it reads, so it has to know the key of the device that wrote
    // the notes.
    after.keys.Publish(Seq<16>(201), before.key.pub);
  }
  // Members are initialised in the order they are declared: `rotated` needs `owner`, `finished`
  // needs `rotated`, and the vaults need the rings. Moving one above what it uses would read it
  // before it is built.
  const MadeRing owner = OwnerRing();
  const RingChange rotated = *owner.ring->Rotated(3, {}, Key(30));
  const KeyringPtr finished = rotated.ring->MarkStoreResealed().ring->FinishRotation().ring;
  Vault before{owner.ring, 1};
  Vault after{rotated.ring, 0};
  crdt::Doc doc = crdt::Doc::New();
};

TEST(RetiredGenerations, ResealRetiredSealsEveryChunkAndSlotAgainUnderTheCurrentGeneration) {
  Rotated r;
  DocStore& store = *r.after.store;
  // An empty set of generations matches nothing, even though the store holds chunks under
  // generation 0.
  EXPECT_TRUE(store.ring().UnderGenerations({})->empty());
  const std::map<NoteID, int> under = *store.ring().UnderGenerations({0});
  ASSERT_EQ(under.size(), 1u);
  const int n = under.at(kA);
  EXPECT_EQ(n, 3);  // two changes and the snapshot

  auto done = store.ring().ResealRetired();
  ASSERT_TRUE(done.ok()) << done.error().Text();
  EXPECT_EQ(done->notes, std::vector<NoteID>{kA});
  EXPECT_EQ(done->count, n);
  EXPECT_TRUE(store.ring().UnderGenerations({0})->empty());
  // The count under generation 3 equals the earlier count under 0, so all three items moved and
  // none was dropped on the way.
  EXPECT_EQ(store.ring().UnderGenerations({3})->at(kA), n);
  EXPECT_EQ(ScopeGenOf(*r.after.blobs->GetSnapshot(kA)), 3);
  // A second run finds nothing left to do, so the call can be repeated without resealing anything
  // twice.
  EXPECT_EQ(store.ring().ResealRetired()->count, 0);

  // The ring without the retiring master reads all of it.
  ASSERT_TRUE(store.ring().FinishRotation(*r.finished, [] { return base::Ok(); }).ok());
  r.after.ring = r.finished;
  r.after.Open();
  EXPECT_EQ(Dump(*r.after.store->Load(kA)), "m=2;n=1;");
}

TEST(RetiredGenerations, TheRotationFinishesOnlyOnceTheBucketHasEveryResealedArrival) {
  Rotated r;
  DocStore& store = *r.after.store;
  // An arrival under the retired generation is stored resealed, owed and the marks are dropped.
  Edit(r.doc, "late", 3);
  const ChunkKey late = r.before.store->Commit(r.doc, kA)->front();
  // A mark is planted before the arrival, so that finding none afterwards shows that ingest
  // dropped it.
  store.marks().RestoreConverged({{"home", ConvergedAt{}}});
  ASSERT_TRUE(store.ingest().Ingest(*r.before.store->ChunkBytes(late), late).ok());
  // The chunk is still found under the key it was sent with, although its sealed bytes now carry
  // generation 3 instead of 0.
  EXPECT_EQ(ScopeGenOf(*store.ChunkBytes(late)), 3);
  EXPECT_TRUE(store.marks().ConvergedBuckets().empty());
  EXPECT_TRUE(store.ring().ResealedOwed());

  int finishing = 0;
  auto finish = [&]() -> base::Result<void> {
    ++finishing;
    return base::Ok();
  };
  // Three attempts to finish follow and only the last succeeds. The final check for `gen + 1`
  // therefore also shows that the refused and the failed attempt left the counter alone.
  const uint64_t gen = store.ring().QuarGen();
  // The call succeeds but yields false: an owed arrival postpones the switch, and `finish` is not
  // run.
  EXPECT_FALSE(*store.ring().FinishRotation(*r.finished, finish));
  EXPECT_EQ(finishing, 0);
  EXPECT_EQ(&store.ring().Sealer(), r.rotated.ring.get());

  // Taking the list also settles the debt, so whoever takes it is responsible for getting these
  // notes to the bucket.
  EXPECT_EQ(store.ring().TakeResealedArrivals(), std::vector<NoteID>{kA});
  EXPECT_FALSE(store.ring().ResealedOwed());
  auto failing = [] { return base::Result<void>(base::Error::New("disk full")); };
  // An error from the callback comes back to the caller with the rotated ring still in use, and a
  // later call can try again.
  EXPECT_FALSE(store.ring().FinishRotation(*r.finished, failing).ok());
  EXPECT_EQ(&store.ring().Sealer(), r.rotated.ring.get());

  EXPECT_TRUE(*store.ring().FinishRotation(*r.finished, finish));
  EXPECT_EQ(finishing, 1);
  EXPECT_EQ(&store.ring().Sealer(), r.finished.get());
  EXPECT_EQ(store.ring().QuarGen(), gen + 1);

  // An arrival under the current generation is stored as it came and owes nothing.
  Vault now{r.finished, 2};
  crdt::Doc fresh = crdt::Doc::New();
  Edit(fresh, "x", 9);
  const ChunkKey current = now.store->Commit(fresh, NoteN(2))->front();
  // Without this key the arrival would be held in the quarantine instead of being stored.
  r.after.keys.Publish(Seq<16>(202), now.key.pub);
  const std::vector<uint8_t> sent = *now.store->ChunkBytes(current);
  ASSERT_TRUE(store.ingest().Ingest(sent, current).ok());
  // Equal bytes, not merely an equal document, show that the chunk was not sealed again.
  EXPECT_EQ(*store.ChunkBytes(current), sent);
  EXPECT_FALSE(store.ring().ResealedOwed());
}

TEST(RetiredGenerations, AHeldChunkUnderARetiredGenerationIsResealedBeforeTheSwitch) {
  Rotated r;
  DocStore& store = *r.after.store;
  // A change by a device whose key is not published yet waits in the quarantine.
  Vault stranger{r.owner.ring, 5};
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "s", 1);
  const ChunkKey held = stranger.store->Commit(doc, NoteN(3))->front();
  ASSERT_TRUE(store.ingest().Ingest(*stranger.store->ChunkBytes(held), held).ok());
  ASSERT_EQ(store.ingest().HeldChunks().size(), 1u);
  // A held chunk is not an owed arrival, so the switch goes through without a call to
  // TakeResealedArrivals.
  ASSERT_TRUE(*store.ring().FinishRotation(*r.finished, [] { return base::Ok(); }));
  ASSERT_EQ(store.ingest().quarantine().Snapshot().size(), 1u);
  // The copy in the quarantine has moved from generation 0 to 3. Left under 0, it could not be
  // opened by the finished ring when its device becomes known later.
  EXPECT_EQ(ScopeGenOf(store.ingest().quarantine().Snapshot()[0].chunk), 3);
  // Once the device is known, the held change lands under the ring without the retiring master.
  r.after.keys.Publish(Seq<16>(205), stranger.key.pub);
  store.ingest().AuthorityMoved();
  EXPECT_EQ(store.ingest().Requarantine(), std::vector<NoteID>{NoteN(3)});
  EXPECT_EQ(Dump(*store.Load(NoteN(3))), "s=1;");
}

TEST(RetiredGenerations, ABaseTakenIntoTheSnapshotSlotKeepsItsGenerationsUnlessTheyAreRetired) {
  // A base written under home generation 0, before the master rotated to generation 3.
  const MadeRing owner = OwnerRing();
  Vault sender{owner.ring, 1};
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "n", 1);
  ASSERT_TRUE(sender.store->Commit(doc, kA).ok());
  auto based = sender.store->cuts().ScopeBase(kA);
  ASSERT_TRUE(based.ok()) << based.error().Text();
  const ChunkKey key{kA, based->hash};
  const std::vector<uint8_t> base = *sender.store->ChunkBytes(key);
  // Checks the setup: the expected generations below mean something only if the base really left
  // the sender under 0.
  ASSERT_EQ(ScopeGenOf(base), 0);

  const KeyringPtr rotated = owner.ring->Rotated(3, {}, Key(30))->ring;
  const KeyringPtr holding = owner.ring->Rotated(3, {}, Key(30))->ring;
  ScopeKeys home = holding->HomeKeys();
  // Only `holding` gets the key of generation 0 itself; `rotated` reaches that generation through
  // the retiring master alone, and the two cases turn on this difference.
  home.keys[0] = *owner.ring->HomeKeyAt(0);
  holding->SetHomeKeys(home);
  struct Case {
    const char* what;
    KeyringPtr ring;
    uint16_t slot_gen;
  };
  const Case cases[] = {
      {"a generation held here stays the sender's", holding, 0},
      {"a generation only the retiring master opens is sealed anew", rotated, 3},
  };
  // Each case takes the same base into a vault of its own. A slot generation of 0 means it kept
  // the sender's, 3 that it was sealed anew, and the document reads the same either way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vault v{c.ring, 0};
    v.keys.Publish(Seq<16>(201), sender.key.pub);
    ASSERT_TRUE(v.store->ingest().Ingest(base, key).ok());
    EXPECT_EQ(ScopeGenOf(*v.blobs->GetSnapshot(kA)), c.slot_gen);
    EXPECT_EQ(Dump(*v.store->Load(kA)), "n=1;");
  }
}

TEST(StaleNotes, ANoteLookedForInVainIsNotMarkedAgainAndSwappedBytesReplaceNothing) {
  Vault v;
  StaleNotes& stale = v.store->stale();
  stale.MarkStale(kA);
  EXPECT_TRUE(stale.IsStale(kA));
  EXPECT_TRUE(stale.AnyStale());
  stale.LookedForStale(kA, true);  // a replacement only clears the mark
  EXPECT_FALSE(stale.AnyStale());
  stale.MarkStale(kA);
  EXPECT_TRUE(stale.IsStale(kA));
  stale.LookedForStale(kA, false);
  // After a search that found nothing, marking the note again has no effect, unlike the mark set
  // after a successful replacement above.
  stale.MarkStale(kA);
  EXPECT_FALSE(stale.IsStale(kA));
  EXPECT_FALSE(stale.AnyStale());

  // A bucket that answers one key with another's bytes replaces nothing.
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "a", 1);
  Edit(doc, "b", 2);
  const std::vector<ChunkKey> keys = *v.store->Commit(doc, kA);
  ASSERT_EQ(keys.size(), 2u);
  const std::vector<uint8_t> second = *v.store->ChunkBytes(keys[1]);
  // The first chunk's bytes are valid under their own key; they are turned down because they are
  // offered under the second's.
  EXPECT_FALSE(stale.ReplaceStale(*v.store->ChunkBytes(keys[0]), keys[1]));
  EXPECT_EQ(*v.store->ChunkBytes(keys[1]), second);
}

}  // namespace
}  // namespace tavry::vsync
